// The places the server gives its clients, and its certificates' places, against
// plexadyne-server (a real process on 127.0.0.1): each is given back when its connection ends,
// whatever ended it, so that a flood that closes connections for room while their clients say
// the hello leaves every place free once it is over.

#include "net/protocol.hpp"
#include "server/flood_peers.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "net/tls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server_places_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Protocol_client;
using plx_test::Raw_client;
using plx_test::Server_process;
using Layer = Raw_client::Layer;
using Clock = std::chrono::steady_clock;

// Every place of the certificate `identity` is free: as many connections as one client may
// have are served at once, each answering a poll (one past the cap is closed at its poll).
bool holds_its_whole_cap(std::uint16_t port, const plx_test::Pem_identity& identity, int cap) {
  Protocol_client protocol(&identity);
  std::vector<std::shared_ptr<plx_test::Test_connection>> held;
  for (int i = 0; i < cap; ++i) held.push_back(protocol.greeted(port));
  for (auto& connection : held)
    if (!connection->poll()) return false;
  return true;
}

// A client with a certificate says its hello again and again, from the flood's own address,
// while strangers there send a byte each and stall, so that the allowance keeps closing the
// longest waiting for room, the client's among them. Once the flood is over, every place the
// client held is free again.
TEST(SearchServerPlaces, AFloodThatClosesClientsForRoomLeavesEveryPlaceFree) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  constexpr int cap = 8;
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-searches", "8", "--client-ca",
                                          files.write("ca.pem", pki.ca.certificate), "--max-startups", "64:30:128",
                                          "--max-connections-per-client", std::to_string(cap)});
  {
    Raw_client first(server.port(), Layer::tls, &pki.client, "127.0.0.1");
    ASSERT_TRUE(first.connected() && first.greet()) << server.output();
  }
  ASSERT_TRUE(eventually([&] { return server.output().find("Connection closed") != std::string::npos; }));
  const int at_rest = server.descriptor_count();
  {
    constexpr int peers = 200;
    plx_test::Flood_peers flood(server.port(), peers, {"127.0.0.1"}, std::string(1, '\x16'));
    ASSERT_TRUE(eventually([&] { return flood.connects >= peers; }, 30s));
    std::atomic<bool> flooding{true};
    std::atomic<long long> tried{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
      clients.emplace_back([&] {
        while (flooding) {
          Raw_client client(server.port(), Layer::tls, &pki.client, "127.0.0.1");
          if (client.connected()) client.greet();
          ++tried;
        }
      });
    // The flood's length: enough hellos for the race to come up many times.
    const auto began = Clock::now();
    while (tried < 2000 && Clock::now() - began < 15s) std::this_thread::sleep_for(50ms);
    flooding = false;
    for (std::thread& client : clients) client.join();
  }
  // Once the flood's connections are gone, with nothing else connected, the client is served
  // five times of five, and a whole search runs.
  EXPECT_TRUE(eventually([&] { return server.descriptor_count() <= at_rest + 8; }, 30s))
      << server.descriptor_count() << " descriptors, " << at_rest << " at rest";
  const std::size_t mark = server.output().size();
  Protocol_client protocol(&pki.client);
  for (int i = 0; i < 5; ++i) {
    auto connection = protocol.greeted(server.port());
    EXPECT_EQ(protocol.start_search(connection), net::Error_code(false, "Search started")) << i;
    EXPECT_EQ(connection->request(net::command::stop), net::Error_code(false, "Search stopped")) << i;
  }
  auto search = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(search), net::Error_code(false, "Search started"));
  EXPECT_TRUE(eventually([&] { return search->poll()->evaluations > 0; }, 30s)) << search->log_text();
  EXPECT_EQ(search->request(net::command::stop), net::Error_code(false, "Search stopped"));
  EXPECT_EQ(server.output().find("connections open, the most one client may have", mark), std::string::npos)
      << server.output().substr(mark);
  search.reset();
  // And every one of its places is free once those have gone (the server learns of their close
  // in its own time).
  EXPECT_TRUE(eventually([&] { return holds_its_whole_cap(server.port(), pki.client, cap); }, 30s))
      << server.output().substr(mark);
  // No connection went on to write after it was closed.
  EXPECT_EQ(server.output().find("Bad file descriptor"), std::string::npos) << server.output();
}

}  // namespace server_places_test
