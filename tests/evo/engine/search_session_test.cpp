// The local search session: configuration, the lifecycle of its threads, seeds, resets and
// snapshots. The islands' step only counts generations here, which is all the lifecycle needs.

#include "evo/engine/search_session.hpp"

#include "engine_support.hpp"
#include "evo/settings/settings.hpp"
#include "utility/system_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace search_session_test {

using evo::Search_session;
using plx_test::wait_for;

// Drives a session through configuring, seeding, starting, pausing, resetting and release, and
// looks at its public state after each step. The seams replace the hardware thread count and the
// starting of threads, so a test can pick the machine size, make one particular start fail, or
// hold the threads at a gate while it inspects them. Once threads run freely, their progress is
// awaited with wait_for rather than assumed. A stop request only asks the loops to end; joining is
// a separate step, and many checks lie between the two.
constexpr double inf_v = std::numeric_limits<double>::infinity();

// Holds every started thread before its body until released, so that a test can look at the
// thread objects before any generation runs.
struct Gate {
  std::mutex mutex;
  std::condition_variable condition;
  bool open = false;
  // The flag is set under the mutex, so a waiter cannot test it and then miss the notification.
  // The gate stays open afterwards, and threads arriving later pass straight through.
  void release() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      open = true;
    }
    condition.notify_all();
  }
  // Affects only threads that have yet to reach wait; those already past it run on.
  void close() {
    std::lock_guard<std::mutex> hold(mutex);
    open = false;
  }
  // The predicate covers both spurious wake-ups and a release that came before the wait.
  void wait() {
    std::unique_lock<std::mutex> hold(mutex);
    condition.wait(hold, [this] { return open; });
  }
};

// Builds the replaced parts of a session. Starts are counted from 1, so fail_at_call = 3 lets two
// threads start and makes the third throw; the default -1 matches no call. A null gate lets
// threads run at once.
Search_session::Seams seams_with(unsigned hardware, std::shared_ptr<Gate> gate = nullptr, int fail_at_call = -1) {
  Search_session::Seams seams;
  seams.hardware_threads = [hardware] { return hardware; };
  // Held by shared pointer because std::function copies its callable: all copies of start_thread
  // must go on with one count.
  auto calls = std::make_shared<std::atomic<int>>(0);
  seams.start_thread = [gate, fail_at_call, calls](std::function<void()> body) {
    if (++*calls == fail_at_call)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "injected");
    // The new thread owns its body and a share of the gate, so both outlive this call and the
    // test's own handle to the gate.
    return std::thread([gate, body = std::move(body)] {
      if (gate) gate->wait();
      body();
    });
  };
  return seams;
}

// Takes the thread's mutex, since the thread may be changing the flag at the same time.
bool thread_running(const evo::Evolve_thread<evo::Coevolution_system>& t) {
  std::lock_guard<std::mutex> hold(t.mutex);
  return t.running;
}

// One entry per island, in island order, so that two calls can be compared index by index.
std::vector<std::int64_t> generations(const Search_session& s) {
  std::vector<std::int64_t> out;
  for (const auto& island : s.islands) out.push_back(island.solutions.load_generation());
  return out;
}

class Session : public testing::Test {
 protected:
  // An override of 0 leaves the count to the hardware. It is cleared before and after each test
  // because it is not part of any session and would otherwise carry over into the next test.
  void SetUp() override { hv::set_worker_thread_override(0); }
  void TearDown() override { hv::set_worker_thread_override(0); }

  // A configured session of `islands` islands (0: the worker rule) on a machine of `hardware`
  // threads.
  std::unique_ptr<Search_session> configured(int islands, unsigned hardware = 4, std::shared_ptr<Gate> gate = nullptr,
                                             int fail_at_call = -1) {
    auto s = std::make_unique<Search_session>(seams_with(hardware, std::move(gate), fail_at_call));
    s->configure(plx_test::line_settings(), islands);
    return s;
  }
};

