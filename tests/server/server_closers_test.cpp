// Peers that end their connections just within the stall time and open them again at once,
// against plexadyne-server (a real process on 127.0.0.1): they send a ClientHello and close
// 0.45 s after the server's flight, or shake hands over TLS 1.2 with a certificate of a CA the
// server does not trust and are refused at it, sent 0.45 s after the flight, or they close as
// soon as the flight comes. None of them ever stalls; a client among them takes the next place
// that comes free through its address's line, the charges their ends cost make room only among
// those that waited the stall time, and no charge closes a client in the milliseconds of its
// handshake. Other addresses of 127.0.0.0/8 stand for other machines.

#include "server/flood_peers.hpp"
#include "server/protocol_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace server_closers_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Flood_peers;
using plx_test::Server_process;
using Clock = std::chrono::steady_clock;

// 4 from an address never served (its share 4), and 64 from one served before (its share 64),
// each flood with that address's client counted: nearly every hello is answered, from there and
// from elsewhere; and the handshakes the server begins for the flood stay within what each peer
// costs by its own coming and going, a second time at most for a place it lost.
TEST(SearchServerClosers, PeersThatEndWithinTheStallTimeNoLongerLockTheirAddressOut) {
  struct Shape {
    const char* what;
    const char* source;
    int peers;
    bool served_before;
    bool refused;  // TLS 1.2 with an untrusted certificate, refused at it; else closing
    std::chrono::milliseconds after;  // the server's flight
    bool at_once = false;  // closes as soon as its ClientHello is sent, waiting for nothing
  };
  const std::vector<Shape> shapes = {
      {"4 closing 0.45 s after the flight, from an address never served", "127.0.0.21", 4, false, false, 450ms},
      {"64 closing 0.45 s after the flight, from an address served before", "127.0.0.22", 64, true, false, 450ms},
      {"4 refused at their certificate 0.45 s after the flight, from an address never served", "127.0.0.23", 4, false,
       true, 450ms},
      {"64 refused at their certificate 0.45 s after the flight, from an address served before", "127.0.0.24", 64,
       true, true, 450ms},
      {"4 closing as the flight comes, from an address never served", "127.0.0.25", 4, false, false, 0ms},
      {"64 closing as the flight comes, from an address served before", "127.0.0.26", 64, true, false, 0ms},
      // Ended before the server could read or write: a share held by them between their accepts
      // and their ends, and a queue of handshake turns for peers already gone, kept the address's
      // client out.
      {"1 closing as soon as its ClientHello is sent, from an address never served", "127.0.0.27", 1, false, false,
       0ms, true},
      {"4 closing as soon as their ClientHello is sent, from an address never served", "127.0.0.28", 4, false, false,
       0ms, true},
      {"64 closing as soon as their ClientHello is sent, from an address served before", "127.0.0.29", 64, true,
       false, 0ms, true},
  };
  const auto& pki = plx_test::test_pki();
  for (const Shape& shape : shapes) {
    plx_test::Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    if (shape.served_before) {
      ASSERT_EQ(plx_test::hellos(server.port(), shape.source, 1), 1) << shape.what;
    }
    std::unique_ptr<Flood_peers> flood =
        shape.refused ? std::make_unique<Flood_peers>(server.port(), shape.peers, std::vector<std::string>{shape.source},
                                                      plx_test::Late_handshake{&pki.other_ca_client, shape.after})
                      : std::make_unique<Flood_peers>(server.port(), shape.peers, std::vector<std::string>{shape.source},
                                                      plx_test::client_hello_bytes(),
                                                      shape.at_once ? plx_test::close_after_sent(0ms)
                                                                    : plx_test::close_after(shape.after));
    // Each has ended a connection of its own accord at least once: the flood goes round.
    ASSERT_TRUE(eventually([&] { return (shape.at_once ? flood->connects.load() : flood->replied.load()) >= 2 * shape.peers; },
                           60s))
        << shape.what << "\n"
        << server.output();
    const long long answered_before = flood->answered;
    const auto began = Clock::now();
    constexpr int tried = 30;
    EXPECT_GE(plx_test::hellos(server.port(), shape.source, tried), tried * 8 / 10) << shape.what << "\n" << server.output();
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.1.1", 5), 4) << shape.what;
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const double handshakes_per_second = static_cast<double>(flood->answered - answered_before) / seconds;
    if (shape.after > 0ms) {
      EXPECT_LE(handshakes_per_second, 2 * shape.peers / std::chrono::duration<double>(shape.after).count() + 10)
          << shape.what;
    }
  }
}

// A program served once holds the server's ticket: peers past its address's share and its line,
// closing 0.45 s after the flight or as it comes, 16 of them or 128, never keep it out. Its
// hellos are answered and its search starts.
TEST(SearchServerClosers, AProgramWithItsTicketIsServedPastAnyShapeOfClosersOnItsAddress) {
  struct Shape {
    const char* what;
    int peers;
    std::chrono::milliseconds after;
  };
  const std::vector<Shape> shapes = {
      {"16 closing 0.45 s after the flight", 16, 450ms},
      {"128 closing 0.45 s after the flight", 128, 450ms},
      {"128 closing as the flight comes", 128, 0ms},
  };
  for (const Shape& shape : shapes) {
    plx_test::Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    plx_test::Protocol_client program(&plx_test::test_pki().client);
    ASSERT_TRUE(program.says_hello(server.port())) << shape.what;
    Flood_peers flood(server.port(), shape.peers, std::vector<std::string>{"127.0.0.1"}, plx_test::client_hello_bytes(),
                      plx_test::close_after(shape.after));
    ASSERT_TRUE(eventually([&] { return flood.replied >= 2 * shape.peers; }, 60s)) << shape.what << "\n"
                                                                                 << server.output();
    constexpr int tried = 20;
    EXPECT_GE(program.hellos(server.port(), tried), tried * 8 / 10) << shape.what << "\n" << server.output();
    auto search = program.greeted(server.port());
    ASSERT_EQ(program.start_search(search), net::Error_code(false, "Search started")) << shape.what << "\n"
                                                                                         << server.output();
    EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped")) << shape.what;
  }
}

}  // namespace server_closers_test
