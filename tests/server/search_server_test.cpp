// plexadyne-server as a real process on 127.0.0.1, spoken to through net::Connection.

#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "net/test_connection.hpp"
#include "server/protocol_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/archive_io.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

namespace search_server_test {

using plx_test::hosts_text;
using plx_test::Server_process;
using plx_test::settings_text;
using plx_test::Test_connection;
using Kind = plx_test::Connection_event::Kind;
using namespace std::chrono_literals;

// Builds the payload of a seed command: the expression's text and a tag. The server prints the tag
// with the expression when it queues the seed, as in "Seed 7 queued: x*2 + 1".
std::string seed_text(const std::string& seed, std::uint64_t tag) {
  std::ostringstream out;
  net::save_seed(out, seed, tag);
  return out.str();
}

using plx_test::eventually;

// Gives each test its own CA file and a client context that trusts it and presents no identity.
// The members are destroyed in reverse order, so the context goes before the folder that holds its
// file.
class SearchServer : public ::testing::Test {
 protected:
  SearchServer() {
    ca_file_ = files_.write("ca.pem", plx_test::test_pki().ca.certificate);
    tls_ = std::make_unique<net::Client_tls_context>(net::Peer_trust{ca_file_, {}});
  }

  // A connection that has passed the hello exchange.
  std::shared_ptr<Test_connection> greeted(std::uint16_t port) {
    auto c = Test_connection::create(*tls_);
    // EXPECT and not ASSERT, since a function that returns a value cannot use gtest's ASSERT
    // macros; a failure here is recorded, but the calling test goes on.
    EXPECT_TRUE(c->open(port)) << c->log_text();
    c->send_command(net::search_client_hello);
    // A send reports its own done event. It is taken first, so that the event after
    // receive_command is the server's answer.
    EXPECT_EQ(c->next()->kind, Kind::done);
    c->receive_command();
    const auto answer = c->next();
    EXPECT_TRUE(answer && answer->kind == Kind::command && answer->word == net::search_server_answer);
    return c;
  }

