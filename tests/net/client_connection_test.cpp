#include "net/client_connection.hpp"

#include "evo/settings/settings.hpp"
#include "net/probe.hpp"
#include "net/protocol.hpp"
#include "support/eventually.hpp"
#include "support/protocol_frames.hpp"
#include "support/scripted_peer.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace client_connection_test {

using net::Client_connection;
using plx_test::Peer_step;
using plx_test::Scripted_peer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using plx_test::eventually;

// The lines of a log without their time stamps and labels, in order.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // "time> label> text": the text follows the last "> " of the prefix.
    const auto first = line.find("> ");
    std::string rest = first == std::string::npos ? line : line.substr(first + 2);
    const auto second = rest.find("> ");
    if (second != std::string::npos && rest.substr(0, second).find(' ') == std::string::npos)
      rest = rest.substr(second + 2);
    lines.push_back(rest);
  }
  return lines;
}

// Whether `expected` stand in the log in this order (other lines between them allowed).
::testing::AssertionResult in_order(const std::string& log, const std::vector<std::string>& expected) {
  const auto lines = lines_of(log);
  std::size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing \"" << want << "\" in order in:\n" << log;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::string ok(const std::string& message) { return plx_test::record_frame(net::Error_code(false, message)); }
std::string progress_frame(std::int64_t evaluations) {
  return plx_test::record_frame(evo::Search_progress(evaluations, 1, 1));
}

// The steps of a sound server up to its request loop.
std::vector<Peer_step> set_up_steps(std::uint32_t answer = net::search_server_answer) {
  return {Peer_step::read_bytes(4),       Peer_step::write(plx_test::command_frame(answer)),
          Peer_step::read_frame(true),    Peer_step::write(ok("Settings received")),
          Peer_step::read_frame(true),    Peer_step::write(ok("Search started"))};
}

// The words a client sent after its set-up (hello, 300 and 200 frames).
std::vector<std::uint32_t> loop_words(const std::string& received) {
  std::size_t at = 4;
  for (int frame = 0; frame < 2; ++frame) at += 8 + net::get_u32(received.data() + at + 4);
  std::vector<std::uint32_t> words;
  for (; at + 4 <= received.size(); at += 4) words.push_back(net::get_u32(received.data() + at));
  return words;
}

class ClientConnection : public ::testing::Test {
 protected:
  ClientConnection() {
    ca_file_ = files_.write("ca.pem", plx_test::test_pki().ca.certificate);
    trust_ = net::Peer_trust{ca_file_, {}};
    tls_ = std::make_shared<net::Client_tls_context>(trust_);
    settings_ = std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
  }

  std::shared_ptr<Client_connection> connect(std::uint16_t port, net::Child_hosts children = {},
                                             std::int32_t index = 1, std::int32_t count = 1,
                                             const std::string& host = "127.0.0.1") {
    auto c = Client_connection::create(tls_, host, port, std::move(children), settings_, log_, index, count);
    c->start();
    return c;
  }

  static std::int32_t attempts(Client_connection& c) {
    std::lock_guard lock(c.state_mutex);
    return c.attempts;
  }

  plx_test::Pem_directory files_;
  std::string ca_file_;
  net::Peer_trust trust_;
  std::shared_ptr<net::Client_tls_context> tls_;
  std::shared_ptr<evo::Original_settings> settings_;
  std::shared_ptr<hv::Logger> log_ = std::make_shared<hv::Logger>("", true);
};

// The cases that wait for the real one-second retries.
class ClientConnectionSlow : public ClientConnection {};

TEST_F(ClientConnection, NormalExchangeWithTheServer) {
  plx_test::Server_process server(PLX_SERVER_PATH);
  const std::string p = std::to_string(server.port());
  auto c = connect(server.port(), {{"spare-a", 8443}, {"10.1.2.3", 443}}, 2, 5);
  ASSERT_TRUE(server.wait_for_output("Hosts received: [spare-a:8443, 10.1.2.3:443], participant 2 of 5", 20s))
      << server.output() << log_->text();
  std::int64_t first = -1;
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(c->state_mutex);
    if (first < 0 && c->progress.evaluations > 0) first = c->progress.evaluations;
    return first > 0 && c->progress.evaluations > first;
  }, 20s)) << log_->text();
  EXPECT_TRUE(in_order(log_->text(), {"Trying: 127.0.0.1:" + p + " (127.0.0.1:" + p + ")", "Connected to: 127.0.0.1:" + p,
                                      "Handshake successful", "Transferring the data and settings...",
                                      "Server response: Settings received", "Server response: Search started"}));
  EXPECT_TRUE(c->active);
  EXPECT_TRUE(c->running);
  c->closed = true;
  ASSERT_TRUE(server.wait_for_output("Close", 5s));
  EXPECT_TRUE(eventually([&] { return !c->is_open() && !c->active; }));
}

