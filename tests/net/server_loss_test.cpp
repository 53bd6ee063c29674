// Search servers that go silent, go away and come back, are full, or cannot be trusted, as the
// search client meets them: real processes of our server and hand-made peers on 127.0.0.1,
// with the client's deadlines and pauses made short.

#include "net/client.hpp"

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "net/probe.hpp"
#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "support/eventually.hpp"
#include "support/locked_text_stream.hpp"
#include "support/protocol_frames.hpp"
#include "support/scripted_peer.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/system_info.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <csignal>

#include <sstream>
#include <thread>

namespace server_loss_test {

using plx_test::eventually;
using plx_test::Peer_step;
using plx_test::Scripted_peer;
using plx_test::Server_process;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<evo::Original_settings> default_settings() {
  return std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
}

std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

int thread_count() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

std::string ok(const std::string& message) { return plx_test::record_frame(net::Error_code(false, message)); }

std::vector<Peer_step> up_to_the_hosts() {
  return {Peer_step::read_bytes(4), Peer_step::write(plx_test::command_frame(net::search_server_answer)),
          Peer_step::read_frame(true), Peer_step::write(ok("Settings received")), Peer_step::read_frame(true)};
}

// Deadlines of half a second, pauses of a tenth.
net::Connection_timings quick() {
  net::Connection_timings t;
  t.retry = 100ms;
  t.retry_limit = 400ms;
  t.poll = 50ms;
  t.handshake = t.reply = t.progress = 500ms;
  t.stop_grace = 300ms;
  return t;
}

class ServerLoss : public ::testing::Test {
 protected:
  ServerLoss() {
    ca_file_ = files_.write("ca.pem", plx_test::test_pki().ca.certificate);
    trust_ = net::Peer_trust{ca_file_, {}};
    hv::set_worker_thread_override(1);
  }
  ~ServerLoss() override { hv::set_worker_thread_override(0); }

  std::unique_ptr<net::Client> client(const net::Connection_timings& timings = quick()) {
    auto c = std::make_unique<net::Client>(log_, trust_);
    auto settings = default_settings();
    c->set_original_settings(settings);
    c->timings = timings;
    return c;
  }
  net::Server_status status(net::Client& c, std::size_t i = 0) { return c.server_statuses().at(i); }

  plx_test::Pem_directory files_;
  std::string ca_file_;
  net::Peer_trust trust_;
  plx_test::Locked_text_stream log_;  // written on the I/O thread, read here
};

// A server that accepts and then says nothing more, at three points of the exchange.
TEST_F(ServerLoss, ASilentServerIsLostWithinItsDeadlineAndTheStopEndsEverything) {
  const auto& pki = plx_test::test_pki();
  struct Case {
    const char* where;
    std::vector<Peer_step> script;
    bool tls;
    const char* awaited;
  };
  std::vector<Peer_step> after_settings = up_to_the_hosts();
  after_settings.push_back(Peer_step::stall(60s));
  std::vector<Peer_step> after_a_poll = up_to_the_hosts();
  for (const Peer_step& step : {Peer_step::write(ok("Search started")), Peer_step::read_bytes(4),
                                Peer_step::write(plx_test::record_frame(evo::Search_progress(5, 1, 4))),
                                Peer_step::read_bytes(4), Peer_step::stall(60s)})
    after_a_poll.push_back(step);
  const std::vector<Case> cases = {
      {"at the TLS handshake", {Peer_step::stall(60s)}, false, "waiting for the handshake"},
      {"after the settings", after_settings, true, "waiting for the answer to the host list"},
      {"after one poll", after_a_poll, true, "waiting for the progress"},
  };
  // The resolver's own thread starts at the first resolution and stays: it is no search's.
  net::Probe_timings once;
  once.retry = 10ms;
  net::probeSearchServer("127.0.0.1", closed_port(), trust_, once);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    log_.str("");
    Scripted_peer peer(c.script, c.tls ? &pki.server : nullptr);
    const int threads_before = thread_count();
    {
      auto search = client();
      search->start({{"127.0.0.1", peer.port()}}, 1, false, 0, 1);
      ASSERT_TRUE(eventually([&] {
        const net::Server_status s = status(*search);
        return s.phase == net::Server_phase::lost && s.reason == net::cause::timed_out;
      })) << log_.str();
      EXPECT_NE(log_.str().find(std::string("Timed out after 0.5 s ") + c.awaited), std::string::npos) << log_.str();
      EXPECT_EQ(search->collect_progress().cpu_cores, 0);
      EXPECT_TRUE(search->is_waiting_for_servers());
      // It keeps trying the server, which is still there, and is lost again each time.
      EXPECT_TRUE(eventually([&] { return peer.accepted() >= 2; })) << log_.str();
      search->stop();
      EXPECT_TRUE(eventually([&] { return !search->is_running() && !search->is_connected(); }, 5s)) << log_.str();
    }
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; })) << thread_count() << " threads";
  }
}

