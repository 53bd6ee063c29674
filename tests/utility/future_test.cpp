/*
 * Exercises the two ways a future can run its body: with launch value 2 inside get() on the
 * calling thread, and with 1 on a shared Task_queue that comes into being at first use. Bodies are
 * held at a Gate while a Counter tells the test that they have started, which fixes the
 * interleaving without relying on timing. Calls that could block for ever go through finish_within
 * with a ten-second limit. The pool and the list of queues are process-wide, so the fixture resets
 * the pool before and after each test.
 */
#include "utility/future.hpp"

#include "task_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plx_test;
using hv::Task;

// Tests that count queues start without a pool, and leave none behind.
class FutureTest : public testing::Test {
protected:
  void SetUp() override {
    hv::reset_future_pool();
    // Later checks compare the size of all_statistics() with exactly 0 and 1, so a queue still
    // shutting down would upset them.
    hv::Task_queue::wait_for_queue_count(0);  // workers of earlier queues may still be leaving
  }
  void TearDown() override { hv::reset_future_pool(); }
};

// A result of get(): the value, or the text and kind of what it threw.
struct Outcome {
  // Stays 0 when get() throws, which the expected values 99 and 7 below can't be confused with.
  int value = 0;
  std::string error;
  bool runtime_error = false;
};

