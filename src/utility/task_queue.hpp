#pragma once
// The task queue: runs tasks on worker threads under two run policies.
//
// RUN_POLICY_QUEUE tasks wait in arrival order for one of a fixed set of workers started with
// the queue. RUN_POLICY_NOW tasks never wait for a busy worker: adding one while every
// now-worker is busy starts another, and now-workers leave again after a minute without work.
//
// Task_queue is a handle that owns a Task_queue_state; workers reach the state only through
// the Task_provider interface and keep it alive until the last of them has left. A process-wide
// registry lists every live state.
//
// Locks: a state's lock is taken before the worker factory's mutex and before the registry's
// mutex, never the other way round.

#include "utility/task.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace hv {

// The counts of one queue, or the sum of several.
struct Task_queue_statistics {
  std::uint64_t queue_running = 0;
  std::uint64_t queue_queued = 0;
  std::uint64_t queue_completed = 0;
  std::uint64_t queue_workers = 0;
  std::uint64_t now_running = 0;
  std::uint64_t now_queued = 0;
  std::uint64_t now_completed = 0;
  std::uint64_t now_workers = 0;
  std::int32_t queues = 0;  // records added into this one; 0 in one queue's snapshot

  Task_queue_statistics& operator+=(const Task_queue_statistics& other);
  bool operator==(const Task_queue_statistics&) const = default;
};

class Task_queue_state : public Task_provider,
                         public std::enable_shared_from_this<Task_queue_state> {
public:
  using Task_finished_callback =
      std::function<void(const std::shared_ptr<Task>& task, Task::Run_policy policy)>;

  // Creates a state with `workers` RUN_POLICY_QUEUE workers and lists it in the registry.
  static std::shared_ptr<Task_queue_state> create(unsigned workers);
  ~Task_queue_state() override;

  bool is_stopped() override;
  std::shared_ptr<Task> next_task(Task::Run_policy policy, int timeout_ms) override;
  void task_done(const std::shared_ptr<Task>& task, Task::Run_policy policy) override;
  void worker_done(Task::Run_policy policy) override;

  // Throws std::runtime_error once the state is stopped.
  virtual void add(const std::shared_ptr<Task>& task, Task::Run_policy policy);
  void add(const std::vector<std::shared_ptr<Task>>& tasks, Task::Run_policy policy);

  // Refuses further tasks, wakes every waiter and drops the queued tasks (returned to the
  // caller so that it can release them after the lock is gone).
  std::vector<std::shared_ptr<Task>> stop();
  void wait();
  bool is_idle();
  Task_queue_statistics statistics();
  // Called after every finished task with the state's lock held.
  void set_task_finished_callback(Task_finished_callback callback);

private:
  Task_queue_state() = default;

  struct Policy_block {
    std::condition_variable task_available;
    std::condition_variable task_finished;
    std::condition_variable worker_left;
    std::list<std::shared_ptr<Task>> queued;
    // One entry per task object however often it was added.
    std::set<std::shared_ptr<Task>, std::owner_less<std::shared_ptr<Task>>> running;
    std::uint64_t workers = 0;
    std::uint64_t completed = 0;

    bool busy() const { return !queued.empty() || !running.empty(); }
  };

  Policy_block& block(Task::Run_policy policy);
  void add_locked(const std::shared_ptr<Task>& task, Task::Run_policy policy);
  bool is_idle_locked() const;

  std::mutex mutex_;
  bool stopped_ = false;
  Task_finished_callback task_finished_;
  Policy_block queue_block_;
  Policy_block now_block_;
};

class Task_queue {
public:
  using Hardware_concurrency = std::function<unsigned()>;
  static unsigned default_hardware_concurrency();

  // A worker count below 1 is replaced by hardware_concurrency(), and a value below 1 by 1.
  explicit Task_queue(int workers = 0,
                      Hardware_concurrency hardware_concurrency = default_hardware_concurrency);
  // Stops, waits until running tasks have ended and every worker has left.
  virtual ~Task_queue();
  Task_queue(const Task_queue&) = delete;
  Task_queue& operator=(const Task_queue&) = delete;

  virtual void add(const std::shared_ptr<Task>& task, Task::Run_policy policy);
  void add(const std::vector<std::shared_ptr<Task>>& tasks, Task::Run_policy policy);
  void add(std::function<void()> function, Task::Run_policy policy);

  // Returns when no task is queued or running; after a stop also only once every worker left.
  virtual void wait();
  // Refuses further tasks and drops the queued ones unrun. Running tasks run to their end.
  // A dropped future is failed with "task queue was stopped" so that its waiter wakes.
  void stop();
  bool is_idle();
  Task_queue_statistics statistics();

  // One snapshot per live queue of the process, in creation order.
  static std::vector<Task_queue_statistics> all_statistics();
  // Waits up to 5 s until exactly n queues are alive; throws std::runtime_error otherwise.
  static void wait_for_queue_count(unsigned n);
  // Waits up to 1 s until the now-workers of all live queues number n; returns either way.
  static void wait_for_now_workers(unsigned n);

protected:
  // Called after every finished task, with the queue's lock held: must not call into the
  // same queue.
  virtual void on_task_done(const std::shared_ptr<Task>& task, Task::Run_policy policy);

private:
  std::shared_ptr<Task_queue_state> state_;
};

}  // namespace hv