TEST_F(Session, island_count_follows_the_worker_rule) {
  struct Case {
    unsigned hardware;
    int override_count;
    int requested;
    std::size_t islands;
  };
  // Without a request the worker count decides: 64 threads are capped at 32, while the counts 0
  // and 301 fall back to 4. An override of 3 beats 8 hardware threads. A negative request acts
  // like 0, and a positive one wins over everything, even the override, as in the last row.
  const Case cases[] = {
      {8, 0, 0, 8}, {64, 0, 0, 32}, {0, 0, 0, 4}, {301, 0, 0, 4}, {8, 3, 0, 3}, {8, 0, -5, 8}, {8, 0, 6, 6}, {8, 3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hardware << " " << c.override_count << " " << c.requested);
    hv::set_worker_thread_override(c.override_count);
    const auto s = configured(c.requested, c.hardware);
    ASSERT_EQ(s->islands.size(), c.islands);
    ASSERT_NE(s->settings, nullptr);
    EXPECT_EQ(s->thread_count(), 0);
    // The index is each island's identity; the generators are later seeded from it.
    for (std::size_t i = 0; i < s->islands.size(); ++i) EXPECT_EQ(s->islands[i].island, i);
  }
}

TEST_F(Session, islands_are_copies_of_the_template) {
  const auto s = configured(3);
  for (const evo::Coevolution_system& island : s->islands) {
    SCOPED_TRACE(island.island);
    EXPECT_TRUE(island.solutions.members.empty());
    EXPECT_EQ(island.solutions.target_size, 64);
    EXPECT_EQ(island.solutions.generation, 0);
    EXPECT_EQ(island.solutions.mutation_rate, 0.015);
    EXPECT_EQ(island.solutions.crossover_probability, 0.7);
    // All islands point at the one tracker and the one queue inside the session, whereas their
    // predictor populations have neither.
    EXPECT_EQ(island.solutions.tracker, &s->tracker);
    EXPECT_EQ(island.solutions.migration_queue, &s->migration_queue);
    EXPECT_TRUE(island.predictors.members.empty());
    EXPECT_EQ(island.predictors.target_size, 8);
    EXPECT_EQ(island.predictors.generation, 0);
    EXPECT_EQ(island.predictors.mutation_rate, 0.1);
    EXPECT_EQ(island.predictors.crossover_probability, 0.5);
    EXPECT_EQ(island.predictors.tracker, nullptr);
    EXPECT_EQ(island.predictors.migration_queue, nullptr);
    EXPECT_TRUE(island.trainers.members.empty());
    EXPECT_EQ(island.trainers.capacity, 8);
  }
}

TEST_F(Session, configure_without_settings_changes_nothing) {
  const auto s = configured(2);
  const auto before = s->settings;
  // The null settings must be refused before any state is touched: the old settings object and the
  // two islands remain, not the three asked for.
  EXPECT_THROW(s->configure(nullptr, 3), std::invalid_argument);
  EXPECT_EQ(s->settings, before);
  EXPECT_EQ(s->islands.size(), 2u);
}

TEST_F(Session, a_new_session_refuses_seeds_and_reports_nothing) {
  Search_session s(seams_with(4));
  // With no settings and no islands, a text seed is refused with false, while a ready-made
  // individual is dropped without an error.
  EXPECT_FALSE(s.queue_seed("f = x", 0));
  s.seed_individual(evo::Individual<evo::Solution>{});
  EXPECT_EQ(s.migration_queue_copy().size(), 0u);
  const evo::Search_progress p = s.snapshot();
  EXPECT_EQ(p.evaluations, 0);
  EXPECT_EQ(p.generations, 0);
  EXPECT_EQ(p.cpu_cores, 0);
  EXPECT_FALSE(s.is_running());
  EXPECT_EQ(s.thread_count(), 0);
}

