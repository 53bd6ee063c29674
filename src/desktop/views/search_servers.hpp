#pragma once
// The servers a search is started on: the cloud servers of the user's cloud account, then the
// user's private servers that answer. Private servers are probed in parallel on the future
// pool while the interface waits under a progress dialog; the outcome is remembered in the
// settings store, so that an unchanged list whose servers all answered last time is not probed
// again.

#include "net/probe.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace evo {
class Cloud_settings;
}

// The addresses of the cloud servers a search may use, each followed by a line feed: the
// listed instances that are running or pending, of the product's instance type and image, in
// list order, as long as their cores stay within the product's "total_cores" (unlimited when
// absent; no server at all when it is 0 or less).
std::string cloudServerList(const boost::property_tree::ptree& product,
                            const std::vector<boost::property_tree::ptree>& instances);
// The same for the record's stored product (not the first offered one when none is stored)
// and its instance list, read under the record's lock.
std::string cloudServerList(const evo::Cloud_settings& cloud);

// What the gathering works with; every member may be left empty.
struct SearchServerSources {
  // The parent of the dialogs.
  QWidget* parent = nullptr;
  // The cloud record; none: no cloud servers.
  std::shared_ptr<evo::Cloud_settings> cloud;
  // Turns on the cloud's servers and waits for them (the main window's
  // startCloudInstances(ignored, confirm, offer the "always ask" box)); true once they are
  // online. None: they never come online.
  std::function<bool(bool, bool, bool)> startCloudInstances;
  // Whether a search server answers at host:port, and why not; runs on a worker of the future
  // pool. None: the program's probe, a search connection verified with searchServerTrust().
  // A server whose certificate is not trusted is shown to the user, who may trust it ("Trust
  // this server" adds its fingerprint to "searchServerFingerprints"); it is then probed again.
  std::function<net::Probe_result(const std::string& host, int port)> probe;
  // Receives a line for the project log.
  std::function<void(const QString&)> log;
};

// The server list text, one server per line, or nothing when the user abandoned the start.
// Interface thread; runs modal dialogs and serves events while the probes run.
std::optional<QString> gatherSearchServers(const SearchServerSources& sources);

// What is wrong with a private server list as the user typed it: a sentence that says so, then
// one line for each entry that is no address, with its line and why; empty when every entry
// is one.
QString serverListProblems(const QString& text);