TEST_F(ClientConnection, PollsAreAtLeastThePollPauseApart) {
  std::vector<Peer_step> script = set_up_steps();
  for (int i = 0; i < 3; ++i) {
    script.push_back(Peer_step::read_bytes(4));
    script.push_back(Peer_step::write(progress_frame(10 * (i + 1))));
  }
  script.push_back(Peer_step::await_close());
  Scripted_peer peer(script, &plx_test::test_pki().server);
  auto c = connect(peer.port());
  ASSERT_TRUE(eventually([&] { return !peer.read_times().empty() && peer.read_times()[0].size() >= 6; }))
      << log_->text();
  const auto times = peer.read_times()[0];
  EXPECT_GE(times[4] - times[3], 400ms);
  EXPECT_GE(times[5] - times[4], 400ms);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(c->state_mutex);
    return c->progress.evaluations == 30;
  }));
  c->close();
}

TEST_F(ClientConnection, APauseRaisedDuringAHeldReplyGoesNextAndThePollFollowsAtOnce) {
  std::vector<Peer_step> script = set_up_steps();
  script.push_back(Peer_step::read_bytes(4));  // 401
  script.push_back(Peer_step::stall(300ms));
  script.push_back(Peer_step::write(progress_frame(5)));
  script.push_back(Peer_step::read_bytes(4));  // 201
  script.push_back(Peer_step::write(ok("Search paused")));
  script.push_back(Peer_step::read_bytes(4));  // 401
  script.push_back(Peer_step::write(progress_frame(6)));
  script.push_back(Peer_step::await_close());
  Scripted_peer peer(script, &plx_test::test_pki().server);
  auto c = connect(peer.port());
  ASSERT_TRUE(eventually([&] { return !peer.read_times().empty() && peer.read_times()[0].size() >= 4; }));
  c->pause_requested = true;
  ASSERT_TRUE(eventually([&] { return peer.read_times()[0].size() >= 6; })) << log_->text();
  const auto times = peer.read_times()[0];
  EXPECT_EQ(loop_words(peer.received()[0]), (std::vector<std::uint32_t>{401, 201, 401}));
  EXPECT_LT(times[5] - times[4], 100ms);
  EXPECT_TRUE(eventually([&] { return !c->pause_requested; }));
  EXPECT_TRUE(in_order(log_->text(), {"Server response: Search paused"}));
  c->close();
}

TEST_F(ClientConnection, AStopDuringThePollPauseSendsCloseNotStop) {
  std::vector<Peer_step> script = set_up_steps();
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::write(progress_frame(5)));
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::await_close());
  Scripted_peer peer(script, &plx_test::test_pki().server);
  auto c = connect(peer.port());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(c->state_mutex);
    return c->progress.evaluations == 5;
  }));
  c->stop_requested = true;
  ASSERT_TRUE(peer.wait_finished(1, 5s));
  EXPECT_EQ(loop_words(peer.received()[0]), (std::vector<std::uint32_t>{401, 101}));
  EXPECT_TRUE(eventually([&] { return !c->active && !c->is_open(); }));
}

TEST_F(ClientConnectionSlow, AWrongAnswerWordClosesAndRetriesWithGrowingPauses) {
  const std::vector<Peer_step> script = {Peer_step::read_bytes(4), Peer_step::write(plx_test::command_frame(77)),
                                         Peer_step::read_bytes(4), Peer_step::await_close()};
  for (const bool one_child : {false, true}) {
    Scripted_peer peer(script, &plx_test::test_pki().server);
    Scripted_peer other(script, &plx_test::test_pki().server);
    const std::string p = std::to_string(peer.port());
    net::Child_hosts children;
    if (one_child) children.emplace_back("127.0.0.1", other.port());
    auto c = connect(peer.port(), children);
    ASSERT_TRUE(eventually([&] { return attempts(*c) >= 3; }, 10s)) << log_->text();
    const std::string next_host = "127.0.0.1:" + std::to_string(one_child ? other.port() : peer.port());
    EXPECT_TRUE(in_order(log_->text(), {"Unrecognized handshake value", "Disconnected",
                                        one_child ? "Retrying..." : "Trying next host...",
                                        "Trying to reconnect using next child host " + next_host}));
    EXPECT_EQ(peer.received().at(0).substr(4, 4), plx_test::command_frame(net::command::close));
    // Each try about a second after the loss before it.
    Scripted_peer& second = one_child ? other : peer;
    ASSERT_TRUE(eventually([&] { return !second.accept_times().empty(); }));
    const auto lost = peer.read_times().at(0).at(1);
    const auto next = one_child ? other.accept_times().at(0) : peer.accept_times().at(1);
    EXPECT_GE(next - lost, 900ms);
    EXPECT_LE(next - lost, 3000ms);
    if (!one_child) {
      // Once the whole group has failed again, the pause doubles.
      ASSERT_TRUE(eventually([&] { return peer.accept_times().size() >= 3; }, 10s));
      const auto times = peer.accept_times();
      EXPECT_GE(times[2] - times[1], 1800ms);
    }
    c->stop_requested = true;
    c->close();
    EXPECT_TRUE(eventually([&] { return !c->active; }));
  }
}