TEST_F(Session, each_seed_goes_to_the_tracker_and_four_times_per_island_to_the_queue) {
  const auto s = configured(6);
  ASSERT_TRUE(s->queue_seed("f = x", 7));
  EXPECT_EQ(s->migration_queue_copy().size(), 24u);
  // The seed and its term-refitted form, 2x + 1, which fits the line exactly.
  EXPECT_EQ(s->tracker.training_front().size(), 2u);
  // Known to the tracker now: refused there, queued all the same.
  ASSERT_TRUE(s->queue_seed("f = x", 7));
  // The queue does not look for duplicates: 6 islands * 4 copies = 24 for each call, hence 48
  // after two.
  EXPECT_EQ(s->migration_queue_copy().size(), 48u);
  EXPECT_EQ(s->tracker.training_front().size(), 2u);

  evo::Migration_queue copy = s->migration_queue_copy();
  while (auto x = copy.pop()) {
    // Each queued copy carries the age passed to queue_seed and an infinite fitness, although the
    // tracker has already taken the seed in.
    EXPECT_EQ(x->age, 7);
    EXPECT_EQ(x->fitness, inf_v);
    EXPECT_EQ(x->encoding.equations.size(), 1u);
  }
  // The copy is the session's queue untouched.
  EXPECT_EQ(s->migration_queue.size(), 48u);

  // Texts that do not parse, and equations that are not element-wise, change nothing.
  for (const char* text : {"f = x +", "", "f = delay(2*x, 1)", "f = sma(x + 1, 3)"}) {
    // Run with 48 members queued, so that a refused text which still added or removed something
    // would show.
    EXPECT_FALSE(s->queue_seed(text, 0)) << text;
    EXPECT_EQ(s->migration_queue.size(), 48u) << text;
  }
  EXPECT_EQ(s->tracker.training_front().size(), 2u);
}

TEST_F(Session, threads_run_at_nice_ten_and_stop_on_request) {
  const auto s = configured(3);
  // Taken after configure, which may start the process's worker pool.
  const std::vector<int> before = plx_test::thread_ids();
  // A share of 0 out of 0 makes no linear population, so the three new thread ids below can belong
  // only to the islands.
  s->restart(true, 0, 0);
  EXPECT_TRUE(s->is_running());
  EXPECT_EQ(s->thread_count(), 3);
  EXPECT_EQ(s->linear_population, nullptr);
  EXPECT_EQ(s->linear_thread, nullptr);
  const std::vector<int> started = plx_test::new_thread_ids(before);
  EXPECT_EQ(started.size(), 3u);
  EXPECT_TRUE(wait_for([&] {
    return std::all_of(started.begin(), started.end(), [](int id) { return plx_test::thread_nice(id) == 10; });
  }));
  EXPECT_TRUE(wait_for([&] { return s->snapshot().generations > 10; }));

  s->request_stop();
  // A repeated request must be harmless.
  s->request_stop();
  EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
  // Finished, not yet joined.
  EXPECT_EQ(s->thread_count(), 3);
  // Leaving the loop clears the running flag, but the thread object stays until stop_and_join
  // releases it.
  for (const auto& t : s->threads) {
    EXPECT_FALSE(thread_running(*t));
    EXPECT_NE(t->thread, nullptr);
  }
  s->stop_and_join();
  EXPECT_EQ(s->thread_count(), 0);
  EXPECT_FALSE(s->is_running());
  // A joined thread may linger in /proc for a moment after its join.
  EXPECT_TRUE(wait_for([&] { return plx_test::new_thread_ids(before).empty(); }));
}

TEST_F(Session, running_lasts_until_every_thread_has_left_its_loop) {
  auto gate = std::make_shared<Gate>();
  const auto s = configured(2, 4, gate);
  s->restart(true, 0, 0);
  // The gate is still closed, so the request arrives before either thread reaches its body. The
  // session's started flag drops at once, whereas is_running follows the flags of the individual
  // threads.
  s->request_stop();
  // No thread has even entered its loop yet.
  EXPECT_FALSE(s->started);
  EXPECT_TRUE(s->is_running());
  gate->release();
  EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
  // The stop flag is looked at before the first step, so neither island counts a generation.
  EXPECT_EQ(generations(*s), (std::vector<std::int64_t>{0, 0}));
}

