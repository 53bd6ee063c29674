// What counts as a peer's answer before its hello, against plexadyne-server (a real process on
// 127.0.0.1): only what moves its handshake on (peers that answer with a ChangeCipherSpec
// record are among the stallers, server_stallers_test.cpp). Holders of an accepted certificate
// that finish the handshake and send part of a record, and peers that offer a client's tickets
// seen on their way and stall, each stand where a real attacker would: on the client's own
// address, or on addresses of 127.0.0.0/8 of their own.

#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "server/flood_peers.hpp"
#include "server/protocol_client.hpp"
#include "server/ticket_harvest.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace server_answers_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Client_check;
using plx_test::Flood_peers;
using plx_test::Peer_reply;
using plx_test::Server_process;
using Clock = std::chrono::steady_clock;

int hellos_from(std::uint16_t port, const char* source, int count,
                const plx_test::Pem_identity& identity = plx_test::test_pki().client) {
  return plx_test::hellos(port, identity, source, count);
}

// The holder of an accepted certificate opens 64 connections from its served address, finishes
// each handshake, sends the header of a record and no more, and stalls: they wait in that
// certificate's places, not in the address's share, and give way once they stall, so the
// address's other clients are served and their search runs.
TEST(SearchServerAnswers, ACertificatesConnectionsThatStallAfterTheirHandshakeKeepNoOtherClientOut) {
  const auto& pki = plx_test::test_pki();
  Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  plx_test::Protocol_client protocol(&pki.self_signed_client);  // from 127.0.0.1
  ASSERT_TRUE(protocol.says_hello(server.port())) << server.output();
  Flood_peers holders(server.port(), 64, {"127.0.0.1"}, &pki.client, Peer_reply{plx_test::record_header_only()});
  ASSERT_TRUE(eventually([&] { return holders.replied >= 64; }, 30s)) << server.output();
  constexpr int tried = 40;
  const int answered = hellos_from(server.port(), "127.0.0.1", tried, pki.self_signed_client);
  EXPECT_GE(answered, tried * 8 / 10) << server.output();
  auto search = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(search), net::Error_code(false, "Search started")) << server.output();
  EXPECT_TRUE(eventually([&] { return search->poll()->evaluations > 0; }, 30s)) << search->log_text();
  EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped"));
  // Those that came at once stalled together; the longest stalled goes for the certificate's
  // next, at the latest when they come again after their handshake deadline.
  EXPECT_TRUE(server.wait_for_output("closed to make room for newer ones of their certificate", 30s))
      << server.output();
}

// A client's tickets cross the network in the clear: 8 peers on 8 addresses of their own offer
// its newest, seen in its ClientHellos, and answer the server's flight with a ChangeCipherSpec,
// beside a flood of ClientHellos on the client's own address that holds the address's share.
// Their marks go back once they stall, so the client, which has no other way past the flood,
// is served, and so is another certificate's client with its own ticket.
TEST(SearchServerAnswers, TicketsSeenOnTheirWayAndOfferedAgainBuyNoMoreThanAStall) {
  const auto& pki = plx_test::test_pki();
  Client_check check({"--handshake-rate", "20:20"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  // A ticket is taken as its holder's 8 times in all, its client's own offer the first: the
  // replayers offer each of the two seen 7 times more, enough for all 8 of them.
  plx_test::Ticket_hellos seen(7);
  plx_test::Returning_client watched(pki.self_signed_client, &seen);
  plx_test::Protocol_client other(&pki.client);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(watched.says_hello(server.port(), "127.0.0.1")) << server.output();
    ASSERT_TRUE(other.says_hello(server.port())) << server.output();
  }
  Flood_peers flood(server.port(), 300, {"127.0.0.1"}, plx_test::client_hello_bytes());
  Flood_peers replayers(server.port(), 8, plx_test::loopback_sources(20, 8), [&] { return seen.next_hello(); },
                        Peer_reply{plx_test::change_cipher_spec_record()});
  ASSERT_TRUE(eventually([&] { return flood.connects >= 600 && replayers.replied >= 8; }, 30s)) << server.output();
  constexpr int tried = 30;
  int own = 0;
  int others = 0;
  for (int i = 0; i < tried; ++i) {
    const auto began = Clock::now();
    if (watched.says_hello(server.port(), "127.0.0.1")) ++own;
    if (other.says_hello(server.port())) ++others;
    std::this_thread::sleep_until(began + 200ms);
  }
  const std::string figures = "the watched client " + std::to_string(own) + ", the other " + std::to_string(others) +
                              " of " + std::to_string(tried) + "; " + std::to_string(replayers.replied.load()) +
                              " replays answered";
  EXPECT_GE(own, tried * 8 / 10) << figures << "\n" << server.output();
  EXPECT_GE(others, tried * 8 / 10) << figures << "\n" << server.output();
}

}  // namespace server_answers_test
