// Peers that send a ClientHello and then stall, against plexadyne-server (a real process on
// 127.0.0.1): the server answers each with its handshake flight and gets nothing back. Such a
// connection gives way to a newcomer once it has stalled, whatever stage it reached, so a few
// strangers on a client's own address no longer lock that address out; and a connection whose
// peer answers is never closed for one. Other addresses of 127.0.0.0/8 stand for other
// machines.

#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "server/flood_peers.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server_stallers_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Client_check;
using plx_test::Flood_peers;
using plx_test::most_descriptors_during;
using plx_test::Raw_client;
using plx_test::Server_process;
using Clock = std::chrono::steady_clock;

// A few stallers hold their address's whole share, each with a handshake begun for it and
// never answered, or answered only with the ChangeCipherSpec record TLS 1.3 lets any client
// send (at once, or just within the stall time), which moves nothing on: the address's own
// clients are served past them, whether it had a client served before (a share of 64) or not (4).
TEST(SearchServerStallers, AFewStallersNoLongerLockTheirOwnAddressOut) {
  struct Shape {
    const char* what;
    const char* source;
    int stallers;
    bool served_before;
    plx_test::Peer_reply reply;
  };
  const plx_test::Peer_reply at_once{plx_test::change_cipher_spec_record()};
  const plx_test::Peer_reply late{plx_test::change_cipher_spec_record(), 450ms};
  const std::vector<Shape> shapes = {
      {"4 stallers from an address never served", "127.0.0.5", 4, false, {}},
      {"64 stallers from an address served before", "127.0.0.6", 64, true, {}},
      {"4 from an address never served, a ChangeCipherSpec at once", "127.0.0.7", 4, false, at_once},
      {"64 from an address served before, a ChangeCipherSpec at once", "127.0.0.8", 64, true, at_once},
      {"4 from an address never served, a ChangeCipherSpec 0.45 s late", "127.0.0.9", 4, false, late},
      {"64 from an address served before, a ChangeCipherSpec 0.45 s late", "127.0.0.10", 64, true, late},
  };
  for (const Shape& shape : shapes) {
    Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    if (shape.served_before) {
      ASSERT_EQ(plx_test::hellos(server.port(), shape.source, 1), 1) << shape.what;
    }
    Flood_peers stallers(server.port(), shape.stallers, {shape.source}, plx_test::client_hello_bytes(), shape.reply);
    // Each has had the server's flight, and answered it when it does.
    ASSERT_TRUE(eventually(
        [&] {
          return stallers.answered >= shape.stallers && (shape.reply.bytes.empty() || stallers.replied >= shape.stallers);
        },
        30s))
        << shape.what << "\n" << server.output();
    // Once they have stalled (a real flood's have long since), nearly every hello is answered;
    // when their handshake deadline ends they come again, and for the stall time hold the share.
    ASSERT_TRUE(eventually([&] { return plx_test::hellos(server.port(), shape.source, 1) == 1; }, 30s))
        << shape.what << "\n" << server.output();
    constexpr int tried = 30;
    EXPECT_GE(plx_test::hellos(server.port(), shape.source, tried), tried * 8 / 10) << shape.what << "\n" << server.output();
    // From elsewhere too.
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.1.1", 5), 4) << shape.what;
  }
}

// Stallers from many addresses, more than the allowance holds, one of them an address served
// before the flood: its clients' handshakes are answered, never closed for a staller.
TEST(SearchServerStallers, AServedAddressAmongAFloodsSourcesKeepsItsClientsHandshakes) {
  Client_check check({"--max-startups", "32:30:64"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.2", 1), 1);
  // Five from each, the served one too: past a stranger's share, within the served one's.
  Flood_peers flood(server.port(), 200, plx_test::loopback_sources(2, 40), plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return flood.connects >= 400 && flood.answered >= 100; }, 30s)) << server.output();
  constexpr int tried = 40;
  EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.2", tried), tried * 9 / 10) << server.output();
}

