// The share of connections one address may have waiting for their handshake, at its small
// values, against plexadyne-server (a real process on 127.0.0.1): whole ClientHellos past the
// share wait in the address's line, the one admitted ends, and newcomers keep coming. Other
// addresses of 127.0.0.0/8 stand for other machines.

#include "server/flood_peers.hpp"
#include "server/raw_client.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server_shares_test {

using namespace std::chrono_literals;
using plx_test::Raw_client;
using plx_test::Server_process;

// A share of N: N + 2 whole ClientHellos from one address (N admitted, one in line, one
// refused), the first admitted ends, and a newcomer comes at once, many times over. The server
// lives through it and still serves a client of that address and of another.
TEST(SearchServerShares, EveryShareFromOneHoldsWhileTheLineWaitsAndTheAdmittedEnd) {
  const std::string hello = plx_test::client_hello_bytes();
  for (const int share : {1, 2, 3, 4}) {
    Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups-per-source", std::to_string(share)});
    for (int round = 0; round < 40; ++round) {
      std::vector<std::unique_ptr<Raw_client>> peers;
      for (int i = 0; i < share + 2; ++i) {
        peers.push_back(std::make_unique<Raw_client>(server.port(), Raw_client::Layer::tcp, nullptr, "127.0.0.31"));
        ASSERT_TRUE(peers.back()->connected()) << share << ", round " << round << "\n" << server.output();
        peers.back()->write(hello);
      }
      std::this_thread::sleep_for(2ms);
      peers.front()->close();
      Raw_client newcomer(server.port(), Raw_client::Layer::tcp, nullptr, "127.0.0.31");
      ASSERT_TRUE(newcomer.connected()) << share << ", round " << round << "\n" << server.output();
      newcomer.write(hello);
    }
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.31", 3), 2) << share << "\n" << server.output();
    EXPECT_EQ(plx_test::hellos(server.port(), "127.0.0.32", 3), 3) << share << "\n" << server.output();
    EXPECT_EQ(server.stop(SIGTERM), 0) << share << "\n" << server.output();
  }
}

}  // namespace server_shares_test