  plx_test::Pem_directory files_;
  std::string ca_file_;
  std::unique_ptr<net::Client_tls_context> tls_;
};

// Compares the server's thread count at rest, during a search and after the connection has closed.
// The resting count is taken only after one warm-up search, or the pools that stay would look like
// threads left behind.
TEST_F(SearchServer, RunsASearchPerConnectionAndReleasesItsThreads) {
  Server_process server(PLX_SERVER_PATH);
  EXPECT_TRUE(server.wait_for_output("Certificate SHA-256 fingerprint: " +
                                         net::fingerprint_text(plx_test::test_pki().server.sha256),
                                     10s))
      << server.output();
  // A first search starts the process-wide pools the engine uses; what stays after it is the
  // server at rest.
  const std::string hosts = hosts_text({{"alpha", 8443}, {"10.0.0.2", 443}}, 1, 3);
  {
    // The block ends this connection before the threads are counted. Index 1 and count 3 in the
    // hosts text are what the server later prints as "participant 1 of 3".
    auto warm = greeted(server.port());
    EXPECT_EQ(warm->request(net::command::settings, &settings_text()), net::Error_code(false, "Settings received"));
    EXPECT_EQ(warm->request(net::command::hosts, &hosts), net::Error_code(false, "Search started"));
    warm->send_command(net::command::close);
    EXPECT_EQ(warm->next()->kind, Kind::done);
  }
  int idle_threads = -1;
  // At rest means two counts 300 ms apart that agree. Each try overwrites idle_threads, so the
  // value kept is that of the try that succeeded.
  EXPECT_TRUE(eventually([&] {
    const int now = server.thread_count();
    std::this_thread::sleep_for(300ms);
    const bool stable = now == server.thread_count();
    idle_threads = now;
    return stable;
  }));
  auto c = greeted(server.port());

  // Before any search the progress is all zeros.
  auto before = c->poll();
  // The poll comes before any settings are sent, so a greeted connection must already answer
  // progress requests.
  ASSERT_TRUE(before);
  EXPECT_EQ(before->evaluations, 0);
  EXPECT_EQ(before->cpu_cores, 0);

  EXPECT_EQ(c->request(net::command::settings, &settings_text()), net::Error_code(false, "Settings received"));
  EXPECT_EQ(c->request(net::command::hosts, &hosts), net::Error_code(false, "Search started"));
  EXPECT_TRUE(server.wait_for_output("Hosts received: [alpha:8443, 10.0.0.2:443], participant 1 of 3", 5s))
      << server.output();
  EXPECT_GT(server.thread_count(), idle_threads);

  // Progress rises within 2 s.
  std::int64_t first = -1;
  // -1 marks that no sample has been taken. `first` keeps the first poll and `last` follows each
  // later one, so with polls of 500, 800 and 1200 the check is 1200 > 500.
  std::int64_t last = -1;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 2s) {
    auto p = c->poll();
    ASSERT_TRUE(p) << c->log_text();
    if (first < 0) first = p->evaluations;
    last = p->evaluations;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(last, first);
  EXPECT_GT(last, 0);

  c->send_command(net::command::close);
  EXPECT_EQ(c->next()->kind, Kind::done);
  // Threads end some time after the close, so the count is polled. It may also fall below the
  // resting count, hence <= and not ==.
  EXPECT_TRUE(eventually([&] { return server.thread_count() <= idle_threads; }))
      << server.thread_count() << " threads, " << idle_threads << " before the search";
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Takes one search through its whole life on a single connection, with seeds sent both before the
// settings and while it runs.
TEST_F(SearchServer, PauseResumeStopAndSeeds) {
  Server_process server(PLX_SERVER_PATH);
  auto c = greeted(server.port());
  const std::string unusable = seed_text("((", 3);
  // An unusable seed is answered with the error flag false: the refusal is an ordinary reply, and
  // the same connection goes on to start its search.
  EXPECT_EQ(c->request(net::command::seed, &unusable), net::Error_code(false, "Seed not usable"));
  EXPECT_EQ(c->request(net::command::settings, &settings_text()), net::Error_code(false, "Settings received"));
  const std::string hosts = hosts_text({}, 0, 1);
  EXPECT_EQ(c->request(net::command::hosts, &hosts), net::Error_code(false, "Search started"));
  const std::string usable = seed_text("x*2 + 1", 7);
  EXPECT_EQ(c->request(net::command::seed, &usable), net::Error_code(false, "Seed queued"));
  EXPECT_EQ(c->request(net::command::seed, &unusable), net::Error_code(false, "Seed not usable"));

  EXPECT_EQ(c->request(net::command::pause), net::Error_code(false, "Search paused"));
  // Paused: the counts come to rest.
  std::int64_t resting = -1;
  // Evaluations may still be counted after the pause is acknowledged, so two polls 200 ms apart
  // must agree. The second is kept as the mark that the resumed search has to pass.
  EXPECT_TRUE(eventually([&] {
    const std::int64_t a = c->poll()->evaluations;
    std::this_thread::sleep_for(200ms);
    const std::int64_t b = c->poll()->evaluations;
    resting = b;
    return a == b;
  }));
  EXPECT_EQ(c->poll()->cpu_cores, 0);
  EXPECT_EQ(c->request(net::command::resume), net::Error_code(false, "Search resumed"));
  // Strictly more than the resting count, as an equal one would also be seen if the search were
  // still paused.
  EXPECT_TRUE(eventually([&] { return c->poll()->evaluations > resting; }));
  EXPECT_EQ(c->request(net::command::stop), net::Error_code(false, "Search stopped"));
  EXPECT_TRUE(server.wait_for_output("Seed 7 queued: x*2 + 1", 1s)) << server.output();
}

// One good connection is left between its settings and its hosts while others misbehave. It starts
// its search only at the end, which shows that its state outlived their errors.
TEST_F(SearchServer, BadInputClosesOrRefusesWithoutHarmingOtherConnections) {
  Server_process server(PLX_SERVER_PATH);
  auto healthy = greeted(server.port());
  EXPECT_EQ(healthy->request(net::command::settings, &settings_text()), net::Error_code(false, "Settings received"));

  // A wrong hello: closed, nothing sent back.
  {
    auto c = Test_connection::create(*tls_);
    ASSERT_TRUE(c->open(server.port()));
    c->send_command(0x12345678);
    // Sending the wrong word still succeeds on this side; the server's refusal shows only at the
    // following read, as a disconnect.
    EXPECT_EQ(c->next()->kind, Kind::done);
    c->receive_command();
    const auto event = c->next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::disconnect);
    EXPECT_NE(c->log_text().find("Error reading command id: "), std::string::npos);
  }
  // Hosts before settings.
  {
    auto c = greeted(server.port());
    const std::string hosts = hosts_text({}, 1, 1);
    // The healthy connection has already sent settings, yet this one has none: settings belong to
    // the connection that sent them.
    EXPECT_EQ(c->request(net::command::hosts, &hosts), net::Error_code(true, "No settings received"));
  }
  // Settings that do not load, or whose relation reads a variable their context lacks.
  {
    auto c = greeted(server.port());
    // Starts with the signature of a Boost text archive, preceded by its length of 22, and goes on
    // with text that is no settings.
    const std::string garbage = "22 serialization::archive 18 nonsense";
    auto reply = c->request(net::command::settings, &garbage);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->error);
    // rfind from position 0 can match only at the very start, so this tests the prefix. The rest
    // of the message is left open.
    EXPECT_EQ(reply->message.rfind("Invalid settings: ", 0), 0u) << reply->message;

    evo::Original_settings settings = evo::Original_settings::create_default(98, 3, false);
    // The archive is written just as the good settings are, and only this index is changed, so the
    // refusal must come from checking the value. The message has to name the 40.
    settings.search_relation.args.at(0).op.x_index = 40;
    std::ostringstream out;
    hv::save_text_archive(out, settings);
    const std::string beyond = out.str();
    reply = c->request(net::command::settings, &beyond);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->error);
    EXPECT_EQ(reply->message.rfind("Invalid settings: ", 0), 0u) << reply->message;
    EXPECT_NE(reply->message.find("40"), std::string::npos) << reply->message;
  }
  // A block length of 4 GiB - 1: closed at once, nothing allocated.
  {
    auto c = greeted(server.port());
    c->send_command(net::command::settings);
    EXPECT_EQ(c->next()->kind, Kind::done);
    // A block is sent as its command word and then its length, both 32-bit words, so send_command
    // can also send a bare length with no data after it.
    c->send_command(0xFFFFFFFF);
    EXPECT_EQ(c->next()->kind, Kind::done);
    c->receive_command();
    const auto event = c->next(5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::disconnect);
  }
  // An unknown command: closed.
  {
    auto c = greeted(server.port());
    c->send_command(999);
    EXPECT_EQ(c->next()->kind, Kind::done);
    c->receive_command();
    const auto event = c->next(5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::disconnect);
  }
  // The first connection goes on.
  const std::string hosts = hosts_text({}, 0, 1);
  // Relies on the settings sent at the top of the test, before the other connections failed.
  EXPECT_EQ(healthy->request(net::command::hosts, &hosts), net::Error_code(false, "Search started"));
  EXPECT_TRUE(healthy->poll());
  EXPECT_TRUE(server.wait_for_output("Error reading buffer size: ", 1s)) << server.output();
  // A signal stops the running search and ends the server cleanly.
  EXPECT_EQ(server.stop(SIGINT), 0);
  EXPECT_NE(server.output().find("Stopped"), std::string::npos);
}

