/*
 * Runs net::Client against real server processes and scripted TLS peers, from taking over settings
 * to dealing out hosts, merging progress, seeding, pausing, restarting and losing a server. The
 * fixture writes a test CA to disk and builds clients that trust it. A test then starts a search
 * and watches it through collect_progress(), the shared log or the text the server prints. Results
 * arrive from other threads, so the tests poll with eventually or wait_for_output. A start leaves
 * the client without settings, so a second start needs a new set_original_settings call first.
 */
#include "net/client.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "math/parse/parse.hpp"
#include "net/protocol.hpp"
#include "support/eventually.hpp"
#include "support/protocol_frames.hpp"
#include "support/scripted_peer.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"
#include "utility/system_info.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <thread>

namespace client_test {

using plx_test::Peer_step;
using plx_test::Scripted_peer;
using plx_test::Server_process;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using plx_test::eventually;

// Builds a new object on each call, because set_original_settings empties the pointer it is given
// and takes the object over.
std::shared_ptr<evo::Original_settings> default_settings() {
  return std::make_shared<evo::Original_settings>(evo::Original_settings::create_default(98, 3, false));
}

// Matches the way a server prints a host in its "Hosts received" line, so expected lines can be
// put together from the ports in use.
std::string host_line(const Server_process& s) { return "127.0.0.1:" + std::to_string(s.port()); }

// The sorted metrics of a front, for comparing two trackers' fronts.
template <class Front>
std::vector<std::vector<double>> metrics_of(const Front& front) {
  // Sorting makes the result independent of the order in which a front holds its items. Two empty
  // fronts compare equal, so a caller that needs solutions has to check for them separately.
  std::vector<std::vector<double>> out;
  for (const auto& item : front) out.emplace_back(item.metrics.begin(), item.metrics.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A client made in a test body is destroyed before the fixture's members, so log_ and the CA file
// outlive it. log_ gathers what the clients write and serves as the failure text of several
// assertions.
class SearchClient : public ::testing::Test {
 protected:
  SearchClient() {
    ca_file_ = files_.write("ca.pem", plx_test::test_pki().ca.certificate);
    // The empty second member means that no certificate is pinned: a server is accepted through
    // the CA alone.
    trust_ = net::Peer_trust{ca_file_, {}};
    // Fixes the local search at one worker, which the test of the combined search relies on when
    // it waits for an exact number of cores. The destructor sets 0 again so that the next test
    // does not inherit the 1.
    hv::set_worker_thread_override(1);
  }
  ~SearchClient() override { hv::set_worker_thread_override(0); }

  // The default argument is evaluated anew for each call, so two clients never share one settings
  // object by accident.
  std::unique_ptr<net::Client> client(std::shared_ptr<evo::Original_settings> settings = default_settings()) {
    auto c = std::make_unique<net::Client>(log_, trust_);
    // This empties the by-value parameter, not the pointer of whoever called client().
    c->set_original_settings(settings);
    return c;
  }

  plx_test::Pem_directory files_;
  std::string ca_file_;
  net::Peer_trust trust_;
  std::ostringstream log_;
};

// The two relations fail for different reasons: "y = x" is an equality without a function, while
// "y + f(x)" has a function but no equality. A refusal must leave the client without settings and
// the caller's pointer as it was.
TEST_F(SearchClient, RefusesRelationsWithoutAnEquationOrAFunction) {
  struct Case {
    const char* relation;
    const char* message;
  };
  for (const Case c : {Case{"y = x", "The search relation must contain at least one function"},
                       Case{"y + f(x)", "The search relation must be a valid equality, such as y = f(x)."}}) {
    auto settings = default_settings();
    math::Expression relation;
    math::parse_expression(c.relation, settings->context, relation);
    settings->search_relation = relation;
    net::Client client(log_, trust_);
    try {
      client.set_original_settings(settings);
      // Reached when nothing was thrown. It records the failure and lets the loop go on to the
      // next relation.
      ADD_FAILURE() << c.relation << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(client.original_settings);
    EXPECT_TRUE(settings);  // still the caller's
  }
  // Without settings nothing starts and nobody is contacted.
  Scripted_peer peer({Peer_step::await_close()}, &plx_test::test_pki().server);
  net::Client client(log_, trust_);
  try {
    // The port is a real listening peer, so a connection made in spite of the exception would show
    // up in its accepted() count.
    client.start({{"127.0.0.1", peer.port()}}, 1, true, 0, 1);
    ADD_FAILURE() << "started without settings";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot start search: no original_settings set in net::Client");
  }
  // That nothing happens cannot be polled for, so the test gives a stray connection 200 ms to
  // arrive before it counts.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(peer.accepted(), 0);
  EXPECT_FALSE(client.local_search);
  EXPECT_FALSE(client.is_running());
  // And a client that never started returns from the waits at once.
  const auto before = Clock::now();
  client.pause_and_wait();
  client.resume_and_wait();
  EXPECT_LT(Clock::now() - before, 100ms);
}

// The address is noted before the call because settings is empty afterwards. Finding the same
// address in the client shows that the object itself changed hands and was not copied.
TEST_F(SearchClient, TakesTheSettingsOver) {
  auto settings = default_settings();
  const evo::Original_settings* object = settings.get();
  net::Client client(log_, trust_);
  client.set_original_settings(settings);
  EXPECT_FALSE(settings);
  EXPECT_EQ(client.original_settings.get(), object);
}

// Four real servers are reused through three rounds. In each round the client contacts the last
// host of each group and passes that host the rest of its group.
TEST_F(SearchClient, DealsTheHostsIntoGroups) {
  std::vector<std::unique_ptr<Server_process>> servers;
  for (int i = 0; i < 4; ++i) servers.push_back(std::make_unique<Server_process>(PLX_SERVER_PATH));
  const net::Host_list hosts = {{"127.0.0.1", servers[0]->port()},
                                {"127.0.0.1", servers[1]->port()},
                                {"127.0.0.1", servers[2]->port()},
                                {"127.0.0.1", servers[3]->port()}};
  const auto& A = *servers[0];
  const auto& B = *servers[1];
  const auto& C = *servers[2];
  const auto& D = *servers[3];
  // One contacted server and the text that must follow "Hosts received: " in its output.
  struct Expected {
    const Server_process* server;
    std::string line;
  };
  // The last three fields are the number of connections, the participant number left over after
  // the hosts were dealt, and the servers that must not have been contacted.
  struct Case {
    int groups;
    net::Host_list hosts;
    std::vector<Expected> contacted;
    std::size_t connections;
    std::int32_t next_participant;
    std::vector<const Server_process*> untouched;
  };
  // Hosts are dealt in turn. With two groups, A and C form the first and B and D the second, so C
  // is contacted with [A] and D with [B]. Numbers run on through the groups: the first takes 1 and
  // 2, so D's group begins at 3 and 5 is left over. With five groups but two hosts, just two
  // connections are made, and 3 is left over. The case with untouched servers comes first, before
  // any round has contacted A, B or C.
  const std::vector<Case> cases = {
      {1, hosts, {{&D, "[" + host_line(A) + ", " + host_line(B) + ", " + host_line(C) + "], participant 1 of 5"}}, 1, 5,
       {&A, &B, &C}},
      {2, hosts, {{&C, "[" + host_line(A) + "], participant 1 of 5"}, {&D, "[" + host_line(B) + "], participant 3 of 5"}},
       2, 5, {}},
      {5, {hosts[0], hosts[1]}, {{&A, "[], participant 1 of 5"}, {&B, "[], participant 2 of 5"}}, 2, 3, {}},
  };
  for (const Case& c : cases) {
    auto search = client();
    search->start(c.hosts, c.groups, false, 0, 5);
    EXPECT_EQ(search->connection_count(), c.connections) << c.groups;
    EXPECT_EQ(search->next_participant, c.next_participant) << c.groups;
    EXPECT_FALSE(search->original_settings);
    EXPECT_FALSE(search->local_search);
    // D is contacted in two rounds, but with different lines ([A, B, C] as participant 1, then [B]
    // as participant 3), so its line from the first round cannot satisfy the wait in the second.
    for (const Expected& e : c.contacted)
      EXPECT_TRUE(e.server->wait_for_output("Hosts received: " + e.line, 20s)) << c.groups << "\n" << e.server->output();
    // Checked after the contacted servers have printed their hosts, so the client has had time to
    // reach the others as well.
    for (const Server_process* s : c.untouched) EXPECT_EQ(s->output().find("Connection from"), std::string::npos);
    search->stop_now();
    search.reset();
    // Every contacted server has let its search go before the next round starts others.
    for (const Expected& e : c.contacted) {
      // Compares totals because a server may have served an earlier round: D is contacted twice,
      // so a single "Connection closed" would say nothing about its second search. Searching on
      // from at + 1 steps past the match just counted.
      EXPECT_TRUE(eventually([&] {
        const std::string out = e.server->output();
        std::size_t count = 0;
        for (std::size_t at = out.find("Connection closed"); at != std::string::npos; at = out.find("Connection closed", at + 1))
          ++count;
        std::size_t started = 0;
        for (std::size_t at = out.find("Connection from"); at != std::string::npos; at = out.find("Connection from", at + 1))
          ++started;
        return count == started;
      }));
    }
  }
}

TEST_F(SearchClient, CombinesTheLocalSearchWithAServer) {
  Server_process server(PLX_SERVER_PATH);
  auto search = client();
  // The local search takes index 0 and the single server takes 1, which leaves 2 as the next
  // participant.
  search->start({{"127.0.0.1", server.port()}}, 1, true, 0, 2);
  ASSERT_TRUE(search->local_search);
  EXPECT_EQ(search->local_index, 0);
  EXPECT_EQ(search->next_participant, 2);
  // The local search has one worker, so a total of 2 shows that the server's progress has been
  // received and added.
  ASSERT_TRUE(eventually([&] { return search->collect_progress().cpu_cores == 2; }, 20s)) << log_.str();

  search->pause_and_wait();
  EXPECT_TRUE(search->is_paused());
  EXPECT_TRUE(server.wait_for_output("Pause", 5s));
  // Once nothing moves any more, the combination is the sum and the merge of its parts.
  std::int64_t last = -1;
  // Takes at least two passes, since last starts at -1. If the first pass reads 500 twice, it
  // stores 500 and returns false; the second returns true if it reads 500 twice again. A reply
  // that arrives between passes changes the number and starts the count over.
  ASSERT_TRUE(eventually([&] {
    const std::int64_t now = search->collect_progress().evaluations;
    std::this_thread::sleep_for(600ms);
    const bool still = now == search->collect_progress().evaluations && now == last;
    last = now;
    return still;
  }, 30s));
  // A late poll reply can land between the three reads on a loaded machine, so they are read
  // again until all three come from one moment; a combination that is not the sum and the merge
  // of its parts never agrees and fails here.
  using Metrics = std::vector<std::vector<double>>;
  // The defaulted comparison covers the three fronts together, so read_all needs one test for
  // them.
  struct Fronts {
    Metrics validation, training, filter;
    bool operator==(const Fronts&) const = default;
  };
  // Declared outside the lambda so that the values of the last attempt are still there for the
  // checks after the wait.
  std::int64_t local_evaluations = 0, remote_evaluations = 0, combined_evaluations = 0;
  std::int64_t local_generations = 0, remote_generations = 0, combined_generations = 0;
  Fronts combined_fronts, merged_fronts;
  // Evaluations add up while generations take the larger value: 100 and 50 evaluations at
  // generations 10 and 7 combine to 150 evaluations at generation 10. The fronts must equal those
  // of a tracker into which both parts were merged by hand.
  const auto read_all = [&] {
    const evo::Search_progress combined = search->collect_progress();
    const evo::Search_progress local = search->local_search->snapshot();
    const evo::Search_progress remote = search->connection_progress(0);
    evo::Safe_solution_tracker by_hand;
    by_hand.merge(local.tracker);
    by_hand.merge(remote.tracker);
    local_evaluations = local.evaluations;
    remote_evaluations = remote.evaluations;
    combined_evaluations = combined.evaluations;
    local_generations = local.generations;
    remote_generations = remote.generations;
    combined_generations = combined.generations;
    combined_fronts = {metrics_of(combined.tracker.validation_front()), metrics_of(combined.tracker.training_front()),
                       metrics_of(combined.tracker.filter_front())};
    merged_fronts = {metrics_of(by_hand.validation_front()), metrics_of(by_hand.training_front()),
                     metrics_of(by_hand.filter_front())};
    return combined_evaluations == local_evaluations + remote_evaluations &&
           combined_generations == std::max(local_generations, remote_generations) && combined_fronts == merged_fronts;
  };
  // Uses EXPECT so that, after a timeout, the comparisons below still run and show which part
  // disagrees.
  EXPECT_TRUE(eventually(read_all, 30s));
  EXPECT_GT(local_evaluations, 0);
  EXPECT_GT(remote_evaluations, 0);
  EXPECT_EQ(combined_evaluations, local_evaluations + remote_evaluations);
  EXPECT_EQ(combined_generations, std::max(local_generations, remote_generations));
  EXPECT_EQ(combined_fronts.validation, merged_fronts.validation);
  EXPECT_EQ(combined_fronts.training, merged_fronts.training);
  EXPECT_EQ(combined_fronts.filter, merged_fronts.filter);
  // Without this, fronts that are empty on both sides would pass the comparison.
  EXPECT_FALSE(merged_fronts.validation.empty());
  EXPECT_TRUE(search->get_progress().time.is_not_a_date_time());
  search->stop_now();
  EXPECT_TRUE(eventually([&] { return !search->is_running(); }));
}

// Takes one remote search through its whole life without a local one, checking after each step
// both the client's state and the line the server prints.
TEST_F(SearchClient, RunsEndToEndOnAServer) {
  Server_process server(PLX_SERVER_PATH);
  auto search = client();
  search->start({{"127.0.0.1", server.port()}}, 1, false, 0, 1);
  EXPECT_TRUE(search->is_running());
  ASSERT_TRUE(eventually([&] { return !search->collect_progress().tracker.validation_front().empty(); }, 5s))
      << log_.str();
  EXPECT_TRUE(search->is_connected());

  search->pause_and_wait();
  EXPECT_TRUE(search->is_paused());
  EXPECT_TRUE(server.wait_for_output("Pause", 5s)) << server.output();
  search->resume_and_wait();
  EXPECT_FALSE(search->is_paused());
  EXPECT_TRUE(server.wait_for_output("Resume", 5s)) << server.output();
  // The baseline is read after the resume, and the count has to climb past it for the search to be
  // seen running again.
  const std::int64_t resumed = search->collect_progress().evaluations;
  EXPECT_TRUE(eventually([&] { return search->collect_progress().evaluations > resumed; }, 10s));

  search->stop();
  EXPECT_TRUE(server.wait_for_output("Close", 5s)) << server.output();
  EXPECT_TRUE(eventually([&] { return !search->is_running(); }, 5s));
  EXPECT_FALSE(search->is_connected());
}

TEST_F(SearchClient, SeedsGoToTheServersAndTheLocalSearch) {
  Server_process server(PLX_SERVER_PATH);
  auto search = client();
  search->start({{"127.0.0.1", server.port()}}, 1, true, 0, 2);
  ASSERT_TRUE(server.wait_for_output("Search started", 20s));
  // The return value tells whether the text was accepted: "x*2 + 1" reaches the server with its
  // number 7, while "((" does not parse and gives false.
  EXPECT_TRUE(search->queue_seed("x*2 + 1", 7));
  EXPECT_TRUE(server.wait_for_output("Seed 7 queued: x*2 + 1", 5s)) << server.output();
  EXPECT_FALSE(search->queue_seed("((", 8));
  search->stop_now();
}

// The interface queues a search's first seeds right after its start, before the I/O thread
// has begun the connection; they are sent all the same.
TEST_F(SearchClient, SeedsQueuedRightAfterTheStartAreSent) {
  Server_process server(PLX_SERVER_PATH);
  auto search = client();
  // A posted handler that waits on this promise occupies the I/O thread, so start and queue_seed
  // both run before the connection can begin. The handler holds its own copy of the shared_future.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  boost::asio::post(*hv::global_io_service(), [released] { released.wait(); });
  search->start({{"127.0.0.1", server.port()}}, 1, false, 0, 1);
  search->queue_seed("x*3 + 1", 5);
  // Has to come before the wait below: until the handler returns, the I/O thread cannot connect
  // and the seed cannot arrive.
  release.set_value();
  EXPECT_TRUE(server.wait_for_output("Seed 5 queued: x*3 + 1", 20s)) << server.output();
  search->stop_now();
}

TEST_F(SearchClient, ASecondStartLetsTheFirstServerGo) {
  Server_process first(PLX_SERVER_PATH);
  Server_process second(PLX_SERVER_PATH);
  auto search = client(default_settings());
  search->start({{"127.0.0.1", first.port()}}, 1, false, 0, 1);
  ASSERT_TRUE(first.wait_for_output("Search started", 20s));
  std::shared_ptr<evo::Original_settings> again = default_settings();
  // The first start used up the settings, and a start without them throws.
  search->set_original_settings(again);
  search->start({{"127.0.0.1", second.port()}}, 1, false, 0, 1);
  // The test calls neither stop nor stop_now in between, so it is the second start that makes the
  // client drop the first server.
  EXPECT_TRUE(first.wait_for_output("Connection closed", 2s)) << first.output();
  EXPECT_TRUE(second.wait_for_output("Search started", 20s));
  EXPECT_EQ(search->connection_count(), 1u);
  search->stop_now();
}

// A scripted peer plays a server that accepts a search, reports progress once and then goes away.
// What it had counted must stay in the client's progress, while its cores must drop out.
TEST_F(SearchClient, ALostServerKeepsItsCountsButNotItsCores) {
  const auto& pki = plx_test::test_pki();
  // The three numbers are evaluations, generations and cores, as the checks at the end show.
  evo::Search_progress reply(42, 6, 3);
  {
    // A front from a short local search, so that the record carries solutions.
    auto session = std::make_shared<evo::Search_session>();
    session->configure(default_settings(), 1);
    session->restart(true, 0, 0);
    ASSERT_TRUE(eventually([&] { return !session->snapshot().tracker.validation_front().empty(); }, 20s));
    session->request_stop();
    reply.tracker = session->snapshot().tracker;
  }
  const std::string ok = plx_test::record_frame(net::Error_code(false, "ok"));
  // The peer reads a 4-byte command and answers with the server's word, acknowledges two larger
  // frames with "ok", then answers one more command with the prepared progress. The 300 ms stall
  // leaves the client time to show the 3 cores before the close takes them away.
  Scripted_peer peer({Peer_step::read_bytes(4), Peer_step::write(plx_test::command_frame(net::search_server_answer)),
                      Peer_step::read_frame(true), Peer_step::write(ok), Peer_step::read_frame(true),
                      Peer_step::write(ok), Peer_step::read_bytes(4), Peer_step::write(plx_test::record_frame(reply)),
                      Peer_step::stall(300ms), Peer_step::close()},
                     &pki.server);
  auto search = client();
  search->start({{"127.0.0.1", peer.port()}}, 1, false, 0, 1);
  // Must be seen before the loss is awaited; it proves that the reply was taken in while the
  // server still counted.
  ASSERT_TRUE(eventually([&] { return search->collect_progress().cpu_cores == 3; })) << log_.str();
  ASSERT_TRUE(eventually([&] { return !search->is_connected(); }));
  const evo::Search_progress after = search->collect_progress();
  EXPECT_EQ(after.evaluations, 42);
  EXPECT_EQ(after.generations, 6);
  EXPECT_EQ(after.cpu_cores, 0);
  EXPECT_EQ(metrics_of(after.tracker.validation_front()), metrics_of(reply.tracker.validation_front()));
  search->stop_now();
}

}  // namespace client_test
