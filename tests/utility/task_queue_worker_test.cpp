/*
 * Runs real Task_queue_worker threads against a scripted provider and checks the exact order of
 * what they report. Fake_provider is where both sides meet: the test pushes tasks into it, and the
 * worker's calls come back as event strings, all guarded by one mutex and announced on one
 * condition variable. Manual_timer lets a test move the idle clock by hand, so that limits need
 * not be waited out. A test usually starts a worker, waits for a number of events, stops the
 * provider and then waits for the worker_done event before comparing the list. Worker_log_test
 * adds a captured logger for failures that end up in the log.
 */
#include "utility/impl/task_queue_worker.hpp"

#include "log_test_support.hpp"
#include "task_test_support.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using hv::Task;
using hv::Task_queue_worker;
namespace pt = boost::posix_time;

// A provider that hands out the tasks the test pushes and records what the worker reports.
class Fake_provider : public hv::Task_provider {
public:
  bool is_stopped() override {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // The request is counted before the wait, so a worker sitting idle in here is already visible to
  // wait_for_more_requests.
  std::shared_ptr<Task> next_task(Task::Run_policy, int timeout_ms) override {
    std::unique_lock lock(mutex_);
    ++requests_;
    // Wakes a test that waits for requests; tasks, events and requests share the one condition
    // variable.
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return !tasks_.empty() || stopped_; });
    // The queue decides, not the result of the wait: a task pushed before stop() is still handed
    // out after it, and null stands for both a time-out and a stop with nothing queued.
    if (tasks_.empty()) return nullptr;
    auto task = tasks_.front();
    tasks_.pop_front();
    return task;
  }
  void task_done(const std::shared_ptr<Task>& task, Task::Run_policy) override {
    // log() takes the mutex itself, and std::mutex is not recursive, so this method must not hold
    // it here.
    log("done " + task->name());
  }
  void worker_done(Task::Run_policy policy) override {
    log(std::string("worker_done ") + Task::run_policy_name(policy));
  }

  void push(std::shared_ptr<Task> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker between checking its predicate and going to sleep
    // cannot miss the wake-up.
    stopped_ = true;
    changed_.notify_all();
  }
  void log(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Returns a copy, so a test can compare it at leisure while the worker goes on appending.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool wait_for_events(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    // Satisfied by n or more events. A surplus event does not fail the wait; it shows up only when
    // the whole list is compared afterwards.
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  // Waits until the worker has asked for work `n` more times than now.
  bool wait_for_more_requests(int n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    // The target is fixed under the lock, so earlier requests do not count. With 5 requests so far
    // and n = 3 the target is 8, and once a single worker makes request 8, its requests 6 and 7
    // have returned: it has gone round its loop since the call.
    const int target = requests_ + n;
    return changed_.wait_for(lock, timeout, [&] { return requests_ >= target; });
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  std::mutex mutex_;
  // Waiters with different predicates sleep on this, the worker for tasks and the test for events
  // or requests. That is why each change uses notify_all: notify_one could wake the wrong one.
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> tasks_;
  std::vector<std::string> events_;
  bool stopped_ = false;
  int requests_ = 0;
};

// A timer whose clock the test moves.
class Manual_timer : public Task_queue_worker::Action_timer {
public:
  explicit Manual_timer(int limit_ms) : Action_timer(limit_ms) {}
  pt::ptime now() const override {
    // The worker's thread may read the clock while the test advances it.
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(pt::time_duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

private:
  mutable std::mutex mutex_;
  // The start is arbitrary, but it has to be a real time: a default-constructed ptime is
  // not_a_date_time, and adding a duration to that leaves it so.
  pt::ptime now_{pt::time_from_string("2026-01-10 12:00:00")};
};

// Captures what the workers write to the component logger under MISC.
class Worker_log_test : public Component_logger_test {
protected:
  void SetUp() override {
    Component_logger_test::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a started
    // logger.
    ASSERT_TRUE(hv::dlog_start());
    transport_ = std::make_shared<String_transport>();
    // The level is set before the transport is registered, so it already applies to the first line
    // that arrives.
    transport_->levels[hv::log_component::MISC] = hv::log_level::ERROR;
    hv::dlog_add_transport(transport_);
  }
  // The logger writes under its own mutex; read under it too.
  std::vector<std::string> log_lines() {
    auto state = hv::dlog_state();
    std::lock_guard lock(state->mutex);
    return transport_->lines();
  }
  // Waits until a logged line contains `text`.
  bool logged(const std::string& text) {
    // Polling is needed because the line is written on the worker's thread and can come later than
    // the event the test has waited for.
    return eventually([&] {
      // The text must follow the level and component directly, so the same words logged at another
      // level or for another component do not match.
      for (const auto& line : log_lines())
        if (line.find("[ERROR] <MISC> " + text) != std::string::npos) return true;
      return false;
    });
  }

  std::shared_ptr<String_transport> transport_;
};

std::shared_ptr<Task> logging_task(const std::shared_ptr<Fake_provider>& provider,
                                   const std::string& name, std::function<void()> body) {
  // The error functor owns the provider while the provider's queue owns the task, so the two keep
  // each other alive until the task is taken from the queue.
  return make_task(name, std::move(body),
                   [provider](const std::shared_ptr<Task>& task, const char* message) {
                     provider->log("error " + task->name() + ": " + message);
                   });
}

TEST(ActionTimer, ExpiresOnlyAfterAMarkAndTheWholeLimit) {
  Manual_timer timer(60000);
  EXPECT_FALSE(timer.expired());
  timer.advance(pt::hours(5));
  EXPECT_FALSE(timer.expired()) << "a timer that was never marked has no last action";
  timer.mark();
  // Exact equality holds because this clock stands still between calls.
  EXPECT_EQ(timer.last_action(), timer.now());
  timer.advance(pt::microseconds(59999900));
  EXPECT_FALSE(timer.expired()) << "59999.9 ms truncate to 59999";
  // The last 100 microseconds bring the elapsed time to exactly 60000 ms, which shows that the
  // limit itself already counts as expired.
  timer.advance(pt::microseconds(100));
  EXPECT_TRUE(timer.expired());
}

TEST(ActionTimer, RealClockIsUtcNow) {
  Task_queue_worker::Action_timer timer(60000);
  // The timer's reading is bracketed by two UTC readings. A clock in local time would fall outside
  // them wherever the zone's offset is not zero.
  const pt::ptime before = pt::microsec_clock::universal_time();
  const pt::ptime now = timer.now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, pt::microsec_clock::universal_time());
}

// Failures of a body reach the task's own error functor, then the task is reported done and
// the worker takes the next one.
TEST(TaskQueueWorker, BodyFailuresGoToTheErrorFunctor) {
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string expected;
  };
  // The three ways a body can fail: a std::exception passes on its what(), a thrown value of
  // another type becomes a fixed text, and an empty function throws std::bad_function_call when it
  // is invoked.
  const std::vector<Case> cases = {
      {"runtime_error", [] { throw std::runtime_error("boom"); }, "boom"},
      {"integer", [] { throw 42; }, "caught unknown exception"},
      {"empty body", nullptr, std::bad_function_call().what()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto provider = std::make_shared<Fake_provider>();
    provider->push(logging_task(provider, "bad", c.body));
    // The body refers to this iteration's provider variable, so the iteration has to outlast the
    // run; the wait for four events below sees to that.
    provider->push(logging_task(provider, "good", [&] { provider->log("ran good"); }));
    Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, std::make_shared<Manual_timer>(50));
    // The four are the error, the done of the bad task, the good body's own line and its done. The
    // fifth, worker_done, comes only after stop().
    ASSERT_TRUE(provider->wait_for_events(4));
    provider->stop();
    ASSERT_TRUE(provider->wait_for_events(5));
    EXPECT_EQ(provider->events(),
              (std::vector<std::string>{"error bad: " + c.expected, "done bad", "ran good",
                                        "done good", "worker_done RUN_POLICY_QUEUE"}));
  }
}

TEST_F(Worker_log_test, FailingOrMissingErrorFunctorIsLoggedAndSwallowed) {
  auto provider = std::make_shared<Fake_provider>();
  provider->push(make_task("throwing handler", [] { throw std::runtime_error("first"); },
                           [](const std::shared_ptr<Task>&, const char*) {
                             throw std::logic_error("second");
                           }));
  provider->push(make_task("odd handler", [] { throw std::runtime_error("third"); },
                           [](const std::shared_ptr<Task>&, const char*) { throw 5; }));
  // Built directly, because make_task would replace an empty error functor with one that does
  // nothing, and the missing functor is the case under test.
  provider->push(std::make_shared<Task>("no handler", [] { throw 1; }, nullptr));
  provider->push(logging_task(provider, "good", [&] { provider->log("ran good"); }));
  Task_queue_worker::start(provider, Task::RUN_POLICY_NOW, std::make_shared<Manual_timer>(50));
  // Three done events from the failing tasks plus two from the good one. The failing handlers add
  // none, since they throw without logging to the provider.
  ASSERT_TRUE(provider->wait_for_events(5));
  provider->stop();
  ASSERT_TRUE(provider->wait_for_events(6));
  EXPECT_EQ(provider->events(),
            (std::vector<std::string>{"done throwing handler", "done odd handler",
                                      "done no handler", "ran good", "done good",
                                      "worker_done RUN_POLICY_NOW"}));
  EXPECT_TRUE(logged("Task_queue_worker::handle_error for task throwing handler got exception "
                     "'second' while processing previous exception 'first'"));
  EXPECT_TRUE(logged("Task_queue_worker::handle_error for task odd handler got unknown "
                     "exception while processing exception 'third'"));
  // Here both failures are of the less usual kind: the body throws an int, so the previous
  // exception has only the fixed text, and calling the null error functor throws
  // std::bad_function_call.
  EXPECT_TRUE(logged("Task_queue_worker::handle_error for task no handler got exception '" +
                     std::string(std::bad_function_call().what()) +
                     "' while processing previous exception 'caught unknown exception'"));
}

TEST_F(Worker_log_test, TaskDefaultHandlerAlsoLogs) {
  struct Throwing_task : Task {
    Throwing_task() : Task("throwing") {}
    void run() override { throw std::runtime_error("boom"); }
  };
  auto provider = std::make_shared<Fake_provider>();
  provider->push(std::make_shared<Throwing_task>());
  // The capture has to be in place before the worker starts, because the line is written on the
  // worker's thread.
  Fd_capture err(2);
  Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, std::make_shared<Manual_timer>(50));
  // The done event follows the error handling, so the captured text is complete once it has
  // arrived.
  ASSERT_TRUE(provider->wait_for_events(1));
  EXPECT_EQ(err.text(), "Task_queue error: boom\n");
  EXPECT_TRUE(logged("Task_queue error: boom"));
  provider->stop();
  ASSERT_TRUE(provider->wait_for_events(2));
}

// A failing provider ends the loop after a log line; worker_done is still attempted, and its
// own failure is logged and swallowed.
TEST_F(Worker_log_test, ProviderFailuresEndTheLoopAndAreLogged) {
  struct Failing_provider : Fake_provider {
    std::function<void()> in_next_task, in_worker_done;
    std::shared_ptr<Task> next_task(Task::Run_policy policy, int timeout_ms) override {
      // The hook runs before the base method, so a throwing hook ends the call before the request
      // is counted.
      if (in_next_task) in_next_task();
      return Fake_provider::next_task(policy, timeout_ms);
    }
    void worker_done(Task::Run_policy policy) override {
      // The event is recorded before the hook may throw; otherwise the test would wait in vain for
      // worker_done in the cases where it fails.
      Fake_provider::worker_done(policy);
      if (in_worker_done) in_worker_done();
    }
  };
  struct Case {
    std::function<void()> in_next_task, in_worker_done;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {[] { throw std::runtime_error("provider broke"); }, nullptr,
       {"Exception in Task_queue_worker work loop: provider broke"}},
      {[] { throw 3; }, nullptr, {"Unknown exception in Task_queue_worker work loop"}},
      {[] { throw 3; }, [] { throw std::runtime_error("gone"); },
       {"Unknown exception in Task_queue_worker work loop",
        "Exception in Task_queue_worker when invoking Task_provider::worker_done: gone"}},
      {[] { throw 3; }, [] { throw 4; },
       {"Unknown exception in Task_queue_worker work loop",
        "Unknown exception in Task_queue_worker when invoking Task_provider::worker_done"}},
  };
  for (const Case& c : cases) {
    // The last expected line differs in each case, so it serves as the case's name in a failure
    // message.
    SCOPED_TRACE(c.expected.back());
    auto provider = std::make_shared<Failing_provider>();
    provider->in_next_task = c.in_next_task;
    provider->in_worker_done = c.in_worker_done;
    Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, std::make_shared<Manual_timer>(50));
    // No stop() is needed, because the exception from next_task has already ended the loop.
    ASSERT_TRUE(provider->wait_for_events(1));
    EXPECT_EQ(provider->events(), std::vector<std::string>{"worker_done RUN_POLICY_QUEUE"});
    for (const auto& line : c.expected) EXPECT_TRUE(logged(line)) << line;
  }
}

