/*
 * Gives each task two stored functors, one for its work and one for its failures, and a ready-made
 * task that wraps a plain function object.
 */
#include "utility/task.hpp"

#include "utility/log.hpp"

#include <iostream>
#include <utility>

namespace hv {

// Overrides of run and handle_error have no effect here unless the given functors call them.
Task::Task(std::string name, Run_functor run_functor, Error_functor error_functor)
    : name_(std::move(name)),
      run_functor_(std::move(run_functor)),
      error_functor_(std::move(error_functor)) {}

// The lambdas look up the virtual functions when invoked, not here, so they reach a subclass's
// overrides once its construction has finished.
Task::Task(std::string name)
    : name_(std::move(name)),
      run_functor_([this] { run(); }),
      error_functor_([this](const std::shared_ptr<Task>& task, const char* message) {
        handle_error(task, message);
      }) {}

Task::~Task() = default;

void Task::run() {}

void Task::handle_error(const std::shared_ptr<Task>&, const char* message) {
  std::cerr << "Task_queue error: " << message << std::endl;
  HV_DLOG(log_component::MISC, log_level::ERROR, "Task_queue error: %s", message);
}

const char* Task::run_policy_name(int policy) {
  switch (policy) {
    case RUN_POLICY_QUEUE: return "RUN_POLICY_QUEUE";
    case RUN_POLICY_NOW: return "RUN_POLICY_NOW";
    default: return "INVALID";
  }
}

Task_functor_wrapper::Task_functor_wrapper(std::function<void()> function)
    : Task("Task_functor_wrapper"), function_(std::move(function)) {}

Task_functor_wrapper::~Task_functor_wrapper() = default;

// Exceptions are left to escape, since the caller of the run functor needs them to report a
// failure.
void Task_functor_wrapper::run() { function_(); }

void Task_functor_wrapper::handle_error(const std::shared_ptr<Task>&, const char* message) {
  std::cerr << "Error in task queue: " << message << std::endl;
}

std::shared_ptr<Task> make_functor_task(std::function<void()> function) {
  return std::make_shared<Task_functor_wrapper>(std::move(function));
}

}  // namespace hv