TEST_F(ClientConnection, FailsOverThroughTheChildHostsWhileSettingUp) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer a({Peer_step::read_bytes(4), Peer_step::write(plx_test::command_frame(net::search_server_answer)),
                   Peer_step::read_frame(true), Peer_step::close()},
                  &pki.server);
  std::vector<Peer_step> b_script = set_up_steps();
  b_script.push_back(Peer_step::await_close());
  Scripted_peer b(b_script, &pki.server);
  const std::uint16_t c_port = closed_port();
  auto c = connect(a.port(), {{"127.0.0.1", b.port()}, {"127.0.0.1", c_port}}, 1, 3);
  ASSERT_TRUE(eventually([&] { return b.read_times().size() == 1 && b.read_times()[0].size() >= 3; }))
      << log_->text();
  const std::vector<std::string> expected = {
      "Disconnected", "Trying next host...",
      "Trying to reconnect using next child host 127.0.0.1:" + std::to_string(b.port()), "Handshake successful",
      "Server response: Search started"};
  EXPECT_TRUE(eventually([&] { return bool(in_order(log_->text(), expected)); }));
  EXPECT_TRUE(in_order(log_->text(), expected));
  // B's 200 lists the rest of the group: C, then the lost A.
  const std::string received = b.received()[0];
  const std::size_t settings_end = 4 + 8 + net::get_u32(received.data() + 8);
  const std::uint32_t n = net::get_u32(received.data() + settings_end + 4);
  net::Child_hosts hosts;
  std::int32_t index = 0, count = 0;
  net::load_hosts(net::decompress_payload(received.substr(settings_end + 8, n)), hosts, index, count);
  EXPECT_EQ(hosts, (net::Child_hosts{{"127.0.0.1", c_port}, {"127.0.0.1", a.port()}}));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(count, 3);
  c->close();
}

TEST_F(ClientConnection, ARefusedHostIsFollowedByTheNextAboutASecondLater) {
  std::vector<Peer_step> b_script = set_up_steps();
  b_script.push_back(Peer_step::await_close());
  Scripted_peer b(b_script, &plx_test::test_pki().server);
  const auto started = Clock::now();
  auto c = connect(closed_port(), {{"127.0.0.1", b.port()}});
  ASSERT_TRUE(eventually([&] { return b.accepted() == 1; })) << log_->text();
  EXPECT_GE(b.accept_times()[0] - started, 900ms);
  const auto lines = lines_of(log_->text());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("Couldn't connect: Connection refused", 0) == 0; }),
            lines.end())
      << log_->text();
  c->close();
}

TEST_F(ClientConnection, EveryHostIsCheckedAgainOnFailOver) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer impostor({Peer_step::await_close()}, &pki.other_ca_server);
  std::vector<Peer_step> script = set_up_steps();
  script.push_back(Peer_step::await_close());
  Scripted_peer good(script, &pki.server);
  auto c = connect(impostor.port(), {{"localhost", good.port()}}, 1, 2);
  ASSERT_TRUE(eventually([&] { return good.read_times().size() == 1 && good.read_times()[0].size() >= 3; }))
      << log_->text();
  const std::vector<std::string> expected = {"Connected to: 127.0.0.1:" + std::to_string(impostor.port()),
                                             "Disconnected", "Retrying...", "Server response: Search started"};
  EXPECT_TRUE(eventually([&] { return bool(in_order(log_->text(), expected)); }));
  EXPECT_TRUE(in_order(log_->text(), expected));
  EXPECT_NE(log_->text().find("Error in SSL handshake: "), std::string::npos);
  EXPECT_EQ(good.server_names().at(0), "localhost");
  c->close();
}

TEST_F(ClientConnection, AnUnknownHostRetriesItselfEverySecond) {
  auto c = connect(443, {}, 1, 1, "nonexistent.invalid");
  ASSERT_TRUE(eventually([&] { return attempts(*c) >= 2; }, 10s)) << log_->text();
  EXPECT_NE(log_->text().find("Couldn't resolve host: "), std::string::npos);
  c->stop_requested = true;
  c->close();
}