// With deadlines far away, a stop still ends the exchange with a silent server after the grace.
TEST_F(ServerLoss, AStopDoesNotWaitForASilentServer) {
  std::vector<Peer_step> script = up_to_the_hosts();
  script.push_back(Peer_step::write(ok("Search started")));
  script.push_back(Peer_step::read_bytes(4));
  script.push_back(Peer_step::stall(60s));
  Scripted_peer peer(script, &plx_test::test_pki().server);
  net::Connection_timings slow = quick();
  slow.handshake = slow.reply = slow.progress = 60s;
  auto search = client(slow);
  search->start({{"127.0.0.1", peer.port()}}, 1, false, 0, 1);
  ASSERT_TRUE(eventually([&] { return status(*search).phase == net::Server_phase::running; })) << log_.str();
  ASSERT_TRUE(eventually([&] { return peer.read_times().at(0).size() >= 4; }));  // the first 401 is in
  const auto stopped = Clock::now();
  search->stop();
  ASSERT_TRUE(eventually([&] { return !search->is_running(); }, 20s)) << log_.str();
  EXPECT_LT(Clock::now() - stopped, 10s);
  EXPECT_EQ(status(*search).phase, net::Server_phase::ended);
}

// Our server killed during a search and started again on the same port: the search is lost,
// then goes on there by itself, its progress carried over and its fronts given to the new one.
TEST_F(ServerLoss, ASearchGoesOnWhenItsServerComesBack) {
  auto first = std::make_unique<Server_process>(PLX_SERVER_PATH);
  const std::uint16_t port = first->port();
  net::Connection_timings timings = quick();
  timings.handshake = timings.reply = timings.progress = 10s;
  auto search = client(timings);
  search->start({{"127.0.0.1", port}}, 1, false, 0, 1);
  ASSERT_TRUE(eventually([&] {
    const evo::Search_progress p = search->collect_progress();
    return p.evaluations > 0 && !p.tracker.validation_front().empty();
  }, 30s)) << log_.str();
  first->stop(SIGKILL);
  ASSERT_TRUE(eventually([&] { return status(*search).phase == net::Server_phase::lost; })) << log_.str();
  const std::int64_t before = search->collect_progress().evaluations;
  EXPECT_EQ(search->collect_progress().cpu_cores, 0);
  EXPECT_EQ(status(*search).host, "127.0.0.1");
  EXPECT_EQ(status(*search).port, port);
  EXPECT_TRUE(search->is_running());

  plx_test::Pem_directory files;
  const auto& pki = plx_test::test_pki();
  Server_process second(PLX_SERVER_PATH,
                        {"--listen", "127.0.0.1:" + std::to_string(port), "--cert",
                         files.write("server.pem", pki.server.certificate), "--key",
                         files.write("server.key", pki.server.private_key), "--workers", "1", "--allow-any-client"},
                        true);
  ASSERT_TRUE(second.wait_for_output("Listening on", 20s)) << second.output();
  ASSERT_TRUE(eventually([&] {
    const net::Server_status s = status(*search);
    return s.phase == net::Server_phase::running && s.runs == 2;
  }, 30s)) << log_.str();
  EXPECT_TRUE(eventually([&] { return search->collect_progress().evaluations > before; }, 30s));
  EXPECT_TRUE(second.wait_for_output("Seed 0 queued", 20s)) << second.output();
  EXPECT_NE(log_.str().find("Search resumed on 127.0.0.1:" + std::to_string(port)), std::string::npos);
  search->stop();
  EXPECT_TRUE(eventually([&] { return !search->is_running(); }));
}

// A full server sends the search on to the next of its group; when all are full, the client
// says so and keeps asking.
TEST_F(ServerLoss, AFullServerSendsTheSearchToTheNextOne) {
  const auto& pki = plx_test::test_pki();
  const std::string busy = plx_test::record_frame(net::Error_code(true, "Server busy: 1 of 1 searches running"));
  const std::vector<Peer_step> full = {Peer_step::read_bytes(4),
                                       Peer_step::write(plx_test::command_frame(net::search_server_answer)),
                                       Peer_step::read_frame(true), Peer_step::write(busy), Peer_step::await_close()};
  Scripted_peer first(full, &pki.server);
  {
    Server_process second(PLX_SERVER_PATH);
    auto search = client();
    // The last host of a group is tried first.
    search->start({{"127.0.0.1", second.port()}, {"127.0.0.1", first.port()}}, 1, false, 0, 2);
    ASSERT_TRUE(second.wait_for_output("Hosts received", 20s)) << log_.str();
    ASSERT_TRUE(eventually([&] {
      const net::Server_status s = status(*search);
      return s.phase == net::Server_phase::running && s.port == second.port();
    })) << log_.str();
    EXPECT_TRUE(eventually([&] { return search->collect_progress().evaluations > 0; }, 30s));
    EXPECT_NE(log_.str().find("Error at server: Server busy: 1 of 1 searches running"), std::string::npos);
    EXPECT_EQ(first.accepted(), 1);
    search->stop();
    EXPECT_TRUE(eventually([&] { return !search->is_running(); }));
  }
  Scripted_peer other(full, &pki.server);
  auto search = client();
  search->start({{"127.0.0.1", other.port()}, {"127.0.0.1", first.port()}}, 1, false, 0, 2);
  ASSERT_TRUE(eventually([&] { return status(*search).phase == net::Server_phase::busy; })) << log_.str();
  EXPECT_EQ(status(*search).reason, "Server busy: 1 of 1 searches running");
  EXPECT_TRUE(search->is_waiting_for_servers());
  EXPECT_TRUE(eventually([&] { return other.accepted() >= 2 && first.accepted() >= 3; }));
  search->stop();
  EXPECT_TRUE(eventually([&] { return !search->is_running(); }));
}

