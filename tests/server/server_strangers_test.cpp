// Connections that have not yet shown a certificate and the hello, against plexadyne-server
// (a real process on 127.0.0.1): their own allowance, where a newcomer closes the longest
// waiting, one address's share of it, the shorter handshake deadline while it is crowded,
// floods from the client's own address and from many, one certificate's many connections,
// and the log, which says a flood once per run. Other addresses of 127.0.0.0/8 stand for
// other machines; 127.0.0.1 is the measured client's own.

#include "net/protocol.hpp"
#include "server/flood_peers.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "server/ticket_harvest.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "net/tls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server_strangers_test {

using namespace std::chrono_literals;
using plx_test::count_of;
using plx_test::eventually;
using plx_test::Flood_peers;
using plx_test::hellos;
using plx_test::most_descriptors_during;
using plx_test::own_lines;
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

// The server accepts in turn: once a later client from elsewhere is greeted, every earlier
// connection has met the admission.
void after_the_accepts(const Server_process& server) {
  Raw_client later(server.port(), Layer::tls, &plx_test::test_pki().client, "127.0.0.254");
  ASSERT_TRUE(later.connected() && later.greet()) << server.output();
}

// A client with a certificate: served (its search running) before a flood, then during it:
// nearly every hello is answered, from its own address and from one never served, and a whole
// search runs (started, progress, stopped).
void expect_served_through(Server_process& server, const plx_test::Pem_identity& identity, const std::string& what) {
  constexpr int tried = 20;
  EXPECT_GE(hellos(server.port(), identity, "127.0.0.1", tried), tried - 1) << what << "\n" << server.output();
  EXPECT_GE(hellos(server.port(), identity, "127.0.1.1", tried), tried - 1) << what << "\n" << server.output();
  Protocol_client protocol(&identity);
  auto search = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(search), net::Error_code(false, "Search started")) << what;
  EXPECT_TRUE(eventually([&] { return search->poll()->evaluations > 0; }, 30s)) << what << "\n" << search->log_text();
  EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped")) << what;
}

// The reported floods at the size of a test, each of its shape: strangers that reconnect as soon
// as they are closed, on the client's own address, on many others (filling the allowance: it
// is smaller here, so that fewer fill it), and on some that include the client's.
TEST(SearchServerStrangers, AFloodOfStrangersDoesNotKeepAClientWithACertificateOut) {
  struct Shape {
    const char* what;
    int peers;
    std::vector<std::string> sources;
    std::vector<std::string> options;
  };
  std::vector<std::string> some_with_the_clients = plx_test::loopback_sources(2, 19);
  some_with_the_clients.push_back("127.0.0.1");
  const std::vector<Shape> shapes = {
      {"strangers on the client's own address", 100, {"127.0.0.1"}, {}},
      {"strangers from 40 other addresses", 160, plx_test::loopback_sources(2, 40), {"--max-startups", "16:30:32"}},
      {"strangers from 20 addresses, the client's among them", 80, some_with_the_clients, {}},
  };
  const auto& pki = plx_test::test_pki();
  for (const Shape& shape : shapes) {
    plx_test::Client_check check(shape.options);
    Server_process server(PLX_SERVER_PATH, check.arguments);
    // Served before the flood: its address is one the server knows.
    Protocol_client protocol(&pki.client);
    auto served = protocol.greeted(server.port());
    ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started")) << shape.what;

    Flood_peers flood(server.port(), shape.peers, shape.sources);
    ASSERT_TRUE(eventually([&] { return flood.connects >= shape.peers; }, 30s)) << shape.what;
    after_the_accepts(server);
    const std::size_t mark = server.output().size();
    const auto began = Clock::now();
    expect_served_through(server, pki.client, shape.what);
    EXPECT_TRUE(served->poll()) << shape.what << "\n" << served->log_text();
    // The flood's lines: a few first ones, then its counts once a minute.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
    EXPECT_LE(own_lines(server.output(), mark), static_cast<std::size_t>(seconds) + 1)
        << shape.what << ", " << seconds << " s\n" << server.output().substr(mark);
  }
}