TEST_F(ClientConnection, ReleasingTheOwnerWhileItWaitsOnThePollTimerReturnsAtOnce) {
  std::vector<Peer_step> script = set_up_steps();
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::write(progress_frame(5)));
  script.push_back(Peer_step::await_close());
  Scripted_peer peer(script, &plx_test::test_pki().server);
  auto c = connect(peer.port());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(c->state_mutex);
    return c->progress.evaluations == 5;
  }));
  std::weak_ptr<Client_connection> weak = c;
  const auto before = Clock::now();
  c->stop_requested = true;
  c.reset();
  EXPECT_LT(Clock::now() - before, 50ms);
  // The timer's step ends the cycle with 101, and then nothing holds the connection.
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
  // The peer reads on a thread of its own and may not have the last word yet.
  EXPECT_TRUE(eventually([&] { return loop_words(peer.received()[0]).size() >= 2; }));
  EXPECT_EQ(loop_words(peer.received()[0]), (std::vector<std::uint32_t>{401, 101}));
}

TEST_F(ClientConnection, ALossInTheLoopReconnectsAndCarriesTheProgressOver) {
  std::vector<Peer_step> script = set_up_steps();
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::write(progress_frame(5)));
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::close());
  Scripted_peer peer(script, &plx_test::test_pki().server);
  auto c = connect(peer.port());
  // Each server's search counts from zero; the lost ones' counts stay beneath.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(c->state_mutex);
    return c->progress.evaluations >= 10;
  })) << log_->text();
  EXPECT_GE(peer.accepted(), 2);
  EXPECT_TRUE(c->active);
  EXPECT_TRUE(in_order(log_->text(), {"Server response: Search started", "Disconnected", "Trying next host...",
                                      "Handshake successful", "Transferring the data and settings...",
                                      "Server response: Search started",
                                      "Search resumed on 127.0.0.1:" + std::to_string(peer.port())}));
  EXPECT_GE(c->status().runs, 2);
  c->stop_requested = true;
  c->close();
  EXPECT_TRUE(eventually([&] { return !c->active && !c->is_open(); }));
}

TEST_F(ClientConnection, StartAndCloseFromAnotherThread) {
  Scripted_peer peer({Peer_step::read_bytes(4), Peer_step::close()}, &plx_test::test_pki().server);
  auto c = Client_connection::create(tls_, "127.0.0.1", peer.port(), {{"127.0.0.1", closed_port()}}, settings_, log_,
                                     1, 1, net::Connection_timings{5ms, 5ms});
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      c->start();
      if (i % 3 == 0) std::this_thread::sleep_for(1ms);
      c->close();
      std::lock_guard lock(c->state_mutex);
      (void)c->attempts;
    }
  });
  other.join();
  c->stop_requested = true;
  c->close();
  EXPECT_TRUE(eventually([&] { return !c->active && !c->is_open(); }));
}

// ---- The probe ----

TEST_F(ClientConnectionSlow, ProbeAnswersWhetherTheHelloSucceeded) {
  plx_test::Server_process server(PLX_SERVER_PATH);
  EXPECT_TRUE(net::probeCloudServer("127.0.0.1", server.port(), trust_));

  const auto started = Clock::now();
  EXPECT_FALSE(net::probeCloudServer("127.0.0.1", closed_port(), trust_));
  EXPECT_GE(Clock::now() - started, 900ms);
  EXPECT_LT(Clock::now() - started, 5s);

  Scripted_peer silent({Peer_step::read_bytes(4), Peer_step::stall(20s)}, &plx_test::test_pki().server);
  net::Probe_timings short_limit;
  short_limit.limit = 500ms;
  const auto silent_start = Clock::now();
  EXPECT_FALSE(net::probeCloudServer("127.0.0.1", silent.port(), trust_, short_limit));
  EXPECT_GE(Clock::now() - silent_start, 500ms);
  EXPECT_LT(Clock::now() - silent_start, 5s);
  // The system's trust alone does not know the test CA.
  EXPECT_FALSE(net::probeCloudServer("127.0.0.1", server.port(), {}, short_limit));

  // A caller's stop ends the wait on a silent server at the next check, long before the limit.
  Scripted_peer silent_again({Peer_step::read_bytes(4), Peer_step::stall(20s)},
                             &plx_test::test_pki().server);
  const auto stop_start = Clock::now();
  const auto stop = [&] { return Clock::now() - stop_start >= 300ms; };
  EXPECT_FALSE(net::probeCloudServer("127.0.0.1", silent_again.port(), trust_, {}, stop));
  EXPECT_GE(Clock::now() - stop_start, 300ms);
  EXPECT_LT(Clock::now() - stop_start, 3s);
}

}  // namespace client_connection_test