// The probe names why a server is not usable, and shows the certificate it would not trust.
TEST_F(ServerLoss, TheProbeNamesTheCause) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer self_signed({Peer_step::await_close()}, &pki.self_signed);
  Scripted_peer wrong_name({Peer_step::await_close()}, &pki.wrong_name);
  Scripted_peer other_ca({Peer_step::await_close()}, &pki.other_ca_server);
  Scripted_peer silent({Peer_step::stall(60s)});
  net::Probe_timings timings;
  timings.handshake = 500ms;
  timings.retry = 100ms;
  struct Case {
    const char* what;
    std::uint16_t port;
    const char* cause;
    const plx_test::Pem_identity* shown;
  };
  const std::vector<Case> cases = {
      {"self-signed", self_signed.port(), net::cause::untrusted, &pki.self_signed},
      {"unknown authority", other_ca.port(), net::cause::untrusted, &pki.other_ca_server},
      {"wrong name", wrong_name.port(), net::cause::wrong_name, &pki.wrong_name},
      {"nobody listening", closed_port(), net::cause::refused, nullptr},
      {"silent", silent.port(), net::cause::timed_out, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const net::Probe_result result = net::probeSearchServer("127.0.0.1", c.port, trust_, timings);
    EXPECT_FALSE(result.online);
    EXPECT_EQ(result.cause, c.cause);
    ASSERT_EQ(result.certificate.has_value(), c.shown != nullptr);
    if (!c.shown) continue;
    EXPECT_EQ(result.certificate->fingerprint, net::fingerprint_text(c.shown->sha256));
    EXPECT_FALSE(result.certificate->subject.empty());
    EXPECT_EQ(result.certificate->not_after.size(), std::string("2024-01-01 00:00:00 UTC").size());
  }
  // Trusted by its fingerprint, the self-signed server answers.
  Scripted_peer answering({Peer_step::read_bytes(4), Peer_step::write(plx_test::command_frame(net::search_server_answer)),
                           Peer_step::await_close()},
                          &pki.self_signed);
  const net::Peer_trust pinned{"", {net::fingerprint_text(pki.self_signed.sha256)}};
  const net::Probe_result result = net::probeSearchServer("127.0.0.1", answering.port(), pinned, timings);
  EXPECT_TRUE(result.online);
  EXPECT_TRUE(result.cause.empty());
  // It took its leave with 101 after the hello, and sent no settings.
  ASSERT_TRUE(answering.wait_finished(1, 10s));
  EXPECT_EQ(answering.received().at(0).substr(4), plx_test::command_frame(net::command::close));
}

// A server that accepts only clients with a certificate from its authority: this client has
// none, and the server's refusal is named as such (under TLS 1.3 it comes after the client's
// handshake, on the first read).
TEST_F(ServerLoss, AServerRefusingTheClientsCertificateIsNamed) {
  namespace ssl = boost::asio::ssl;
  const auto& pki = plx_test::test_pki();
  boost::asio::io_context io;
  ssl::context context(ssl::context::tls_server);
  context.use_certificate_chain(boost::asio::buffer(pki.server.certificate));
  context.use_private_key(boost::asio::buffer(pki.server.private_key), ssl::context::pem);
  context.add_certificate_authority(boost::asio::buffer(pki.ca.certificate));
  context.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::thread server([&] {
    ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
    boost::system::error_code error;
    acceptor.accept(stream.next_layer(), error);
    if (!error) stream.handshake(ssl::stream_base::server, error);
  });
  net::Probe_timings timings;
  timings.handshake = 5s;
  timings.retry = 100ms;
  const net::Probe_result result = net::probeSearchServer("127.0.0.1", port, trust_, timings);
  server.join();
  EXPECT_FALSE(result.online);
  EXPECT_EQ(result.cause, net::cause::client_refused);
  EXPECT_FALSE(result.certificate);
}

// The probe's good exchange ends in our server's log as a normal close.
TEST_F(ServerLoss, TheProbeClosesNormally) {
  Server_process server(PLX_SERVER_PATH);
  EXPECT_TRUE(net::probeSearchServer("127.0.0.1", server.port(), trust_).online);
  ASSERT_TRUE(server.wait_for_output("Connection closed", 10s)) << server.output();
  EXPECT_NE(server.output().find("Close"), std::string::npos) << server.output();
  EXPECT_EQ(server.output().find("Error"), std::string::npos) << server.output();
}

}  // namespace server_loss_test