// One certificate opens many connections through the hello and sends nothing: it holds its
// cap and is answered busy past it, while another certificate is served.
TEST(SearchServerStrangers, OneCertificateHoldsItsCapAndAnotherIsServed) {
  const auto& pki = plx_test::test_pki();
  plx_test::Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Flood_peers holder(server.port(), 60, plx_test::loopback_sources(2, 15), &pki.client);
  const std::string refusal = "refused after its hello: the client certificate SHA-256 " +
                              net::fingerprint_text(pki.client.sha256) + " has 8 connections open";
  ASSERT_TRUE(server.wait_for_output(refusal, 30s)) << server.output();
  ASSERT_TRUE(eventually([&] { return holder.greeted >= 60; }, 30s));
  // The first certificate's own next connection is told why.
  Protocol_client first(&pki.client);
  auto past_cap = first.greeted(server.port());
  const auto busy = first.start_search(past_cap);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->error);
  EXPECT_TRUE(net::is_server_busy_message(busy->message)) << busy->message;
  EXPECT_NE(busy->message.find(" 8 connections"), std::string::npos) << busy->message;

  const std::size_t mark = server.output().size();
  const auto began = Clock::now();
  expect_served_through(server, pki.self_signed_client, "a second certificate");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
  EXPECT_LE(own_lines(server.output(), mark), static_cast<std::size_t>(seconds) + 1) << server.output().substr(mark);
  // Eight of its connections served, and no more, all the while.
  std::size_t holders = 0;
  std::istringstream lines(server.output());
  for (std::string line; std::getline(lines, line);)
    holders += line.find("> client ") != std::string::npos && line.find("> Connection from 127.0.0.") != std::string::npos &&
               line.find("127.0.0.1:") == std::string::npos;
  EXPECT_EQ(holders, 8u) << server.output();
}

// A client served before, then its hellos from its own address and from one never served,
// and a whole search, while `flood` runs: how many of `tried` hellos were answered from each.
struct Served_through {
  int own = 0;
  int never_served = 0;
};
Served_through served_through(Server_process& server, int tried, const std::string& what) {
  const auto& pki = plx_test::test_pki();
  Served_through result;
  result.own = hellos(server.port(), pki.client, "127.0.0.1", tried);
  result.never_served = hellos(server.port(), pki.client, "127.0.1.1", tried);
  Protocol_client protocol(&pki.client);
  auto search = protocol.greeted(server.port());
  const auto started = protocol.start_search(search);
  EXPECT_EQ(started, net::Error_code(false, "Search started")) << what << "\n" << server.output();
  if (started != net::Error_code(false, "Search started")) return result;
  EXPECT_TRUE(eventually([&] { return search->poll()->evaluations > 0; }, 30s)) << what << "\n" << search->log_text();
  EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped")) << what;
  return result;
}

// Strangers that send a ClientHello as soon as they connect and then nothing make the server
// begin a handshake for each: whom it spends them on is its choice. From other addresses they
// neither keep out a client from its served address nor one from an address never served.
TEST(SearchServerStrangers, StrangersThatSendAClientHelloAndStallFromOtherAddressesKeepNoClientOut) {
  plx_test::Client_check check({"--max-startups", "16:30:32"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&plx_test::test_pki().client);
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));

  // Each address has more than its share would hold, and together they fill the allowance.
  Flood_peers flood(server.port(), 160, plx_test::loopback_sources(2, 10), plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return flood.connects >= 320; }, 30s));
  constexpr int tried = 20;
  const Served_through through = served_through(server, tried, "ClientHellos from 10 addresses");
  EXPECT_GE(through.own, tried * 9 / 10) << server.output();
  EXPECT_GE(through.never_served, tried / 2) << server.output();
  EXPECT_TRUE(served->poll()) << served->log_text();
}

