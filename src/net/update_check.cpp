/*
 * Runs the update exchange for a caller that wants a plain yes or no. Each port gets a fresh
 * connection object, and the calling thread sleeps until that connection has ended, then asks it
 * whether an answer came. Anything thrown on the way becomes a log line and false, so the loop
 * over the ports goes on to the next one.
 */
#include "net/update_check.hpp"

#include "net/tls.hpp"
#include "net/update_connection.hpp"

#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <memory>

#ifndef PLX_UPDATE_HOST
#error "PLX_UPDATE_HOST is set by the build (src/CMakeLists.txt)"
#endif
#ifndef PLX_UPDATE_CA_FILE
#error "PLX_UPDATE_CA_FILE is set by the build (src/CMakeLists.txt)"
#endif

namespace net {

using boost::property_tree::ptree;

Update_endpoint default_update_endpoint() {
  return Update_endpoint{PLX_UPDATE_HOST, {22109, 443, 80}, PLX_UPDATE_CA_FILE, default_update_attempt_limit};
}

bool check_for_updates_at(std::ostream& log, const std::string& host, int port, const ptree& client, ptree& update,
                          const std::string& ca_file, std::chrono::milliseconds attempt_limit) {
  try {
    // A context of its own per attempt; the connection keeps it until its last operation.
    auto tls = std::make_shared<Client_tls_context>(Peer_trust{ca_file, {}});
    auto connection =
        std::make_shared<Update_client_connection>(log, host, std::to_string(port), tls, client, update, attempt_limit);
    connection->start();
    // Must return before the result is read and before this function ends, as the connection holds
    // plain pointers to the caller's client and update.
    connection->wait();
    return connection->answered();
  } catch (const std::exception& e) {
    log << "Exception while checking for updates: " << e.what() << std::endl;
  } catch (...) {
    log << "Unknown exception while checking for updates" << std::endl;
  }
  return false;
}

bool check_for_updates(std::ostream& log, const ptree& client, ptree& update, const Update_endpoint& endpoint) {
  // Attempts never overlap, so three silent ports at 10 s each can hold the caller for about 30 s.
  for (const int port : endpoint.ports) {
    if (check_for_updates_at(log, endpoint.host, port, client, update, endpoint.ca_file, endpoint.attempt_limit))
      return true;
  }
  return false;
}

}  // namespace net