// Each case has one thing wrong: a missing certificate, a missing key, the two swapped, an address
// without a port, or no address at all. The files written here are good, so nothing else can cause
// the exit.
TEST(SearchServerStart, UnusableCertificateOrArgumentsEndWithStatusOne) {
  plx_test::Pem_directory files;
  const std::string key = files.write("server.key", plx_test::test_pki().server.private_key);
  const std::string cert = files.write("server.pem", plx_test::test_pki().server.certificate);
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "127.0.0.1:0", "--cert", files.path() + "/missing.pem", "--key", key},
      {"--listen", "127.0.0.1:0", "--cert", cert, "--key", files.path() + "/missing.key"},
      {"--listen", "127.0.0.1:0", "--cert", key, "--key", cert},
      {"--listen", "127.0.0.1", "--cert", cert, "--key", key},
      {"--cert", cert, "--key", key},
  };
  for (const auto& arguments : cases) {
    Server_process server(PLX_SERVER_PATH, arguments, true);
    // Index 3 exists in each case, as the shortest list has four entries; it only labels a
    // failure.
    EXPECT_EQ(server.wait_exit(20s), 1) << arguments.at(3);
    const std::string output = server.output();
    // The server must give up before it announces a port, and say why under its own name.
    EXPECT_EQ(output.find("Listening on"), std::string::npos) << output;
    EXPECT_NE(output.find("plexadyne-server: "), std::string::npos) << output;
  }
}

}  // namespace search_server_test
