// Clients plexadyne-server (a real process on 127.0.0.1) must not wait on for ever: one whose
// process stopped with its connection open, one that stopped reading, and its own stop, which
// ends every connection without an error line.

#include "net/protocol.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace server_lost_clients_test {

using namespace std::chrono_literals;
using plx_test::count_of;
using plx_test::eventually;
using plx_test::Protocol_client;
using plx_test::Raw_client;
using plx_test::Server_process;
using Clock = std::chrono::steady_clock;
using Kind = plx_test::Connection_event::Kind;

// The program's own client in a process of its own, stopped without a word to anyone: its
// connection stays open and its system still answers, so only the server's silence deadline
// can give the slot back. Another client then has it; the stopped one, let go on, is served
// again (its connection found lost, its search started anew).
TEST(SearchServerLostClients, ASearchWhoseClientWentSilentGivesItsSlotBackAndTheClientIsServedOnItsReturn) {
  // Far above the client's pause between polls, even on a loaded machine.
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-searches", "1", "--silence-timeout", "4"});
  plx_test::Pem_directory files;
  const std::string ca = files.write("ca.pem", plx_test::test_pki().ca.certificate);
  Server_process silent(PLX_SEARCH_CLIENT_CHILD, {std::to_string(server.port()), ca}, true);
  ASSERT_TRUE(server.wait_for_output("Search started", 30s)) << server.output() << silent.output();
  ASSERT_TRUE(silent.wait_for_output("Server response: Search started", 10s)) << silent.output();

  ASSERT_EQ(::kill(silent.pid(), SIGSTOP), 0);
  const auto stopped = Clock::now();
  ASSERT_TRUE(server.wait_for_output(
      "No command from the client while its search ran, within 4 s: stopping the search and closing", 30s))
      << server.output();
  EXPECT_GE(Clock::now() - stopped, 3500ms);

  // The slot is free: another client's search starts.
  Protocol_client protocol;
  auto other = protocol.greeted(server.port());
  EXPECT_TRUE(eventually([&] { return protocol.start_search(other) == net::Error_code(false, "Search started"); }, 20s))
      << server.output();
  EXPECT_TRUE(eventually([&] { return other->poll()->evaluations > 0; }, 20s)) << other->log_text();
  other->send_command(net::command::close);
  EXPECT_EQ(other->next()->kind, Kind::done);

  ASSERT_EQ(::kill(silent.pid(), SIGCONT), 0);
  EXPECT_TRUE(silent.wait_for_output("Search resumed on 127.0.0.1:" + std::to_string(server.port()), 30s))
      << silent.output() << server.output();
  EXPECT_TRUE(eventually([&] { return count_of(server.output(), "Search started") >= 3; }, 20s)) << server.output();
}

// What the system says of a TCP connection's ends on 127.0.0.1:port: one line per socket, with
// its timer ("timer:(keepalive,...)" once keep-alive is on and the line is idle).
std::string sockets_on(std::uint16_t port) {
  const std::string command = "ss -tno state established '( sport = :" + std::to_string(port) +
                              " or dport = :" + std::to_string(port) + " )' 2>/dev/null";
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// Both ends of a search connection, the program's client and the server, have keep-alive on,
// so that either learns of the other's vanishing (no probe answered) without a word on the line.
TEST(SearchServerLostClients, BothEndsOfASearchConnectionProbeTheirPeer) {
  if (sockets_on(1).find("Recv-Q") == std::string::npos) GTEST_SKIP() << "no ss to read the sockets' timers";
  Server_process server(PLX_SERVER_PATH);
  plx_test::Pem_directory files;
  Server_process client(PLX_SEARCH_CLIENT_CHILD,
                        {std::to_string(server.port()), files.write("ca.pem", plx_test::test_pki().ca.certificate)},
                        true);
  ASSERT_TRUE(server.wait_for_output("Search started", 30s)) << server.output() << client.output();
  std::string seen;
  // Between two polls the line is idle and the probe's timer shows on each end.
  EXPECT_TRUE(eventually(
      [&] {
        seen = sockets_on(server.port());
        return count_of(seen, "timer:(keepalive") == 2;
      },
      20s))
      << seen;
}

// A client that starts a search, asks for its progress again and again and reads none of the
// answers: once the replies (with the fronts found) fill both ends' buffers, the server's write
// cannot go on, and the frame deadline ends the connection.
TEST(SearchServerLostClients, AClientThatReadsNothingIsClosedWhenAReplyCannotLeave) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--frame-timeout", "1"});
  Raw_client client(server.port(), Raw_client::Layer::tls);
  ASSERT_TRUE(client.greet());
  const std::string settings = net::compress_payload(plx_test::settings_text());
  const std::string hosts = net::compress_payload(plx_test::hosts_text());
  std::string polls = plx_test::frame_header(net::command::settings, static_cast<std::uint32_t>(settings.size())) +
                      settings +
                      plx_test::frame_header(net::command::hosts, static_cast<std::uint32_t>(hosts.size())) + hosts;
  char word[4];
  net::put_u32(word, net::command::progress);
  for (int i = 0; i < 100000; ++i) polls.append(word, 4);
  // The write itself may stop once the server no longer reads; the server's line tells.
  std::thread writer([&] { client.write(polls); });
  EXPECT_TRUE(server.wait_for_output("Reply not sent within 1 s: closing", 60s)) << server.output().substr(0, 4000);
  client.shut_down();
  writer.join();
  client.close();
  // The server goes on serving.
  Raw_client next(server.port(), Raw_client::Layer::tls);
  EXPECT_TRUE(next.greet());
}

// A stop meets connections at every stage: waiting for a handshake, greeted and idle, inside a
// frame, and with a search running. None of that is an error.
TEST(SearchServerLostClients, AStopOnSigtermWritesNoErrorLine) {
  Server_process server(PLX_SERVER_PATH);
  Raw_client waiting(server.port(), Raw_client::Layer::tcp);
  Raw_client idle(server.port(), Raw_client::Layer::tls);
  ASSERT_TRUE(idle.greet());
  Raw_client inside(server.port(), Raw_client::Layer::tls);
  ASSERT_TRUE(inside.greet());
  ASSERT_TRUE(inside.write(plx_test::frame_header(net::command::settings, 1000) + "abc"));
  Protocol_client protocol;
  auto searching = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(searching), net::Error_code(false, "Search started"));
  ASSERT_TRUE(searching->poll());
  EXPECT_EQ(server.stop(SIGTERM), 0);
  const std::string output = server.output();
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
  EXPECT_NE(output.find("Stopped"), std::string::npos) << output;
}

}  // namespace server_lost_clients_test
