// Connections that have not yet shown a certificate and the hello, against plexadyne-server
// (a real process on 127.0.0.1): their own allowance, which a flood fills without reaching the
// clients served, one address's share of it, the shorter handshake deadline while it is
// crowded, and refusals said once per run. Other addresses of 127.0.0.0/8 stand for other
// machines.

#include "net/protocol.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server_strangers_test {

using namespace std::chrono_literals;
using plx_test::count_of;
using plx_test::eventually;
using plx_test::Protocol_client;
using plx_test::Raw_client;
using plx_test::Server_process;
using Layer = Raw_client::Layer;
using Clock = std::chrono::steady_clock;

std::vector<std::unique_ptr<Raw_client>> silent_peers(std::uint16_t port, const std::vector<const char*>& sources) {
  std::vector<std::unique_ptr<Raw_client>> peers;
  for (const char* source : sources) {
    peers.push_back(std::make_unique<Raw_client>(port, Layer::tcp, nullptr, source));
    EXPECT_TRUE(peers.back()->connected()) << source;
  }
  return peers;
}

TEST(SearchServerStrangers, OneAddressHoldsOnlyItsShareAndItsRefusalsAreSaidOncePerRun) {
  Server_process server(PLX_SERVER_PATH,
                        {"--workers", "1", "--max-startups-per-source", "2", "--handshake-timeout", "30"});
  auto held = silent_peers(server.port(), {"127.0.0.2", "127.0.0.2"});
  ASSERT_TRUE(eventually([&] { return count_of(server.output(), "Connection from 127.0.0.2") == 2; }))
      << server.output();
  constexpr int refused = 40;
  for (int i = 0; i < refused; ++i) {
    Raw_client more(server.port(), Layer::tcp, nullptr, "127.0.0.2");
    EXPECT_TRUE(more.closed_within(10s)) << i;
  }
  // Another address is served all the while.
  Raw_client other(server.port(), Layer::tls, nullptr, "127.0.0.3");
  EXPECT_TRUE(other.greet()) << server.output();
  EXPECT_TRUE(server.wait_for_output("; admitting again", 20s)) << server.output();
  // A run ends after a second without a refusal: a loaded machine may split these in two or
  // three, never into a line for each.
  const std::string output = server.output();
  const std::size_t runs =
      count_of(output, "refused: 2 connections from its address are waiting for their handshake and hello");
  EXPECT_GE(runs, 1u) << output;
  EXPECT_LE(runs, 3u) << output;
  EXPECT_EQ(count_of(output, " refused"), runs) << output;
  for (auto& peer : held) EXPECT_FALSE(peer->closed_within(10ms));
}

// The allowance full of strangers: a newcomer from elsewhere is refused, while the clients
// served go on and a newcomer from an address that had a client served is let in.
TEST(SearchServerStrangers, AFullAllowanceRefusesStrangersButNotTheClientsServed) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups", "4:100:4", "--max-startups-per-source",
                                          "10", "--handshake-timeout", "30"});
  Protocol_client protocol;  // from 127.0.0.1
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
  auto strangers = silent_peers(server.port(), {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"});
  ASSERT_TRUE(eventually([&] { return count_of(server.output(), "Connection from 127.0.0.1") == 5; }))
      << server.output();

  Raw_client newcomer(server.port(), Layer::tls, nullptr, "127.0.0.20");
  EXPECT_FALSE(newcomer.connected() && newcomer.greet());
  EXPECT_TRUE(server.wait_for_output(
      "refused: 4 connections are waiting for their handshake and hello (from 4 on some are refused, from 4 on all)",
      10s))
      << server.output();
  auto again = protocol.greeted(server.port());
  EXPECT_TRUE(again->poll()) << again->log_text();
  EXPECT_TRUE(eventually([&] { return served->poll()->evaluations > 0; }, 20s)) << served->log_text();

  // The strangers gone, so is the refusal.
  strangers.clear();
  EXPECT_TRUE(eventually(
      [&] {
        Raw_client later(server.port(), Layer::tls, nullptr, "127.0.0.20");
        return later.connected() && later.greet();
      },
      20s))
      << server.output();
}

TEST(SearchServerStrangers, TheHandshakeDeadlineShortensWhileManyWait) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups", "2:0:100", "--handshake-timeout", "30",
                                          "--crowded-handshake-timeout", "1"});
  auto first = silent_peers(server.port(), {"127.0.0.10", "127.0.0.11"});
  ASSERT_TRUE(eventually([&] { return count_of(server.output(), "Connection from 127.0.0.1") == 2; }))
      << server.output();
  Raw_client crowded(server.port(), Layer::tcp, nullptr, "127.0.0.12");
  const auto arrived = Clock::now();
  EXPECT_TRUE(crowded.closed_within(20s));
  EXPECT_GE(Clock::now() - arrived, 800ms);
  EXPECT_TRUE(server.wait_for_output("No TLS handshake and hello within 1 s: closing", 5s)) << server.output();
  for (auto& peer : first) EXPECT_FALSE(peer->closed_within(10ms));
}

}  // namespace server_strangers_test