// A flood of stallers on the served client's own address, many more than its share: they take
// the places their stalled ones leave, so a staller that came before them is closed long before
// its handshake deadline, and the address holds no more than its share and a few stalled.
TEST(SearchServerStallers, AFloodOnTheClientsAddressTakesTheRoomItsStalledOnesLeave) {
  Client_check check({"--handshake-timeout", "60"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.1", 1), 1);
  const int at_rest = server.descriptor_count();
  Raw_client first(server.port(), Raw_client::Layer::tcp, nullptr, "127.0.0.1");
  ASSERT_TRUE(first.connected() && first.write(plx_test::client_hello_bytes()));
  ASSERT_TRUE(first.read_word(10s)) << "no handshake begun for it\n" << server.output();

  const auto began = Clock::now();
  Flood_peers flood(server.port(), 300, {"127.0.0.1"}, plx_test::client_hello_bytes());
  const int most = most_descriptors_during(server, [&] {
    EXPECT_TRUE(first.closed_within(30s)) << server.output();
  });
  EXPECT_LT(Clock::now() - began, 40s);
  // Its share (64 by default), a quarter of that stalled, its places to wait for first bytes
  // (twice the share), with room to spare.
  EXPECT_LE(most - at_rest, 3 * 64 + 16 + 32) << server.output();
  EXPECT_TRUE(server.wait_for_output("closed to make room for newer ones from their address", 10s)) << server.output();
}

// 64 stallers of an address served before come at once, meet their handshake deadline together
// and come again at once, their handshakes begun anew and not yet stalled: the address's client,
// saying hello all the while, is answered through that moment too (it waits in its address's
// line for the next place), and none of its connections is closed once its handshake is done.
TEST(SearchServerStallers, StallersComingAgainTogetherTakeNoPlaceFromTheirAddressesClient) {
  Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  const char* source = "127.0.0.11";
  ASSERT_EQ(plx_test::hellos(server.port(), source, 1), 1);
  Flood_peers stallers(server.port(), 64, {source}, plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return stallers.answered >= 64; }, 30s)) << server.output();
  const std::string deadline = "without a TLS handshake and hello within";
  int tried = 0;
  int shaken = 0;
  int answered = 0;
  int tried_then = 0;  // in the second from the moment they come again
  int answered_then = 0;
  std::optional<Clock::time_point> again;
  const auto began = Clock::now();
  while (!again || Clock::now() - *again < 1s) {
    ASSERT_LT(Clock::now() - began, 60s) << "they never came again\n" << server.output();
    if (!again && server.output().find(deadline) != std::string::npos) again = Clock::now();
    const auto at = Clock::now();
    Raw_client client(server.port(), Raw_client::Layer::tls, &plx_test::test_pki().client, source);
    const bool greeted = client.connected() && client.greet();
    ++tried;
    shaken += client.connected() ? 1 : 0;
    answered += greeted ? 1 : 0;
    if (again) {
      ++tried_then;
      answered_then += greeted ? 1 : 0;
    }
    std::this_thread::sleep_until(at + 20ms);
  }
  EXPECT_EQ(answered, shaken) << server.output();
  EXPECT_GE(answered_then, tried_then * 8 / 10) << tried << " tried\n" << server.output();
  EXPECT_GE(answered, tried * 9 / 10) << server.output();
}

// The allowance full of stallers, one from each of 1000 addresses (a small botnet, or one IPv6
// /48): nothing at the door tells a fresh client from one of them, so a newcomer with a whole
// ClientHello takes the place of the stranger's that has waited longest for its turn as often as
// such ones fill the allowance. Clients from addresses never served get in in proportion, and
// those of the address served lately all do.
TEST(SearchServerStallers, StallersOneAnAddressAtFullLeaveFreshClientsTheirShare) {
  Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.2", 1), 1);
  Flood_peers flood(server.port(), 1000, plx_test::loopback_sources(5 * 256 + 1, 1000), plx_test::client_hello_bytes());
  // Every address of the flood has had handshakes begun for it: a fresh address's turn comes first.
  ASSERT_TRUE(eventually([&] { return flood.answered >= 1500; }, 60s)) << server.output();
  int fresh = 0;
  constexpr int tried = 20;
  for (const auto& source : plx_test::loopback_sources(20 * 256 + 1, tried))
    fresh += plx_test::hellos(server.port(), source.c_str(), 1);
  // Some two in three of them here, drawn; none at all once nothing made room for them.
  EXPECT_GE(fresh, tried * 3 / 10) << server.output();
  EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.2", tried), tried - 1) << server.output();
}

}  // namespace server_stallers_test
