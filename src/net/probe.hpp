#pragma once
// The search server probe: whether a server at an address accepts a search connection (its TLS
// handshake and hello exchange succeed), and when not, why. Blocking; the connection itself
// runs on the global I/O service. Used by the options test, the search start and the wait for
// new cloud servers. The probe ends its exchange with the close command, so that the server
// sees a normal close and uploads nothing.

#include "net/peer_trust.hpp"
#include "net/server_status.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace net {

// The probe's pauses; tests shorten them.
struct Probe_timings {
  std::chrono::milliseconds check{100};     // between two looks at the connection
  std::chrono::milliseconds limit{30000};   // the longest wait for the hello exchange
  std::chrono::milliseconds close_step{10}; // between two looks while the socket closes
  std::chrono::milliseconds retry{1000};    // the connection's pause before its second attempt
  std::chrono::milliseconds handshake{15000};  // the connection's own deadline for the hello
};

struct Probe_result {
  bool online = false;
  // Why not, when not: a net::cause text, the server's error or the error's own text.
  std::string cause;
  // The certificate the program refused, when that was why.
  std::optional<Server_certificate> certificate;
};

// Gives up when a second connection attempt begins (the first failed) or after the limit.
// `trust` as for every search connection. `stop`, when given, is asked at every check; once it
// answers true the probe winds up at once, so that a caller asked to stop is not held for the
// rest of the limit.
Probe_result probeSearchServer(const std::string& host, int port, const Peer_trust& trust = {},
                               const Probe_timings& timings = {}, const std::function<bool()>& stop = {});

// Whether the server answered the hello word (probeSearchServer's `online`).
bool probeCloudServer(const std::string& host, int port, const Peer_trust& trust = {},
                      const Probe_timings& timings = {},
                      const std::function<bool()>& stop = {});

}  // namespace net
