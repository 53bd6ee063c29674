#pragma once
// The cloud's two worker threads. Each works on its own copy of the shared cloud record, made
// when it is constructed, and publishes its results under a mutex of its own; the interface
// thread reads them after finished() (or polls them while the thread runs). A thread that
// holds its own mutex takes a record's lock after it, never the other way round.
//
// DescribeInstancesThread lists the account's instances once, terminates the servers of our
// security group that report state 272, and publishes the list as it was read (empty when the
// listing failed).
//
// WaitForCloudOnlineThread waits after a launch: until the product's instances run (turning
// on), until every one of them answers as a search server (booting), then 10 s (the seams'
// settling time) for the cloud network to settle. It publishes a status text, a progress fraction and the elapsed time, and
// at the end the outcome and the EC2 error lines. It obeys requestStop() at its next 100 ms
// step, also inside a probe.

#include "desktop/cloud/cloud_settings.hpp"

#include <QString>
#include <QThread>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DescribeInstancesThread : public QThread {
  Q_OBJECT
 public:
  using ptree = boost::property_tree::ptree;

  DescribeInstancesThread(const std::shared_ptr<evo::Cloud_settings>& record, QObject* parent);
  ~DescribeInstancesThread() override;

  // The published list.
  std::vector<ptree> instances() const;

 protected:
  void run() override;

 private:
  mutable boost::mutex mutex_;
  std::vector<ptree> instances_;
  std::unique_ptr<evo::Cloud_settings> copy_;
};

// Asks whether a search server answers at host:port; `stop` (may be empty) ends it early.
using CloudServerProbe =
    std::function<bool(const std::string& host, int port, const std::function<bool()>& stop)>;

// What the wait thread takes from its surroundings, replaceable so that tests run its phases
// without waiting for them.
struct WaitForCloudSeams {
  // The local clock; the thread reads it in whole seconds.
  std::function<std::chrono::system_clock::time_point()> clock;
  std::function<void(std::chrono::milliseconds)> sleep;
  CloudServerProbe probe;
  int probePort = 443;
  // How long the phases wait, in whole seconds as the clock is read: while turning on it lists
  // about once a listing interval, while booting it waits a probe interval before each probe
  // pass, and then it gives the network the settling time.
  std::chrono::seconds listingInterval{15};
  std::chrono::seconds probeInterval{5};
  std::chrono::seconds settlingTime{10};
};

// The program's own: the system clock, a real sleep and probeCloudServer with the desktop's
// search-server trust, on port 443.
WaitForCloudSeams defaultWaitForCloudSeams();

class WaitForCloudOnlineThread : public QThread {
  Q_OBJECT
 public:
  using ptree = boost::property_tree::ptree;

  WaitForCloudOnlineThread(const std::shared_ptr<evo::Cloud_settings>& record, QObject* parent,
                           WaitForCloudSeams seams = defaultWaitForCloudSeams());
  ~WaitForCloudOnlineThread() override;

  void requestStop();
  bool stopRequested() const;

  QString statusText() const;
  double progress() const;
  boost::posix_time::time_duration elapsed() const;

  bool succeeded() const;
  std::string errorText() const;

  // The product this thread waits for (the rule of CloudState::currentProduct on its copy).
  ptree currentProduct() const;

 protected:
  void run() override;

 private:
  void waitForServers(std::chrono::system_clock::time_point t0);
  long wholeSeconds(std::chrono::system_clock::time_point since) const;
  void publishPhase(const char* status, std::chrono::system_clock::time_point t0);
  void publishProgress(double value, std::chrono::system_clock::time_point t0);
  void appendError(const std::string& text);

  WaitForCloudSeams seams_;
  mutable boost::mutex mutex_;
  std::unique_ptr<evo::Cloud_settings> copy_;
  std::string errorText_;
  bool succeeded_ = false;
  bool stopRequested_ = false;
  QString statusText_;
  double progress_ = 0.0;
  boost::posix_time::time_duration elapsed_;
};
