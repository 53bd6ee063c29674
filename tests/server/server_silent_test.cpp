// Plain TCP peers that connect, send nothing and connect again at once when the server closes
// them, against plexadyne-server (a real process on 127.0.0.1): the places where newcomers wait
// for their first bytes never give a client's up before its ClientHello has had a moment to
// come. Other addresses of 127.0.0.0/8 stand for other machines.

#include "server/flood_peers.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace server_silent_test {

using namespace std::chrono_literals;
using plx_test::eventually;
using plx_test::Flood_peers;
using plx_test::Server_process;

// 64 from an address never served, each coming again at once: that address's client, whose
// ClientHello comes at once after its connect, is served nearly every time.
TEST(SearchServerSilent, SilentPeersComingAgainAtOnceKeepNoClientOfTheirAddressOut) {
  plx_test::Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  const char* source = "127.0.0.51";
  Flood_peers flood(server.port(), 64, std::vector<std::string>{source}, nullptr, 6);
  // The flood goes round: its places are full and newcomers keep coming.
  ASSERT_TRUE(eventually([&] { return flood.connects >= 2000; }, 60s)) << server.output();
  constexpr int tried = 20;
  EXPECT_GE(plx_test::hellos(server.port(), source, tried), tried * 8 / 10) << server.output();
  EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.52", 5), 5) << server.output();
}

// 1000 from 199 addresses: a client on a flood's address, on an address served before and on an
// address of its own are all served.
TEST(SearchServerSilent, AThousandSilentPeersFromManyAddressesLeaveEveryKindOfClientServed) {
  plx_test::Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.1", 1), 1);
  Flood_peers flood(server.port(), 1000, plx_test::loopback_sources(5 * 256 + 1, 199));
  ASSERT_TRUE(eventually([&] { return flood.connects >= 1000; }, 60s)) << server.output();
  constexpr int tried = 20;
  for (const char* source : {"127.0.5.7", "127.0.0.1", "127.0.0.53"})
    EXPECT_GE(plx_test::hellos(server.port(), source, tried), tried - 1) << source << "\n" << server.output();
}

}  // namespace server_silent_test