TEST(TaskQueueWorker, LowersItsOwnPriority) {
  auto provider = std::make_shared<Fake_provider>();
  // -100 lies outside the nice range of -20 to 19, so it cannot be mistaken for a measured value.
  std::atomic<int> nice_in_worker{-100};
  provider->push(logging_task(provider, "probe", [&] {
    errno = 0;
    // Linux keeps the nice value per thread, so the probe must run inside a task and ask for its
    // own thread id; the process id would give the main thread's value.
    nice_in_worker = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  }));
  Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, std::make_shared<Manual_timer>(50));
  ASSERT_TRUE(provider->wait_for_events(1));
  provider->stop();
  ASSERT_TRUE(provider->wait_for_events(2));
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  // A new thread inherits the nice value of its creator, so a run started at 15, say, gives no
  // ground for expecting 10.
  if (own > 10) GTEST_SKIP() << "this process already runs above nice 10";
  EXPECT_EQ(nice_in_worker, 10);
}

// The default error handlers write their line to standard error.
TEST(TaskQueueWorker, DefaultHandlersWriteToStandardError) {
  struct Throwing_task : Task {
    Throwing_task() : Task("throwing") {}
    void run() override { throw std::runtime_error("boom"); }
  };
  // The two ways of building a task have different default handlers, told apart by the start of
  // their line.
  const std::vector<std::pair<std::shared_ptr<Task>, std::string>> cases = {
      {std::make_shared<Throwing_task>(), "Task_queue error: boom\n"},
      {hv::make_functor_task([] { throw std::runtime_error("boom"); }),
       "Error in task queue: boom\n"},
  };
  for (const auto& [task, expected] : cases) {
    auto provider = std::make_shared<Fake_provider>();
    provider->push(task);
    testing::internal::CaptureStderr();
    Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, std::make_shared<Manual_timer>(50));
    // The result is kept and asserted later, so that the capture is ended before a failed
    // assertion can return from the test.
    const bool done = provider->wait_for_events(1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(err, expected);
    provider->stop();
    ASSERT_TRUE(provider->wait_for_events(2));
  }
}