// Catches std::runtime_error before its base std::exception; in the other order the flag would
// never be set. The flag separates a body's own std::logic_error, passed through by a deferred
// future, from the std::runtime_error that a queued one reports.
Outcome get_outcome(const std::shared_ptr<hv::Future_task<int>>& f) {
  Outcome o;
  try {
    o.value = f->get();
  } catch (const std::runtime_error& e) {
    o.error = e.what();
    o.runtime_error = true;
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

TEST_F(FutureTest, DeferredFutureRunsOnceOnTheWaitingThread) {
  int calls = 0;
  std::thread::id ran_on;
  auto f = hv::future<int>(2, [&] {
    ++calls;
    ran_on = std::this_thread::get_id();
    return 17;
  });
  EXPECT_TRUE(f->is_deferred());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(hv::Task_queue::all_statistics().empty()) << "a deferred future needs no pool";
  EXPECT_EQ(f->get(), 17);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  // The second get() returns the stored result; the call count of 1 below shows that the body
  // wasn't run again.
  EXPECT_EQ(f->get(), 17);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(f->is_done());
}

TEST_F(FutureTest, DeferredBodyExceptionPassesThroughAndLeavesItPending) {
  int calls = 0;
  auto f = hv::future<int>(2, [&]() -> int {
    // Throws on the first call and returns 5 on the second, so one future shows both that the
    // original exception type reaches the caller and that a later get() tries again.
    if (++calls == 1) throw std::logic_error("first time");
    return 5;
  });
  EXPECT_THROW(f->get(), std::logic_error);
  EXPECT_FALSE(f->is_done());
  EXPECT_EQ(f->get(), 5);
  EXPECT_EQ(calls, 2);
}

TEST_F(FutureTest, QueuedFutureRunsOnThePool) {
  const auto caller = std::this_thread::get_id();
  // The body itself compares thread ids, so a true result means that it ran on a thread other than
  // the caller's.
  auto f = hv::future<bool>(1, [&] { return std::this_thread::get_id() != caller; });
  EXPECT_FALSE(f->is_deferred());
  finish_within(10s, [&] { EXPECT_TRUE(f->get()); }, "queued future");
  // A zero timeout makes this a poll: once get() has returned, the result must count as ready
  // without more waiting.
  EXPECT_TRUE(f->wait_for(0ms));

  auto all = hv::Task_queue::all_statistics();
  ASSERT_EQ(all.size(), 1u) << "the first queued future creates the pool";
  // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of one
  // worker.
  EXPECT_EQ(all[0].queue_workers, std::max(1u, std::thread::hardware_concurrency()));
  auto g = hv::future<int>(1, [] { return 3; });
  finish_within(10s, [&] { EXPECT_EQ(g->get(), 3); }, "second queued future");
  // get() may return before the worker has reported the task done.
  EXPECT_TRUE(eventually([] {
    const auto all = hv::Task_queue::all_statistics();
    return all.size() == 1 && all[0].queue_completed == 2;
  })) << "later futures reuse the pool";
}

// Failures of queued bodies are recorded and thrown from get() as std::runtime_error.
TEST_F(FutureTest, QueuedFailuresBecomeRuntimeErrors) {
  struct Case {
    const char* name;
    std::function<int()> body;
    // For the empty body the text is taken from a std::bad_function_call instance, because its
    // wording depends on the standard library.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"runtime_error", []() -> int { throw std::runtime_error("x"); }, "x"},
      {"logic_error", []() -> int { throw std::logic_error("y"); }, "y"},
      {"integer", []() -> int { throw 42; }, "caught unknown exception"},
      {"empty body", nullptr, std::bad_function_call().what()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = hv::future<int>(1, c.body);
    Outcome o;
    finish_within(10s, [&] { o = get_outcome(f); }, c.name);
    // True for the logic_error and integer cases too, so the original type is gone and just the
    // text survives.
    EXPECT_TRUE(o.runtime_error);
    EXPECT_EQ(o.error, c.expected);
    EXPECT_EQ(f->error(), c.expected);
  }
}

TEST_F(FutureTest, FutureInsideAQueuedBodyIsDeferredToThatThread) {
  // The two flags start with the opposite of what is expected, so a body that never ran can't pass
  // the checks.
  struct Seen {
    std::thread::id outer, inner;
    bool inner_deferred = false;
    bool queueing_inside = true;
  } seen;
  auto outer = hv::future<int>(1, [&] {
    seen.outer = std::this_thread::get_id();
    seen.queueing_inside = hv::future_queueing_allowed();
    // Asks for queueing with 1 but gets a deferred future. If it were queued on a pool with a
    // single worker, inner->get() would block the one thread able to run it.
    auto inner = hv::future<int>(1, [&] {
      seen.inner = std::this_thread::get_id();
      return 2;
    });
    seen.inner_deferred = inner->is_deferred();
    return inner->get() * 10;
  });
  finish_within(10s, [&] { EXPECT_EQ(outer->get(), 20); }, "nested future");
  EXPECT_FALSE(seen.queueing_inside);
  EXPECT_TRUE(seen.inner_deferred);
  EXPECT_EQ(seen.inner, seen.outer);
  EXPECT_NE(seen.outer, std::this_thread::get_id());
  EXPECT_TRUE(hv::future_queueing_allowed());
}

TEST_F(FutureTest, QueueingFlagIsRestoredWhenAQueuedBodyThrows) {
  // One worker, so both bodies run on the same thread.
  hv::Task_queue queue(1);
  // Built directly instead of through hv::future, so that it can be added to this one-worker queue
  // and not to the shared pool.
  auto failing = std::make_shared<hv::Future_task<int>>([]() -> int { throw 1; }, false);
  // Starts false, so the check fails both if the flag was left off by the throwing body and if the
  // second body never ran.
  bool allowed_after = false;
  queue.add(failing, Task::RUN_POLICY_QUEUE);
  queue.add([&] { allowed_after = hv::future_queueing_allowed(); }, Task::RUN_POLICY_QUEUE);
  finish_within(10s, [&] { queue.wait(); }, "queued bodies");
  EXPECT_TRUE(allowed_after);
  EXPECT_EQ(failing->error(), "caught unknown exception");
}

TEST_F(FutureTest, FunctionAndArgumentForm) {
  auto sum = [](const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); };
  for (int launch : {1, 2}) {
    // The vector is a temporary that is gone after this statement, while the deferred body first
    // runs in get() below. The future therefore has to hold the argument itself.
    auto f = hv::future<int>(launch, sum, std::vector<int>{1, 2, 3});
    finish_within(10s, [&] { EXPECT_EQ(f->get(), 6); }, "bound future");
  }
}

// Two threads waiting for one pending deferred future: one runs the body, the other waits.
TEST_F(FutureTest, ConcurrentGetOnADeferredFutureRunsTheBodyOnce) {
  Gate gate;
  Counter entered;
  auto f = hv::future<int>(2, [&] {
    entered.add();
    gate.wait();
    return 99;
  });
  Outcome a, b;
  std::thread first([&] { a = get_outcome(f); });
  // The second thread starts only once the first is inside the body, which settles who runs it and
  // who waits.
  ASSERT_TRUE(entered.wait_for(1));
  std::thread second([&] { b = get_outcome(f); });
  // A second run of the body would show up here.
  EXPECT_FALSE(entered.wait_for(2, 100ms));
  gate.open();
  finish_within(10s, [&] {
    first.join();
    second.join();
  }, "both callers of get");
  EXPECT_EQ(entered.value(), 1);
  EXPECT_EQ(a.value, 99);
  EXPECT_EQ(b.value, 99);
}

TEST_F(FutureTest, WaitingCallerRunsTheBodyWhenTheFirstRunThrows) {
  Gate gate;
  Counter entered;
  auto f = hv::future<int>(2, [&]() -> int {
    entered.add();
    if (entered.value() == 1) {
      gate.wait();
      throw std::logic_error("first run failed");
    }
    return 7;
  });
  Outcome a, b;
  std::thread first([&] { a = get_outcome(f); });
  ASSERT_TRUE(entered.wait_for(1));
  std::thread second([&] { b = get_outcome(f); });
  // The gate may open before the second caller has reached get(). Either way the result is the
  // same: it takes over after waiting, or finds the future still pending and runs the body.
  gate.open();
  finish_within(10s, [&] {
    first.join();
    second.join();
  }, "both callers of get");
  // Whichever caller ran first got the body's own exception; the other ran it again.
  EXPECT_EQ(entered.value(), 2);
  EXPECT_EQ(a.error, "first run failed");
  EXPECT_FALSE(a.runtime_error);
  EXPECT_EQ(b.value, 7);
}

// A queued future that a stop drops must not leave its waiter blocked for ever; a dropped
// plain task is released without being run or reported.
TEST_F(FutureTest, FutureDroppedByStopFails) {
  // With one worker held at the gate by the first task, the two tasks added after it are still
  // queued when stop() is called.
  hv::Task_queue queue(1);
  Gate gate;
  Counter started;
  queue.add([&] {
    started.add();
    gate.wait();
  }, Task::RUN_POLICY_QUEUE);
  auto dropped = std::make_shared<hv::Future_task<int>>([] { return 1; }, false);
  queue.add(dropped, Task::RUN_POLICY_QUEUE);
  std::atomic<int> plain_calls{0};
  // The body and the callback both raise the same counter, so a final 0 rules out either having
  // been called.
  queue.add(make_task("plain", [&] { ++plain_calls; },
                      [&](const std::shared_ptr<Task>&, const char*) { ++plain_calls; }),
            Task::RUN_POLICY_QUEUE);
  // Without this wait, stop() could come before the worker has taken the blocking task.
  ASSERT_TRUE(started.wait_for(1));
  queue.stop();
  Outcome o;
  // The gate is still closed here, so the waiter must be released by stop() and not by the worker
  // becoming free.
  finish_within(10s, [&] { o = get_outcome(dropped); }, "get on a dropped future");
  EXPECT_TRUE(o.runtime_error);
  EXPECT_EQ(o.error, "task queue was stopped");
  gate.open();
  finish_within(10s, [&] { queue.wait(); }, "wait after stop");
  EXPECT_EQ(plain_calls, 0);
}

TEST_F(FutureTest, ResetPoolFailsQueuedFuturesAndWaitsForRunningOnes) {
  // Same formula as the pool size checked above: this many blocked bodies occupy each worker, and
  // the next future has to stay queued.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  Gate gate;
  Counter started;
  std::vector<std::shared_ptr<hv::Future_task<int>>> running;
  for (unsigned i = 0; i < workers; ++i) {
    running.push_back(hv::future<int>(1, [&] {
      started.add();
      gate.wait();
      return 1;
    }));
  }
  ASSERT_TRUE(started.wait_for(static_cast<int>(workers)));
  auto queued = hv::future<int>(1, [] { return 2; });
  // The reset waits for the running bodies, which need gate.open() from this thread, so calling it
  // here directly would deadlock.
  std::thread resetter([] { hv::reset_future_pool(); });
  Outcome o;
  finish_within(10s, [&] { o = get_outcome(queued); }, "get on a future dropped by the reset");
  EXPECT_EQ(o.error, "task queue was stopped");
  EXPECT_TRUE(o.runtime_error);
  gate.open();
  finish_within(10s, [&] { resetter.join(); }, "reset waits for the running futures");
  // Bodies that had started before the reset still deliver their values.
  for (const auto& f : running) EXPECT_EQ(f->get(), 1);
  hv::Task_queue::wait_for_queue_count(0);
}

}  // namespace