// The same strangers on the client's own address: they take no more handshakes than the
// server spends on that address each second, hold no more than its share, and keep out
// no client from elsewhere.
TEST(SearchServerStrangers, StrangersThatSendAClientHelloAndStallFromTheClientsAddressHoldOnlyItsShare) {
  plx_test::Client_check check({"--max-startups", "16:30:32", "--handshake-rate", "20:20"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&plx_test::test_pki().client);
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
  const int at_rest = server.descriptor_count();

  const auto began = Clock::now();
  Flood_peers flood(server.port(), 200, {"127.0.0.1"}, plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return flood.connects >= 400; }, 30s));
  constexpr int tried = 20;
  const int most = most_descriptors_during(server, [&] {
    EXPECT_GE(hellos(server.port(), plx_test::test_pki().client, "127.0.1.1", tried), tried / 2) << server.output();
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  // 20 a second for the served address (and a few at once), with room to spare.
  EXPECT_LE(static_cast<double>(flood.answered.load()), 20 * seconds + 40) << seconds << " s";
  // Its share (64 by default) and its places to wait for first bytes (twice that).
  fprintf(stderr, "MOST %d\n", most - at_rest); EXPECT_LE(most - at_rest, 3 * 64 + 32) << server.output();
  EXPECT_TRUE(served->poll()) << served->log_text();
}

// A client served once comes back with the ticket the server gave it while a thousand-strong
// flood's worth of strangers on its own address send a ClientHello at each connect and stall,
// holding every place of the address's share: its hellos are still answered, and a whole
// search runs at the flood's end. Its ticket marks it, not its address.
TEST(SearchServerStrangers, AReturningClientIsServedThroughAClientHelloFloodFromItsOwnAddress) {
  plx_test::Client_check check({"--handshake-rate", "20:20"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&plx_test::test_pki().client);
  {
    auto served = protocol.greeted(server.port());
    ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
    EXPECT_EQ(served->request(net::command::stop), net::Error_code(false, "Search stopped"));
  }

  Flood_peers flood(server.port(), 300, {"127.0.0.1"}, plx_test::client_hello_bytes());
  ASSERT_TRUE(eventually([&] { return flood.connects >= 600; }, 30s));
  constexpr int tried = 30;
  EXPECT_GE(protocol.hellos(server.port(), tried), tried * 9 / 10) << server.output();
  auto search = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(search), net::Error_code(false, "Search started")) << server.output();
  EXPECT_TRUE(eventually([&] { return search->poll()->evaluations > 0; }, 30s)) << search->log_text();
  EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped"));
}

// A client that comes back with its ticket shakes hands in full: its certificate is checked
// and counted under its fingerprint as at first, held to the certificate's cap, and served
// again once one of its connections goes.
TEST(SearchServerStrangers, AReturningClientsConnectionsCountUnderItsCertificate) {
  const auto& pki = plx_test::test_pki();
  plx_test::Client_check check({"--max-connections-per-client", "2"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&pki.client);
  auto first = protocol.greeted(server.port());
  auto returning = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(returning), net::Error_code(false, "Search started")) << server.output();
  auto past_cap = protocol.greeted(server.port());
  const auto busy = protocol.start_search(past_cap);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->error);
  EXPECT_NE(busy->message.find(" 2 connections"), std::string::npos) << busy->message;
  EXPECT_TRUE(server.wait_for_output(
      "the client certificate SHA-256 " + net::fingerprint_text(pki.client.sha256) + " has 2 connections open", 30s))
      << server.output();
  first.reset();
  past_cap.reset();
  EXPECT_TRUE(eventually(
      [&] {
        auto again = protocol.greeted(server.port());
        const auto started = protocol.start_search(again);
        return started && !started->error;
      },
      30s))
      << server.output();
}