TEST(TaskQueueWorker, NowWorkerLeavesOnlyAfterTheIdleLimitSinceItsLastTask) {
  auto provider = std::make_shared<Fake_provider>();
  auto timer = std::make_shared<Manual_timer>(20);
  Task_queue_worker::start(provider, Task::RUN_POLICY_NOW, timer);

  // Never finished a task: no last action, so no idle exit however long it waits.
  timer->advance(pt::hours(1));
  // Three further requests mean that the worker has come round again after the clock was moved, so
  // an idle exit would have had its chance to show.
  ASSERT_TRUE(provider->wait_for_more_requests(3));
  EXPECT_TRUE(provider->events().empty());

  provider->push(logging_task(provider, "t", [] {}));
  ASSERT_TRUE(provider->wait_for_events(1));
  // 19 ms of the 20 have passed since the last action, so the worker must still be asking for
  // work.
  timer->advance(pt::milliseconds(19));
  ASSERT_TRUE(provider->wait_for_more_requests(3));
  EXPECT_EQ(provider->events(), std::vector<std::string>{"done t"});

  // Now the full 20 ms are reached, and the worker leaves by itself without a stop().
  timer->advance(pt::milliseconds(1));
  ASSERT_TRUE(provider->wait_for_events(2));
  EXPECT_EQ(provider->events().back(), "worker_done RUN_POLICY_NOW");
}

