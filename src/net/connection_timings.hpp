#pragma once
// The pauses and deadlines of a search connection. Light, so that the interface can set them
// without the network headers; tests shorten them.

#include <chrono>

namespace net {

struct Connection_timings {
  std::chrono::milliseconds retry{1000};         // before the next host is tried
  std::chrono::milliseconds retry_limit{8000};   // the longest pause once every host failed again
  std::chrono::milliseconds poll{400};           // after a progress reply
  // A server that misses one of these is lost: its connection is closed and the next host
  // tried. A silent server would otherwise hold the search (and its stop) for ever.
  std::chrono::milliseconds handshake{15000};    // from the attempt to the hello answer
  std::chrono::milliseconds reply{15000};        // for each answer to a command
  std::chrono::milliseconds progress{15000};     // for each progress reply
  // How long a stop waits for a server to take its leave before the socket is closed.
  std::chrono::milliseconds stop_grace{2000};
};

}  // namespace net
