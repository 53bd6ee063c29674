#pragma once
// A future: a task whose result somebody waits for.
//
// A queued future is run by a worker of the future pool; a deferred one by the first thread
// that calls get(). A queued body marks its thread with the future-queueing flag, so that
// futures it creates are deferred and run by that thread when it waits for them: nested
// futures never wait for workers of the pool they occupy.

#include "utility/task.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace hv {

// The thread-local future-queueing flag: true on every thread, false while a queued future
// body runs on it.
void begin_future_body();
void end_future_body();
bool future_queueing_allowed();

// The part of a future that does not depend on its result type.
class Future_task_base : public Task {
public:
  ~Future_task_base() override;

  // The error functor of a queued future: records the message and sets done. Also used to
  // fail a future that a stopping queue dropped before it ran.
  void on_error(const std::shared_ptr<Task>& task, const char* message);

  bool is_deferred() const { return deferred_; }
  bool is_done();
  std::string error();
  // Waits up to `timeout` for done (it never runs a deferred body); returns done.
  bool wait_for(std::chrono::milliseconds timeout);

protected:
  Future_task_base(bool deferred, Run_functor run_functor);

  // Sets done and wakes every waiter; the result must already be stored.
  void set_done();
  // Waits until done, running the body with `execute` when the future is deferred, and
  // returns the recorded error text. For a deferred future only one caller runs the body at a
  // time; a second one waits, and runs the body itself if the first one's body threw.
  std::string wait_done(const std::function<void()>& execute);

private:
  bool done_ = false;
  const bool deferred_;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable condition_;
  bool executing_ = false;  // a get() is running the deferred body
};

template <class T>
class Future_task : public Future_task_base {
public:
  Future_task(std::function<T()> function, bool deferred)
      : Future_task_base(deferred, [this] { run_queued(); }), function_(std::move(function)) {}
  ~Future_task() override = default;

  // Runs the body on the calling thread (an empty one raises std::bad_function_call),
  // stores the result and sets done.
  void execute() {
    result_ = function_();
    set_done();
  }

  // The run functor on the pool: the body runs with future queueing off on this thread.
  void run_queued() {
    struct Body_scope {
      Body_scope() { begin_future_body(); }
      ~Body_scope() { end_future_body(); }
    } scope;
    execute();
  }

  // Waits for the result (or runs a deferred body) and returns it. A recorded failure is
  // thrown as std::runtime_error; a deferred body's exception passes through unchanged.
  T get() {
    const std::string error = wait_done([this] { execute(); });
    if (!error.empty()) throw std::runtime_error(error);
    return result_;
  }

private:
  T result_{};
  std::function<T()> function_;
};

extern template class Future_task<bool>;
extern template class Future_task<int>;

}  // namespace hv
