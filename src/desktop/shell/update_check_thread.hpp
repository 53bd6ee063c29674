#pragma once
// The update check: the client information of this installation (identity, system, usage
// counters of the "ClientInfo" group, the open table's size), the queued cloud events and the
// crash reports of earlier runs go to the update service; its answer says whether a newer
// version exists and what the cloud offer is. A CheckUpdatesThread runs one check, on its own
// thread or, when the window closes, on the interface thread through run().

#include "net/update_check.hpp"
#include "utility/logger.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QThread>

#include <memory>
#include <string>

namespace evo {
class Cloud_settings;
}

// Where checks go and where crash reports are looked for. The program keeps the build's
// endpoint and the user's crash directory; tests put their own here before a check starts.
struct UpdateCheckEnvironment {
  net::Update_endpoint endpoint;
  std::string crashDirectory;  // empty: hv::crash_report_directory()
};
UpdateCheckEnvironment& updateCheckEnvironment();

// The update service's host: the setting "updateServiceHost", else the build's (empty unless
// the build names one). Empty means no update service is set and no check is made.
std::string updateServiceHost();

// The open table's size as the usage report gives it, taken on the interface thread when a
// check starts so that the check's thread never reads the table.
struct ClientTableSize {
  int rows = 0;  // cells of the first column, header rows included
  int cols = 0;
};

// The client information tree. Creates "uuid" and "installDate" of "ClientInfo" when they are
// missing. Holds no secret.
boost::property_tree::ptree collectClientInformation(ClientTableSize table);

class CheckUpdatesThread : public QThread {
  Q_OBJECT

 public:
  CheckUpdatesThread(std::shared_ptr<evo::Cloud_settings> cloud, ClientTableSize table,
                     QObject* parent = nullptr);
  // Waits for a running check to end.
  ~CheckUpdatesThread() override;

  // The whole check: sets updateInformation and succeeded. Sent events and crash reports are
  // gone from the queue and the disk only after the service answered.
  void run() override;

  boost::property_tree::ptree updateInformation;
  bool succeeded = false;
  // Everything the check wrote; the failure dialog shows it.
  hv::Logger log{"", true};

 private:
  std::shared_ptr<evo::Cloud_settings> cloud_;
  ClientTableSize table_;
  UpdateCheckEnvironment environment_;
};
