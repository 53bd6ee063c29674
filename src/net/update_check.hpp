#pragma once
// The update check: one exchange with the update service, which receives the program's client
// information and answers with the update information, both property trees. The service is
// tried on its ports in order; each attempt is a net::Update_client_connection
// (net/update_connection.hpp) that verifies the service's certificate and gives up after a
// time limit. The calls block their caller and write their progress and failures to its log.
//
// Light on purpose: the desktop's update thread includes this header, not the connection's.

#include <boost/property_tree/ptree_fwd.hpp>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace net {

inline constexpr std::chrono::milliseconds default_update_attempt_limit{10000};

// Where the update service is and how far an attempt may go. Tests, and the desktop under
// test, pass their own; the program passes default_update_endpoint().
struct Update_endpoint {
  std::string host;
  std::vector<int> ports;  // tried in this order
  // PEM file of authorities trusted besides the system's ("": the system's only).
  std::string ca_file;
  // From the start of an attempt to its answer: resolution, connection, TLS and both frames.
  std::chrono::milliseconds attempt_limit = default_update_attempt_limit;
};

// The build's endpoint: the host and CA file configured at build time (PLX_UPDATE_HOST, empty
// unless the build names one; PLX_UPDATE_CA_FILE), the ports 22109, 443 and 80.
Update_endpoint default_update_endpoint();

// One attempt at host:port. True when the service's answer replaced the content of `update`;
// otherwise `update` is left as it was. Never throws: an exception is logged as
// "Exception while checking for updates: " and the answer is false.
bool check_for_updates_at(std::ostream& log, const std::string& host, int port,
                          const boost::property_tree::ptree& client, boost::property_tree::ptree& update,
                          const std::string& ca_file,
                          std::chrono::milliseconds attempt_limit = default_update_attempt_limit);

// An attempt on each of the endpoint's ports in turn, until one answers; false when none did.
bool check_for_updates(std::ostream& log, const boost::property_tree::ptree& client,
                       boost::property_tree::ptree& update,
                       const Update_endpoint& endpoint = default_update_endpoint());

}  // namespace net