TEST_F(Session, every_restart_makes_new_generators_from_the_island_indexes) {
  auto gate = std::make_shared<Gate>();
  const auto s = configured(3, 4, gate);
  // Weak pointers, so that the test does not itself keep alive the thread objects whose release it
  // checks.
  std::vector<std::weak_ptr<evo::Evolve_thread<evo::Coevolution_system>>> previous;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The first round left the gate open; it has to be closed before restart, or the new threads
    // could draw from their generators before the check.
    gate->close();
    s->restart(round == 0, 0, 0);
    ASSERT_EQ(s->threads.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // Only the island index enters the state: island 2 gives 0x2330E in both rounds. Reading the
      // generators without a lock is possible because the gate still holds the threads.
      EXPECT_EQ(hv::random_state_word(s->threads[i]->rng), (static_cast<std::uint64_t>(i) << 16) | 0x330E);
      EXPECT_TRUE(thread_running(*s->threads[i]));
    }
    // By the time the second restart returns, the session must have let go of the first round's
    // thread objects.
    for (const auto& old : previous) EXPECT_TRUE(old.expired());
    previous.assign(s->threads.begin(), s->threads.end());
    gate->release();
    EXPECT_TRUE(wait_for([&] { return s->snapshot().generations > 3; }));
    s->request_stop();
    EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
  }
}

TEST_F(Session, a_pause_keeps_the_islands_the_tracker_and_the_queue) {
  auto gate = std::make_shared<Gate>();
  const auto s = configured(3, 4, gate);
  // Opened before the start, so the first run is not held; the gate matters only for the resumed
  // run.
  gate->release();
  s->restart(true, 0, 0);
  ASSERT_TRUE(s->queue_seed("f = x", 0));
  EXPECT_TRUE(wait_for([&] { return s->snapshot().generations > 5; }));
  s->request_stop();
  ASSERT_TRUE(wait_for([&] { return !s->is_running(); }));
  // Read once every loop has ended, so these figures cannot move before the restart they are
  // compared with.
  const std::vector<std::int64_t> paused = generations(*s);
  const std::size_t queued = s->migration_queue.size();
  const std::size_t front = s->tracker.training_front().size();
  // At least the seed and its refitted form; the islands offer their own members too.
  ASSERT_GE(front, 2u);

  // Held before the first generation of the resumed run.
  gate->close();
  // With false as its first argument, restart carries on from the paused state: generations, queue
  // and fronts must all be as they were.
  s->restart(false, 0, 0);
  EXPECT_EQ(generations(*s), paused);
  EXPECT_EQ(s->migration_queue.size(), queued);
  EXPECT_EQ(s->tracker.training_front().size(), front);
  gate->release();
  EXPECT_TRUE(wait_for([&] { return s->snapshot().generations > paused[0] + 5; }));
  s->stop_and_join();
  const std::vector<std::int64_t> resumed = generations(*s);
  for (std::size_t i = 0; i < paused.size(); ++i) EXPECT_GE(resumed[i], paused[i]) << i;
}

