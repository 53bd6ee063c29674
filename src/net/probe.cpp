#include "net/probe.hpp"

#include "evo/settings/settings.hpp"
#include "net/client_connection.hpp"

#include <thread>

namespace net {

bool probeCloudServer(const std::string& host, int port, const Peer_trust& trust, const Probe_timings& timings,
                      const std::function<bool()>& stop) {
  auto tls = std::make_shared<Client_tls_context>(trust);
  // One allocation for the object and its count, as make_shared_original_settings makes it.
  auto settings = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  // Its own text copy only; the connection keeps it alive for lines written after we return.
  auto log = std::make_shared<hv::Logger>("", true);
  Connection_timings connection_timings;
  connection_timings.retry = timings.retry;
  auto connection = Client_connection::create(tls, host, port, {}, settings, log, 1, 1, connection_timings);
  connection->start();

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard lock(connection->state_mutex);
      if (connection->settings_sent || connection->attempts > 1) break;
    }
    if (std::chrono::steady_clock::now() - started >= timings.limit) break;
    if (stop && stop()) break;
    std::this_thread::sleep_for(timings.check);
  }
  connection->stop_requested = true;
  if (connection->is_open()) connection->close();
  while (connection->is_open()) std::this_thread::sleep_for(timings.close_step);
  std::lock_guard lock(connection->state_mutex);
  return connection->settings_sent;
}

}  // namespace net