// The holder of one accepted certificate shakes hands again and again from one address and
// keeps every ticket, while peers from 199 other addresses offer them back (each ticket at
// most 8 times) and stall. However many tickets it holds, its tickets mark no more
// connections waiting at once than its cap; the rest are strangers of their addresses. So
// another certificate's client is served from its served address (offering its own ticket)
// and from an address never served, and so is the harvester's certificate from one never
// served, without a ticket.
TEST(SearchServerStrangers, OneCertificatesHarvestOfTicketsOfferedFromManyAddressesKeepsNoClientOut) {
  const auto& pki = plx_test::test_pki();
  plx_test::Client_check check({"--max-startups", "32:30:64"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&pki.client);
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));

  plx_test::Ticket_harvest harvest(server.port(), pki.self_signed_client, "127.0.0.250");
  ASSERT_TRUE(eventually([&] { return harvest.harvested >= 100; }, 30s)) << server.output();
  Flood_peers flood(server.port(), 300, plx_test::loopback_sources(2, 199), [&] { return harvest.next_hello(); });
  ASSERT_TRUE(eventually([&] { return flood.connects >= 600; }, 30s)) << server.output();
  constexpr int tried = 30;
  int own = 0;
  int never_served = 0;
  int harvesters_certificate = 0;
  {
    std::thread from_never_served([&] { never_served = hellos(server.port(), pki.client, "127.0.1.1", tried); });
    std::thread with_the_harvested(
        [&] { harvesters_certificate = hellos(server.port(), pki.self_signed_client, "127.0.1.2", tried); });
    for (int i = 0; i < tried; ++i) {
      const auto began = Clock::now();
      if (protocol.says_hello(server.port())) ++own;
      std::this_thread::sleep_until(began + 100ms);
    }
    from_never_served.join();
    with_the_harvested.join();
  }
  const std::string figures = "served address " + std::to_string(own) + ", never served " +
                              std::to_string(never_served) + ", the harvester's certificate " +
                              std::to_string(harvesters_certificate) + " of " + std::to_string(tried) + "; " +
                              std::to_string(harvest.harvested.load()) + " tickets harvested, " +
                              std::to_string(flood.connects.load()) + " flood connects";
  EXPECT_GE(own, tried * 9 / 10) << figures << "\n" << server.output();
  EXPECT_GE(never_served, tried / 2) << figures << "\n" << server.output();
  EXPECT_GE(harvesters_certificate, tried / 2) << figures << "\n" << server.output();
  EXPECT_TRUE(served->poll()) << served->log_text();
}

// Strangers on a served address that send one byte of a handshake and stall: the address's
// share holds, and so does its client's place.
TEST(SearchServerStrangers, StrangersThatSendOneByteFromAServedAddressHoldOnlyItsShare) {
  plx_test::Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  Protocol_client protocol(&plx_test::test_pki().client);
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
  const int at_rest = server.descriptor_count();

  Flood_peers flood(server.port(), 400, {"127.0.0.1"}, std::string(1, '\x16'));
  ASSERT_TRUE(eventually([&] { return flood.connects >= 800; }, 30s));
  constexpr int tried = 20;
  int own = 0;
  const int most = most_descriptors_during(
      server, [&] { own = hellos(server.port(), plx_test::test_pki().client, "127.0.0.1", tried); });
  EXPECT_GE(own, tried * 9 / 10) << server.output();
  // The served address's share (64 by default), its places to wait for first bytes (twice that),
  // and its newcomers taken in before their byte came, which look for it holding no place (a
  // quarter of the 1024 such).
  EXPECT_LE(most - at_rest, 3 * 64 + 256 + 32) << server.output();
  EXPECT_TRUE(served->poll()) << served->log_text();
}

