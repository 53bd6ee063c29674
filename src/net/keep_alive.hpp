#pragma once
// TCP keep-alive on a connected socket, on both ends of the search protocol: a peer that
// vanished without closing (a suspended laptop, a dropped line, a lost NAT mapping) answers no
// probe, and the system then ends the connection, so neither side waits on it for ever. The
// same span bounds data sent and never acknowledged (an upload to a peer that is gone), which
// the probes, sent only on an idle line, do not cover.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace net {

struct Keep_alive {
  std::chrono::seconds idle{30};      // silence before the first probe
  std::chrono::seconds interval{10};  // between probes
  int probes = 3;                     // unanswered probes that end the connection
};

// Best effort: a system without the finer settings keeps its own timings.
void enable_keep_alive(boost::asio::ip::tcp::socket& socket, const Keep_alive& timing = {});

}  // namespace net
