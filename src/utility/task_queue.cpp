#include "utility/task_queue.hpp"

#include "utility/future_task.hpp"
#include "utility/impl/task_queue_worker.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace hv {
namespace {

// Every live queue state. Built on first use and never destroyed, because a state may be
// destroyed by a detached worker while the process exits.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;  // a state was created or destroyed
  std::vector<std::weak_ptr<Task_queue_state>> states;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// Under the registry mutex: drops entries whose state has gone.
void erase_expired(Registry& reg) {
  std::erase_if(reg.states, [](const auto& weak) { return weak.expired(); });
}

}  // namespace

Task_queue_statistics& Task_queue_statistics::operator+=(const Task_queue_statistics& other) {
  queue_running += other.queue_running;
  queue_queued += other.queue_queued;
  queue_completed += other.queue_completed;
  queue_workers += other.queue_workers;
  now_running += other.now_running;
  now_queued += other.now_queued;
  now_completed += other.now_completed;
  now_workers += other.now_workers;
  ++queues;
  return *this;
}

std::shared_ptr<Task_queue_state> Task_queue_state::create(unsigned workers) {
  std::shared_ptr<Task_queue_state> state(new Task_queue_state);
  std::lock_guard lock(state->mutex_);
  try {
    for (unsigned i = 0; i < workers; ++i) {
      Task_queue_worker_factory::start_worker(state, Task::RUN_POLICY_QUEUE);
      ++state->queue_block_.workers;
    }
  } catch (...) {
    // The workers already started would otherwise wait on an unreachable state for ever.
    state->stopped_ = true;
    state->queue_block_.task_available.notify_all();
    throw;
  }
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  reg.states.push_back(state);
  reg.changed.notify_all();
  return state;
}

Task_queue_state::~Task_queue_state() {
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  reg.changed.notify_all();
}

Task_queue_state::Policy_block& Task_queue_state::block(Task::Run_policy policy) {
  return policy == Task::RUN_POLICY_NOW ? now_block_ : queue_block_;
}

bool Task_queue_state::is_stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::shared_ptr<Task> Task_queue_state::next_task(Task::Run_policy policy, int timeout_ms) {
  std::unique_lock lock(mutex_);
  Policy_block& b = block(policy);
  if (b.queued.empty()) {
    if (stopped_) return nullptr;
    // One wait only: a wake-up that finds nothing returns null and the worker asks again.
    b.task_available.wait_until(
        lock, std::chrono::system_clock::now() + std::chrono::milliseconds(timeout_ms));
    if (b.queued.empty()) return nullptr;
  }
  std::shared_ptr<Task> task = std::move(b.queued.front());
  b.queued.pop_front();
  b.running.insert(task);
  return task;
}

void Task_queue_state::task_done(const std::shared_ptr<Task>& task, Task::Run_policy policy) {
  std::lock_guard lock(mutex_);
  Policy_block& b = block(policy);
  b.running.erase(task);
  b.task_finished.notify_all();
  ++b.completed;
  if (!b.queued.empty()) b.task_available.notify_all();
  if (task_finished_) task_finished_(task, policy);
}

void Task_queue_state::worker_done(Task::Run_policy policy) {
  std::lock_guard lock(mutex_);
  Policy_block& b = block(policy);
  --b.workers;
  b.worker_left.notify_all();
}

void Task_queue_state::add_locked(const std::shared_ptr<Task>& task, Task::Run_policy policy) {
  if (stopped_) throw std::runtime_error("Can't add task: task queue was already stopped");
  Policy_block& b = block(policy);
  if (policy == Task::RUN_POLICY_NOW && b.queued.size() + b.running.size() >= b.workers) {
    // Counted before the new task joins the list, so the first now-task always starts a
    // worker and k tasks added while all earlier ones still run leave k workers.
    Task_queue_worker_factory::start_worker(shared_from_this(), Task::RUN_POLICY_NOW);
    ++b.workers;
  }
  b.queued.push_back(task);
  b.task_available.notify_all();
}

void Task_queue_state::add(const std::shared_ptr<Task>& task, Task::Run_policy policy) {
  std::lock_guard lock(mutex_);
  add_locked(task, policy);
}

void Task_queue_state::add(const std::vector<std::shared_ptr<Task>>& tasks,
                           Task::Run_policy policy) {
  std::lock_guard lock(mutex_);
  for (const auto& task : tasks) add_locked(task, policy);
}

std::vector<std::shared_ptr<Task>> Task_queue_state::stop() {
  std::vector<std::shared_ptr<Task>> dropped;
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (Policy_block* b : {&queue_block_, &now_block_}) {
    dropped.insert(dropped.end(), std::make_move_iterator(b->queued.begin()),
                   std::make_move_iterator(b->queued.end()));
    b->queued.clear();
    b->task_available.notify_all();
    b->task_finished.notify_all();
    b->worker_left.notify_all();
  }
  return dropped;
}

