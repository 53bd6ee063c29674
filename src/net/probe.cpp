#include "net/probe.hpp"

#include "evo/settings/settings.hpp"
#include "net/client_connection.hpp"

#include <thread>

namespace net {

Probe_result probeSearchServer(const std::string& host, int port, const Peer_trust& trust,
                               const Probe_timings& timings, const std::function<bool()>& stop) {
  auto tls = std::make_shared<Client_tls_context>(trust);
  // One allocation for the object and its count, as make_shared_original_settings makes it.
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  // Its own text copy only; the connection keeps it alive for lines written after we return.
  auto log = std::make_shared<hv::Logger>("", true);
  Connection_timings connection_timings;
  connection_timings.retry = timings.retry;
  connection_timings.handshake = timings.handshake;
  auto connection = Client_connection::create(tls, host, port, {}, settings, log, 1, 1, connection_timings);
  connection->hello_only = true;
  connection->start();

  const auto started = std::chrono::steady_clock::now();
  bool timed_out = false;
  for (;;) {
    {
      std::lock_guard lock(connection->state_mutex);
      if (connection->settings_sent || connection->attempts > 1) break;
    }
    if (std::chrono::steady_clock::now() - started >= timings.limit) {
      timed_out = true;
      break;
    }
    if (stop && stop()) break;
    std::this_thread::sleep_for(timings.check);
  }
  // After a good hello the connection is already taking its leave with 101; the stop makes a
  // failed one's next attempt end before it begins.
  connection->stop_requested = true;
  bool online = false;
  {
    std::lock_guard lock(connection->state_mutex);
    online = connection->settings_sent;
  }
  if (online) connection->wind_up(std::chrono::seconds(2));
  else if (connection->is_open()) connection->close();
  while (connection->is_open()) std::this_thread::sleep_for(timings.close_step);

  Probe_result result;
  result.online = online;
  if (!online) {
    const Server_status status = connection->status();
    result.cause = status.reason;
    result.certificate = status.certificate;
    if (result.cause.empty() && timed_out) result.cause = cause::timed_out;
  }
  return result;
}

bool probeCloudServer(const std::string& host, int port, const Peer_trust& trust, const Probe_timings& timings,
                      const std::function<bool()>& stop) {
  return probeSearchServer(host, port, trust, timings, stop).online;
}

}  // namespace net