TEST(TaskQueueWorker, QueueWorkerStaysIdleUntilStopped) {
  auto provider = std::make_shared<Fake_provider>();
  auto timer = std::make_shared<Manual_timer>(20);
  Task_queue_worker::start(provider, Task::RUN_POLICY_QUEUE, timer);
  provider->push(logging_task(provider, "t", [] {}));
  ASSERT_TRUE(provider->wait_for_events(1));
  // An hour is far beyond the 20 ms limit that ends a RUN_POLICY_NOW worker, yet under this policy
  // the requests must go on.
  timer->advance(pt::hours(1));
  ASSERT_TRUE(provider->wait_for_more_requests(3));
  EXPECT_EQ(provider->events(), std::vector<std::string>{"done t"});
  provider->stop();
  ASSERT_TRUE(provider->wait_for_events(2));
  EXPECT_EQ(provider->events().back(), "worker_done RUN_POLICY_QUEUE");
}

TEST(TaskQueueWorkerFactory, OverrideReplacesThreadsWhileRegistered) {
  auto provider = std::make_shared<Fake_provider>();
  {
    // The override lasts as long as this object, so the enclosing block sets its span. finish_all
    // is not needed, since no queue destructor is waiting for the recorded worker.
    Recording_override recorder;
    hv::Task_queue_worker_factory::start_worker(provider, Task::RUN_POLICY_NOW);
    const auto starts = recorder.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].provider, provider);
    EXPECT_EQ(starts[0].policy, Task::RUN_POLICY_NOW);
    EXPECT_EQ(provider->requests(), 0) << "no worker thread may have been started";
  }
  // With the override gone a real worker serves the provider.
  hv::Task_queue_worker_factory::start_worker(provider, Task::RUN_POLICY_QUEUE);
  provider->push(logging_task(provider, "real", [] {}));
  ASSERT_TRUE(provider->wait_for_events(1));
  provider->stop();
  ASSERT_TRUE(provider->wait_for_events(2));
  EXPECT_EQ(provider->events(),
            (std::vector<std::string>{"done real", "worker_done RUN_POLICY_QUEUE"}));
}

}  // namespace
