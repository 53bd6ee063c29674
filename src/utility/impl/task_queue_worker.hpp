#pragma once
// Worker threads of the task queue. A worker serves one run policy of one provider: it pulls
// tasks, runs them, hands their failures to the task's error functor and leaves when the
// provider stops or, for RUN_POLICY_NOW workers, when it has been idle too long.
//
// Workers are started only through Task_queue_worker_factory, so that a test can register a
// Test_override that takes the place of real threads.

#include "utility/task.hpp"

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>

namespace hv {

class Task_queue_worker {
public:
  // When a worker last finished a task, and whether it has been idle for `limit` ms since.
  // The clock is virtual so that a test can move time on instead of waiting for it.
  class Action_timer {
  public:
    explicit Action_timer(int limit_ms) : limit_(limit_ms) {}
    virtual ~Action_timer();

    virtual boost::posix_time::ptime now() const;

    void mark() { last_action_ = now(); }
    // False until the first mark; then true once whole milliseconds since it reach the limit.
    bool expired() const;

    int limit() const { return limit_; }
    boost::posix_time::ptime last_action() const { return last_action_; }

  private:
    boost::posix_time::ptime last_action_;  // not-a-date-time until the first mark
    int limit_;
  };

  // Starts a detached thread running work_loop with the three.
  static void start(std::shared_ptr<Task_provider> provider, Task::Run_policy policy,
                    std::shared_ptr<Action_timer> timer);
  // The body of a worker thread; returns after it has reported worker_done.
  static void work_loop(const std::shared_ptr<Task_provider>& provider, Task::Run_policy policy,
                        const std::shared_ptr<Action_timer>& timer);
  // Passes a task's failure to its error functor; failures of the functor are logged only.
  static void handle_error(const std::shared_ptr<Task>& task, const char* message);
};

class Task_queue_worker_factory {
public:
  // The idle limit of every worker the factory starts itself.
  static constexpr int idle_limit_ms = 60000;

  // While one exists, start_worker calls it instead of starting a thread. Constructing one
  // replaces any earlier registration; destroying one clears the registration.
  class Test_override {
  public:
    Test_override();
    virtual ~Test_override();
    Test_override(const Test_override&) = delete;
    Test_override& operator=(const Test_override&) = delete;

    // Called with the factory mutex and the caller's queue lock held: it must not call back
    // into the provider before returning.
    virtual void start_worker(std::shared_ptr<Task_provider> provider,
                              Task::Run_policy policy) = 0;
  };

  static void start_worker(std::shared_ptr<Task_provider> provider, Task::Run_policy policy);
};

}  // namespace hv