TEST_F(Session, reset_empties_the_search_but_keeps_the_island_parameters) {
  const auto s = configured(3);
  // A share of 0 out of 1 creates a linear population as well, which gives the reset one to
  // release.
  s->restart(true, 0, 1);
  ASSERT_TRUE(s->queue_seed("f = x", 0));
  EXPECT_TRUE(wait_for([&] { return s->snapshot().generations > 5; }));
  // The threads must be joined before the test writes to the islands' members directly.
  s->stop_and_join();
  // Make sure every part is filled, so that the reset has everything to clear.
  for (evo::Coevolution_system& island : s->islands) {
    island.solutions.members.resize(3);
    island.predictors.members.resize(2);
    island.predictors.generation = 4;
    island.trainers.members.resize(1);
  }
  s->settings->evaluations = 1234;
  // Called for its side effect: it stores the figures in the session's progress, which the reset
  // then has to bring back to zero.
  s->snapshot();
  ASSERT_NE(s->linear_population, nullptr);

  s->reset();
  EXPECT_EQ(s->linear_population, nullptr);
  EXPECT_EQ(s->settings->evaluations, 0);
  EXPECT_EQ(s->migration_queue.size(), 0u);
  EXPECT_EQ(s->tracker.training_front().size(), 0u);
  EXPECT_EQ(s->tracker.filter_front().size(), 0u);
  EXPECT_EQ(s->tracker.validation_front().size(), 0u);
  EXPECT_EQ(s->progress.evaluations, 0);
  EXPECT_EQ(s->progress.generations, 0);
  EXPECT_EQ(s->progress.cpu_cores, 0);
  EXPECT_EQ(s->progress.tracker.training_front().size(), 0u);
  ASSERT_EQ(s->islands.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const evo::Coevolution_system& island = s->islands[i];
    EXPECT_EQ(island.island, i);
    EXPECT_TRUE(island.solutions.members.empty());
    EXPECT_EQ(island.solutions.generation, 0);
    EXPECT_TRUE(island.predictors.members.empty());
    EXPECT_EQ(island.predictors.generation, 0);
    EXPECT_TRUE(island.trainers.members.empty());
    // Sizes, capacity and the pointers to tracker and queue survive, so the session can be
    // restarted without another configure.
    EXPECT_EQ(island.solutions.target_size, 64);
    EXPECT_EQ(island.predictors.target_size, 8);
    EXPECT_EQ(island.trainers.capacity, 8);
    EXPECT_EQ(island.solutions.tracker, &s->tracker);
    EXPECT_EQ(island.solutions.migration_queue, &s->migration_queue);
  }
}

TEST_F(Session, snapshot_figures) {
  const auto s = configured(3, 2);
  evo::Search_progress p = s->snapshot();
  EXPECT_EQ(p.generations, 0);
  EXPECT_EQ(p.evaluations, 0);
  EXPECT_EQ(p.cpu_cores, 0);
  EXPECT_FALSE(p.time.is_special());

  // The mean generation is truncated.
  s->islands[0].solutions.generation = 3;
  s->islands[1].solutions.generation = 4;
  s->islands[2].solutions.generation = 4;
  // Scoring the seed evaluates rows too.
  ASSERT_TRUE(s->queue_seed("f = x", 0));
  // Set after the seeding, which adds to this count itself; the snapshot can then be checked for
  // exactly 987.
  s->settings->evaluations = 987;
  p = s->snapshot();
  EXPECT_EQ(p.generations, 3);
  EXPECT_EQ(p.evaluations, 987);
  EXPECT_EQ(s->progress.generations, 3);
  // The copy carries the fronts but not the cache, which starts small.
  EXPECT_EQ(p.tracker.training_front().size(), 2u);
  // Scoring the seed has filled the session's own cache, so a count of 0 here shows that the
  // entries were left out of the copy.
  EXPECT_EQ(p.tracker.cache_state().count, 0);
  EXPECT_EQ(p.tracker.cache_state().capacity, evo::Safe_solution_tracker::copy_cache_capacity);
  EXPECT_EQ(s->tracker.cache_state().capacity, evo::Safe_solution_tracker::default_cache_capacity);
  EXPECT_GT(s->tracker.cache_state().count, 0);

  // Cores: the smaller of the worker count (2 here) and the threads, while running.
  s->restart(false, 0, 0);
  // Three island threads on a machine of two give 2.
  EXPECT_EQ(s->snapshot().cpu_cores, 2);
  s->request_stop();
  ASSERT_TRUE(wait_for([&] { return !s->is_running(); }));
  // Ended threads count for nothing here, even though they have not been joined yet.
  EXPECT_EQ(s->snapshot().cpu_cores, 0);
  const auto stopped = generations(*s);
  EXPECT_EQ(s->snapshot().generations, (stopped[0] + stopped[1] + stopped[2]) / 3);
}

