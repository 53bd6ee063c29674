#pragma once
// Futures on the process-wide future pool.
//
// future<T>(launch, f) wraps f in a Future_task<T>. Launch mode 2, or a call from inside a
// queued future body, gives a deferred future that get() runs on the waiting thread; any other
// mode queues it on the pool with RUN_POLICY_QUEUE.

#include "utility/future_task.hpp"
#include "utility/task_queue.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace hv {

// One task queue with one worker per hardware thread.
class Future_thread_pool {
public:
  Future_thread_pool();

  // The process-wide pool, created on first use. The holder is never destroyed, so a pool
  // that was not reset is not torn down while the process exits; reset_future_pool is the
  // explicit shut-down.
  static std::shared_ptr<Future_thread_pool> instance();

  Task_queue& queue() { return queue_; }

private:
  Task_queue queue_;
};

// Releases the process-wide pool: futures still queued fail with "task queue was stopped",
// running ones finish, and the call returns once every worker has left. The next queued
// future creates a new pool.
void reset_future_pool();

// The launch mode for a future that goes to the pool. Every mode but 2 queues (callers once
// passed 0 or 1 for the same thing); pass this one rather than a bare number.
inline constexpr int future_launch_queued = 1;

template <class T>
std::shared_ptr<Future_task<T>> future(int launch, std::function<T()> function) {
  const bool deferred = launch == 2 || !future_queueing_allowed();
  auto task = std::make_shared<Future_task<T>>(std::move(function), deferred);
  if (!deferred) Future_thread_pool::instance()->queue().add(task, Task::RUN_POLICY_QUEUE);
  return task;
}

// The body is `function(argument)`, with the argument moved into the future.
template <class T, class Function, class Argument>
std::shared_ptr<Future_task<T>> future(int launch, Function function, Argument argument) {
  return future<T>(launch, std::function<T()>(
                               [function = std::move(function), argument = std::move(argument)] {
                                 return function(argument);
                               }));
}

extern template std::shared_ptr<Future_task<bool>> future<bool>(int, std::function<bool()>);
extern template std::shared_ptr<Future_task<int>> future<int>(int, std::function<int()>);

}  // namespace hv