bool Task_queue_state::is_idle_locked() const {
  return !queue_block_.busy() && !now_block_.busy();
}

void Task_queue_state::wait() {
  std::unique_lock lock(mutex_);
  while (!is_idle_locked()) {
    queue_block_.task_finished.wait(lock, [&] { return !queue_block_.busy(); });
    now_block_.task_finished.wait(lock, [&] { return !now_block_.busy(); });
  }
  if (stopped_) {
    queue_block_.worker_left.wait(lock, [&] { return queue_block_.workers == 0; });
    now_block_.worker_left.wait(lock, [&] { return now_block_.workers == 0; });
  }
}

bool Task_queue_state::is_idle() {
  std::lock_guard lock(mutex_);
  return is_idle_locked();
}

Task_queue_statistics Task_queue_state::statistics() {
  std::lock_guard lock(mutex_);
  Task_queue_statistics s;
  s.queue_running = queue_block_.running.size();
  s.queue_queued = queue_block_.queued.size();
  s.queue_completed = queue_block_.completed;
  s.queue_workers = queue_block_.workers;
  s.now_running = now_block_.running.size();
  s.now_queued = now_block_.queued.size();
  s.now_completed = now_block_.completed;
  s.now_workers = now_block_.workers;
  return s;
}

void Task_queue_state::set_task_finished_callback(Task_finished_callback callback) {
  std::lock_guard lock(mutex_);
  task_finished_ = std::move(callback);
}

unsigned Task_queue::default_hardware_concurrency() { return std::thread::hardware_concurrency(); }

Task_queue::Task_queue(int workers, Hardware_concurrency hardware_concurrency) {
  std::int64_t n = workers;
  if (n < 1) n = hardware_concurrency();  // an empty function raises std::bad_function_call
  if (n < 1) n = 1;
  state_ = Task_queue_state::create(static_cast<unsigned>(n));
  state_->set_task_finished_callback(
      [this](const std::shared_ptr<Task>& task, Task::Run_policy policy) {
        on_task_done(task, policy);
      });
}

Task_queue::~Task_queue() {
  stop();
  wait();
  state_->set_task_finished_callback(nullptr);
}

void Task_queue::add(const std::shared_ptr<Task>& task, Task::Run_policy policy) {
  state_->add(task, policy);
}

void Task_queue::add(const std::vector<std::shared_ptr<Task>>& tasks, Task::Run_policy policy) {
  state_->add(tasks, policy);
}

void Task_queue::add(std::function<void()> function, Task::Run_policy policy) {
  add(make_functor_task(std::move(function)), policy);
}

void Task_queue::wait() { state_->wait(); }

void Task_queue::stop() {
  std::vector<std::shared_ptr<Task>> dropped = state_->stop();
  // A dropped plain task is simply released. A dropped future would leave its waiter blocked
  // for ever, so it ends with an error instead.
  for (const auto& task : dropped) {
    if (auto future = std::dynamic_pointer_cast<Future_task_base>(task)) {
      future->on_error(future, "task queue was stopped");
    }
  }
}

bool Task_queue::is_idle() { return state_->is_idle(); }

Task_queue_statistics Task_queue::statistics() { return state_->statistics(); }

void Task_queue::on_task_done(const std::shared_ptr<Task>&, Task::Run_policy) {}

std::vector<Task_queue_statistics> Task_queue::all_statistics() {
  // The states are collected under the registry mutex and read after it is released, so no
  // state lock is ever taken inside the registry mutex (creation nests them the other way).
  std::vector<std::shared_ptr<Task_queue_state>> live;
  {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    erase_expired(reg);
    for (const auto& weak : reg.states) {
      if (auto state = weak.lock()) live.push_back(std::move(state));
    }
  }
  std::vector<Task_queue_statistics> result;
  for (const auto& state : live) result.push_back(state->statistics());
  return result;
}

void Task_queue::wait_for_queue_count(unsigned n) {
  Registry& reg = registry();
  std::unique_lock lock(reg.mutex);
  const auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(5);
  // A state counts as gone as soon as its last owner lets go, before its destructor wakes us.
  auto count = [&] {
    erase_expired(reg);
    return reg.states.size();
  };
  reg.changed.wait_until(lock, deadline, [&] { return count() == n; });
  const std::size_t alive = count();
  if (alive != n) {
    throw std::runtime_error("Timeout waiting for there to be " + std::to_string(n) +
                             " task queue objects. There are still " + std::to_string(alive) +
                             " objects remaining");
  }
}

void Task_queue::wait_for_now_workers(unsigned n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    std::uint64_t workers = 0;
    for (const auto& s : all_statistics()) workers += s.now_workers;
    if (workers == n || std::chrono::steady_clock::now() >= deadline) return;
    // Worker starts wake no condition; a short poll is enough for this test-facing wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace hv