TEST_F(Session, a_thread_that_cannot_start_is_not_left_running) {
  // The third start throws: islands 0 and 1 run, island 2 fails and island 3 is never tried.
  const auto s = configured(4, 4, nullptr, 3);
  EXPECT_THROW(s->restart(true, 0, 0), std::system_error);
  // All four thread objects exist even so, and those of islands 2 and 3 must not be marked
  // running, or is_running would stay true for ever after the stop.
  ASSERT_EQ(s->thread_count(), 4);
  EXPECT_TRUE(s->started);
  EXPECT_FALSE(thread_running(*s->threads[2]));
  EXPECT_EQ(s->threads[2]->thread, nullptr);
  EXPECT_FALSE(thread_running(*s->threads[3]));
  EXPECT_TRUE(s->is_running());
  // After a failed restart the caller still has to stop and join, since the first two islands go
  // on running.
  s->request_stop();
  EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
  s->stop_and_join();
  EXPECT_EQ(s->thread_count(), 0);
}

TEST_F(Session, a_linear_thread_that_cannot_start_is_not_left_running) {
  // Calls 1 and 2 start the islands; call 3 is the linear population's.
  const auto s = configured(2, 4, nullptr, 3);
  EXPECT_THROW(s->restart(true, 0, 1), std::system_error);
  // The population is made before its thread is started, so it remains after the failure.
  ASSERT_NE(s->linear_population, nullptr);
  EXPECT_EQ(s->linear_thread, nullptr);
  // This wait would fail if the population without a thread still counted as running. The two
  // island threads are joined when the session is released at the end of the test.
  s->request_stop();
  EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
}

TEST_F(Session, the_linear_population_runs_only_for_its_share) {
  const auto s = configured(2);
  // Shares count from 0, so index 1 of 3 is a valid one and gets a linear population.
  s->restart(true, 1, 3);
  ASSERT_NE(s->linear_population, nullptr);
  const auto first = s->linear_population;
  EXPECT_EQ(first->share_index, 1);
  EXPECT_EQ(first->share_count, 3);
  EXPECT_EQ(first->tracker, &s->tracker);
  EXPECT_EQ(first->migration_queue, &s->migration_queue);
  EXPECT_EQ(first->settings, s->settings);
  EXPECT_NE(s->linear_thread, nullptr);
  s->request_stop();
  {
    // The population's thread may still be running, so its stop flag is read under its mutex.
    std::lock_guard<std::mutex> hold(first->mutex);
    EXPECT_TRUE(first->stop_requested);
  }
  EXPECT_TRUE(wait_for([&] { return !s->is_running(); }));
  s->stop_and_join();
  EXPECT_EQ(s->linear_thread, nullptr);
  EXPECT_EQ(s->linear_population, first);  // joined, not released

  // Outside its share no new population starts; the finished one stays.
  s->restart(false, 3, 3);
  // Index 3 of 3 is out of range: restart starts no linear thread and leaves the old population in
  // place.
  EXPECT_EQ(s->linear_population, first);
  EXPECT_EQ(s->linear_thread, nullptr);
  s->stop_and_join();
  // A new start makes a new one.
  s->restart(false, 0, 1);
  EXPECT_NE(s->linear_population, first);
  s->stop_and_join();
}

TEST_F(Session, releasing_a_running_session_joins_its_threads) {
  auto s = configured(3);
  const std::vector<int> before = plx_test::thread_ids();
  s->restart(true, 0, 1);
  // Waits for real progress, so that the release meets threads in the middle of their work.
  ASSERT_TRUE(wait_for([&] { return s->snapshot().generations > 2; }));
  // This is the smart pointer's reset, which destroys the session, not the session's own reset.
  // The destructor has to stop and join by itself, because destroying a joinable std::thread ends
  // the process.
  s.reset();
  EXPECT_TRUE(wait_for([&] { return plx_test::new_thread_ids(before).empty(); }));
}

}  // namespace search_session_test