// While enough wait for the draw, a client whose first bytes come a moment after its connect
// is not taken for a silent stranger; one that stays silent still meets the draw.
TEST(SearchServerStrangers, AClientWhoseHelloComesAMomentLateIsNotDrawn) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups", "4:100:1000", "--handshake-timeout", "30",
                                          "--crowded-handshake-timeout", "30"});
  auto held = silent_peers(server.port(), {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"});
  after_the_accepts(server);
  constexpr int tried = 10;
  int answered = 0;
  for (int i = 0; i < tried; ++i) {
    Raw_client late(server.port(), Layer::tls, nullptr, "127.0.1.1", 50ms);
    if (late.connected() && late.greet()) ++answered;
  }
  EXPECT_EQ(answered, tried) << server.output();
  Raw_client silent(server.port(), Layer::tcp, nullptr, "127.0.1.2");
  EXPECT_TRUE(silent.closed_within(10s)) << server.output();
  EXPECT_TRUE(server.wait_for_output("refused: ", 10s)) << server.output();
  for (auto& peer : held) EXPECT_FALSE(peer->closed_within(10ms));
}

TEST(SearchServerStrangers, AClientsIdleConnectionsGoSoonerWhileTheServerIsNearItsCap) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-connections", "4", "--idle-timeout", "60",
                                          "--crowded-idle-timeout", "1"});
  Protocol_client protocol;
  auto searching = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(searching), net::Error_code(false, "Search started"));
  Raw_client alone(server.port(), Layer::tls);
  ASSERT_TRUE(alone.greet());
  // Two of four: not near the cap, the idle deadline holds.
  EXPECT_FALSE(alone.closed_within(2500ms)) << server.output();
  std::vector<std::unique_ptr<Raw_client>> idle;
  idle.push_back(std::make_unique<Raw_client>(server.port(), Layer::tls));
  idle.push_back(std::make_unique<Raw_client>(server.port(), Layer::tls));
  for (auto& client : idle) ASSERT_TRUE(client->greet());
  // Four of four: idle ones go, each within a step of the crowded deadline, until the server is
  // no longer near its cap; the search keeps its place.
  EXPECT_TRUE(server.wait_for_output("No search started within 1 s while 4 of 4 connections are open: closing", 10s))
      << server.output();
  EXPECT_TRUE(server.wait_for_output("No search started within 1 s while 3 of 4 connections are open: closing", 10s))
      << server.output();
  const auto polling = Clock::now();
  while (Clock::now() - polling < 2500ms) ASSERT_TRUE(searching->poll()) << searching->log_text();
  int closed = 0;
  for (Raw_client* client : {&alone, idle[0].get(), idle[1].get()}) closed += client->closed_within(10ms) ? 1 : 0;
  EXPECT_EQ(closed, 2) << server.output();
  EXPECT_EQ(count_of(server.output(), " while "), 2u) << server.output();
}

TEST(SearchServerStrangers, OneAddressHoldsOnlyItsShareItsLongestWaitingMakingRoom) {
  Server_process server(PLX_SERVER_PATH,
                        {"--workers", "1", "--max-startups-per-source", "2", "--handshake-timeout", "30"});
  auto held = silent_peers(server.port(), {"127.0.0.2", "127.0.0.2"});
  after_the_accepts(server);
  constexpr int more = 40;
  std::vector<std::unique_ptr<Raw_client>> newer;
  for (int i = 0; i < more; ++i) newer.push_back(std::make_unique<Raw_client>(server.port(), Layer::tcp, nullptr, "127.0.0.2"));
  // The two held longest went first; of the newcomers (which wait a moment for their first
  // bytes, as many at once as the address's share, the longest waiting going for newer ones,
  // and then come in the order their moments end) two are left.
  for (auto& peer : held) EXPECT_TRUE(peer->closed_within(10s));
  // Once the run of closes is over, every newcomer has come in.
  EXPECT_TRUE(server.wait_for_output("connections before their hello in ", 20s)) << server.output();
  int open = 0;
  for (auto& peer : newer) open += peer->closed_within(100ms) ? 0 : 1;
  EXPECT_EQ(open, 2) << server.output();
  // Said once for the run, then counted: a loaded machine may split the run in two or three,
  // never into a line for each.
  const std::string output = server.output();
  const std::size_t runs = count_of(output, "closed before its hello: closed to make room for newer ones from their address");
  EXPECT_GE(runs, 1u) << output;
  EXPECT_LE(runs, 3u) << output;
  EXPECT_NE(output.find(" closed to make room for newer ones from their address"), std::string::npos) << output;
  // A newcomer past the share either takes the place of one that has waited its grace for first
  // bytes, or, where all of them are younger than that (newcomers coming close together, as
  // here on an idle machine), is refused itself; which of the two depends on the machine's pace.
  const std::size_t unheard = count_of(output, "refused: newer ones needed its place while it waited for its first bytes");
  const std::size_t turned_away = count_of(output, "none of them for long, or as many are being closed");
  EXPECT_GE(unheard + turned_away, 1u) << output;
  EXPECT_LE(unheard, 3u) << output;
  EXPECT_LE(turned_away, 3u) << output;
}

