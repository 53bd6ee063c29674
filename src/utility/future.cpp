/*
 * Holds the part of a future that does not depend on its result type, and the pool that runs
 * queued ones. A future ends through set_done or on_error, which change its state under one mutex
 * and wake the waiters. wait_done either sleeps until then or, for a deferred future, runs the
 * body on the calling thread.
 */
#include "utility/future.hpp"

namespace hv {
namespace {

thread_local bool queueing_allowed = true;

// Built on first use and never destroyed (see Future_thread_pool::instance).
struct Pool_holder {
  std::mutex mutex;
  std::shared_ptr<Future_thread_pool> pool;
};

Pool_holder& pool_holder() {
  static Pool_holder* holder = new Pool_holder;
  return *holder;
}

}  // namespace

void begin_future_body() { queueing_allowed = false; }
void end_future_body() { queueing_allowed = true; }
bool future_queueing_allowed() { return queueing_allowed; }

Future_task_base::Future_task_base(bool deferred, Run_functor run_functor)
    : Task("hv::future task", std::move(run_functor),
           [this](const std::shared_ptr<Task>& task, const char* message) {
             on_error(task, message);
           }),
      deferred_(deferred) {}

Future_task_base::~Future_task_base() = default;

void Future_task_base::on_error(const std::shared_ptr<Task>&, const char* message) {
  std::lock_guard lock(mutex_);
  done_ = true;
  error_ = message;
  condition_.notify_all();
}

void Future_task_base::set_done() {
  std::lock_guard lock(mutex_);
  done_ = true;
  condition_.notify_all();
}

bool Future_task_base::is_done() {
  std::lock_guard lock(mutex_);
  return done_;
}

std::string Future_task_base::error() {
  std::lock_guard lock(mutex_);
  return error_;
}

bool Future_task_base::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate absorbs spurious wake-ups and its value at the timeout is the result, so a
  // deferred future that nobody has run gives false after the full wait.
  return condition_.wait_for(lock, timeout, [this] { return done_; });
}

std::string Future_task_base::wait_done(const std::function<void()>& execute) {
  std::unique_lock lock(mutex_);
  if (!deferred_) {
    condition_.wait(lock, [this] { return done_; });
    return error_;
  }
  // If threads A and B both wait, A sets executing_ and runs the body while B sleeps. When A
  // succeeds, B finds done_ set and leaves; when A's body throws, B finds both flags false and
  // takes its turn.
  while (!done_) {
    if (executing_) {
      condition_.wait(lock);
      continue;
    }
    executing_ = true;
    // The body ends in set_done, which locks this same non-recursive mutex, so holding it here
    // would deadlock.
    lock.unlock();
    try {
      execute();
    } catch (...) {
      // done stays false: a caller still waiting runs the body itself.
      lock.lock();
      executing_ = false;
      condition_.notify_all();
      throw;
    }
    lock.lock();
    // No wake-up is needed on this path, because set_done has already notified and a woken waiter
    // tests done_ before executing_.
    executing_ = false;
  }
  return error_;
}

Future_thread_pool::Future_thread_pool()
    : queue_(static_cast<int>(Task_queue::default_hardware_concurrency())) {}

std::shared_ptr<Future_thread_pool> Future_thread_pool::instance() {
  Pool_holder& holder = pool_holder();
  std::lock_guard lock(holder.mutex);
  // Creating the pool under the lock gives two simultaneous first callers the same one.
  if (!holder.pool) holder.pool = std::make_shared<Future_thread_pool>();
  return holder.pool;
}

void reset_future_pool() {
  std::shared_ptr<Future_thread_pool> pool;
  {
    Pool_holder& holder = pool_holder();
    std::lock_guard lock(holder.mutex);
    pool.swap(holder.pool);
  }
  // Released outside the holder's mutex, since the destruction waits for running futures.
}

template class Future_task<bool>;
template class Future_task<int>;
template std::shared_ptr<Future_task<bool>> future<bool>(int, std::function<bool()>);
template std::shared_ptr<Future_task<int>> future<int>(int, std::function<int()>);

}  // namespace hv
