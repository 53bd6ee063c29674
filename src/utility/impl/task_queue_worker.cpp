/*
 * Runs tasks on detached threads. The factory passes a start request to a registered override or
 * starts a thread, whose loop takes a task from the provider, runs it, reports it done and asks
 * again. A throwing task goes to its error functor and the loop carries on, while an exception
 * from the provider ends the loop. Either way the worker finishes by calling worker_done.
 */
#include "utility/impl/task_queue_worker.hpp"

#include "utility/log.hpp"
#include "utility/system_info.hpp"
#include "utility/time.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace hv {
namespace {

// Built on first use and never destroyed: detached workers may still start or finish while
// the process exits.
struct Factory_state {
  std::mutex mutex;
  // Not owned, and guarded by the mutex; while it is null, real threads are started.
  Task_queue_worker_factory::Test_override* override_ = nullptr;
};

Factory_state& factory_state() {
  static Factory_state* state = new Factory_state;
  return *state;
}

// Every line of the workers goes to MISC at ERROR. Logging happens inside handlers of the
// worker's last line of defence, so a failure to log must not escape either.
#define LOG_ERROR(...)                                                  \
  do {                                                                  \
    try {                                                               \
      HV_DLOG(log_component::MISC, log_level::ERROR, __VA_ARGS__);      \
    } catch (...) {                                                     \
    }                                                                   \
  } while (false)

}  // namespace

Task_queue_worker::Action_timer::~Action_timer() = default;

boost::posix_time::ptime Task_queue_worker::Action_timer::now() const { return utc_now(); }

bool Task_queue_worker::Action_timer::expired() const {
  // A worker that has not finished a task yet has no last action, so it does not count as idle
  // however long it waits for its first one.
  if (last_action_.is_not_a_date_time()) return false;
  return milliseconds_between(now(), last_action_) >= limit_;
}

void Task_queue_worker::start(std::shared_ptr<Task_provider> provider, Task::Run_policy policy,
                              std::shared_ptr<Action_timer> timer) {
  // The thread holds its own shared pointers, so provider and timer stay alive after the caller
  // has dropped theirs. Nobody can join it; worker_done is how the provider learns that it is
  // leaving.
  std::thread([provider = std::move(provider), policy, timer = std::move(timer)] {
    work_loop(provider, policy, timer);
  }).detach();
}

void Task_queue_worker::work_loop(const std::shared_ptr<Task_provider>& provider,
                                  Task::Run_policy policy,
                                  const std::shared_ptr<Action_timer>& timer) {
  try {
    lower_thread_priority();  // a failure is logged there; the worker runs all the same
    while (!provider->is_stopped()) {
      std::shared_ptr<Task> task = provider->next_task(policy, timer->limit());
      if (task) {
        // This inner try keeps one task's failure from reaching the outer handlers, which would
        // end the worker.
        try {
          task->run_functor()();
        } catch (const std::exception& e) {
          handle_error(task, e.what());
        } catch (...) {
          handle_error(task, "caught unknown exception");
        }
        // Marking after the run, failed or not, keeps a long task's own running time from counting
        // as idle time.
        timer->mark();
        provider->task_done(task, policy);
      } else if (policy == Task::RUN_POLICY_NOW && timer->expired()) {
        // With a limit of 60000, a worker that gets no task 59999 ms after its last mark asks
        // again, and at 60000 ms it leaves. Under another policy an empty answer only leads back
        // to the stop check.
        break;
      }
    }
  } catch (const std::exception& e) {
    LOG_ERROR("Exception in Task_queue_worker work loop: %s", e.what());
  } catch (...) {
    LOG_ERROR("Unknown exception in Task_queue_worker work loop");
  }
  // Reached after a failed loop too. It needs its own handlers because an exception leaving a
  // thread's function terminates the process.
  try {
    provider->worker_done(policy);
  } catch (const std::exception& e) {
    LOG_ERROR("Exception in Task_queue_worker when invoking Task_provider::worker_done: %s",
              e.what());
  } catch (...) {
    LOG_ERROR("Unknown exception in Task_queue_worker when invoking Task_provider::worker_done");
  }
}

// The message may point into the exception being handled, so it is good only during this call; a
// functor that keeps it must copy it, as Future_task_base::on_error does into a string.
void Task_queue_worker::handle_error(const std::shared_ptr<Task>& task, const char* message) {
  try {
    task->error_functor()(task, message);  // an empty functor throws like a failing one
  } catch (const std::exception& e) {
    LOG_ERROR("Task_queue_worker::handle_error for task %s got exception '%s' while "
              "processing previous exception '%s'",
              task->name().c_str(), e.what(), message);
  } catch (...) {
    LOG_ERROR("Task_queue_worker::handle_error for task %s got unknown exception while "
              "processing exception '%s'",
              task->name().c_str(), message);
  }
}

Task_queue_worker_factory::Test_override::Test_override() {
  Factory_state& state = factory_state();
  std::lock_guard lock(state.mutex);
  state.override_ = this;
}

Task_queue_worker_factory::Test_override::~Test_override() {
  Factory_state& state = factory_state();
  std::lock_guard lock(state.mutex);
  state.override_ = nullptr;
}

void Task_queue_worker_factory::start_worker(std::shared_ptr<Task_provider> provider,
                                             Task::Run_policy policy) {
  Factory_state& state = factory_state();
  // Held through the override's call, so the registration cannot change meanwhile. The mutex is
  // not recursive: an override must not create or destroy a Test_override from inside
  // start_worker.
  std::lock_guard lock(state.mutex);
  if (state.override_) {
    state.override_->start_worker(std::move(provider), policy);
    return;
  }
  // Each worker gets its own timer, since Action_timer has no lock and idleness is counted per
  // worker.
  Task_queue_worker::start(std::move(provider), policy,
                           std::make_shared<Task_queue_worker::Action_timer>(idle_limit_ms));
}

#undef LOG_ERROR

}  // namespace hv
