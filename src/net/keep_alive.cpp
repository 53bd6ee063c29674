/*
 * Turns on TCP keep-alive for a socket and sets its timing on the raw descriptor, ignoring every
 * failure on the way.
 */
#include "net/keep_alive.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace net {

void enable_keep_alive(boost::asio::ip::tcp::socket& socket, const Keep_alive& timing) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::keep_alive(true), ignored);
  if (!socket.is_open()) return;
  const int handle = socket.native_handle();
  const int idle = static_cast<int>(timing.idle.count());
  const int interval = static_cast<int>(timing.interval.count());
  const int probes = timing.probes;
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  // With the default timing this is 1000 * (30 + 10 * 3) = 60000 ms, the time the probes need to
  // give up on a silent peer.
  const unsigned span_ms = static_cast<unsigned>(1000 * (idle + interval * probes));
  ::setsockopt(handle, IPPROTO_TCP, TCP_USER_TIMEOUT, &span_ms, sizeof span_ms);
}

}  // namespace net