// The allowance full of strangers: a newcomer from an address never served is let in, and the
// stranger that waited longest goes; the clients served go on.
TEST(SearchServerStrangers, AFullAllowanceMakesRoomForANewcomer) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups", "4:100:4", "--max-startups-per-source",
                                          "10", "--handshake-timeout", "30"});
  Protocol_client protocol;  // from 127.0.0.1
  auto served = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
  auto strangers = silent_peers(server.port(), {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"});
  Raw_client newcomer(server.port(), Layer::tls, nullptr, "127.0.0.20");
  EXPECT_TRUE(newcomer.connected() && newcomer.greet()) << server.output();
  EXPECT_TRUE(strangers[0]->closed_within(10s));
  for (std::size_t i = 1; i < strangers.size(); ++i) EXPECT_FALSE(strangers[i]->closed_within(10ms)) << i;
  EXPECT_TRUE(server.wait_for_output("closed before its hello: closed to make room for newer ones, 4 waiting", 10s))
      << server.output();
  auto again = protocol.greeted(server.port());
  EXPECT_TRUE(again->poll()) << again->log_text();
  EXPECT_TRUE(eventually([&] { return served->poll()->evaluations > 0; }, 20s)) << served->log_text();
}

TEST(SearchServerStrangers, TheHandshakeDeadlineShortensWhileManyWait) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups", "2:0:100", "--handshake-timeout", "30",
                                          "--crowded-handshake-timeout", "1"});
  auto first = silent_peers(server.port(), {"127.0.0.10", "127.0.0.11"});
  Raw_client crowded(server.port(), Layer::tcp, nullptr, "127.0.0.12");
  const auto arrived = Clock::now();
  EXPECT_TRUE(crowded.closed_within(20s));
  EXPECT_GE(Clock::now() - arrived, 800ms);
  EXPECT_TRUE(server.wait_for_output("without a TLS handshake and hello within 1 s", 5s)) << server.output();
  for (auto& peer : first) EXPECT_FALSE(peer->closed_within(10ms));
}

// Strangers that time out are said once for the run with their count; a client's own
// connection has every line.
TEST(SearchServerStrangers, StrangersEndsAreCountedAndAClientKeepsItsLines) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--handshake-timeout", "1"});
  std::vector<std::unique_ptr<Raw_client>> strangers;
  for (const std::string& source : plx_test::loopback_sources(2, 30))
    strangers.push_back(std::make_unique<Raw_client>(server.port(), Layer::tcp, nullptr, source.c_str()));
  for (auto& stranger : strangers) EXPECT_TRUE(stranger->closed_within(20s));
  EXPECT_TRUE(server.wait_for_output("connections before their hello in ", 20s)) << server.output();
  {
    Raw_client client(server.port(), Layer::tls);
    ASSERT_TRUE(client.greet());
  }
  EXPECT_TRUE(server.wait_for_output("Connection closed", 10s)) << server.output();
  const std::string output = server.output();
  const std::size_t said = count_of(output, "closed before its hello: without a TLS handshake and hello within 1 s");
  EXPECT_GE(said, 1u) << output;
  EXPECT_LE(said, 3u) << output;
  // The run's count: all 30, unless the machine split the run.
  if (said == 1) {
    EXPECT_NE(output.find("Closed 30 connections before their hello in "), std::string::npos) << output;
  }
  EXPECT_EQ(count_of(output, "Connection from 127.0.0.1:"), 1u) << output;
}

}  // namespace server_strangers_test
