/*
 * Checks how a Task supplies its run and error functors, whether it is subclassed with only a name
 * or wraps a function. The functors are called directly on the test's thread, so no worker or
 * queue is involved.
 */
#include "utility/task.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(Task, RunPolicyNames) {
  // Policies are held as int here so that values outside the enumeration can be passed too, one
  // above and one below.
  const std::pair<int, const char*> cases[] = {
      {hv::Task::RUN_POLICY_QUEUE, "RUN_POLICY_QUEUE"},
      {hv::Task::RUN_POLICY_NOW, "RUN_POLICY_NOW"},
      {7, "INVALID"},
      {-1, "INVALID"},
  };
  for (const auto& [policy, name] : cases) EXPECT_STREQ(hv::Task::run_policy_name(policy), name);
}

// A task built from a name alone dispatches its functors to the subclass's overrides.
TEST(Task, NameOnlyTaskDispatchesToOverrides) {
  struct Recording_task : hv::Task {
    Recording_task() : Task("recording") {}
    void run() override { ran = true; }
    void handle_error(const std::shared_ptr<hv::Task>& task, const char* message) override {
      seen_task = task;
      seen_message = message;
    }
    bool ran = false;
    // Once handle_error has run, this points to the very object that holds it, and the object
    // could not be destroyed while it stays set.
    std::shared_ptr<hv::Task> seen_task;
    std::string seen_message;
  };
  auto task = std::make_shared<Recording_task>();
  task->run_functor()();
  EXPECT_TRUE(task->ran);
  task->error_functor()(task, "broken");
  EXPECT_EQ(task->seen_task, task);
  EXPECT_EQ(task->seen_message, "broken");
  task->seen_task.reset();  // break the cycle
}

TEST(Task, FunctorWrapperRunsItsFunctionAndRejectsAnEmptyOne) {
  int calls = 0;
  auto task = hv::make_functor_task([&] { ++calls; });
  EXPECT_EQ(task->name(), "Task_functor_wrapper");
  task->run_functor()();
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(hv::make_functor_task(nullptr)->run_functor()(), std::bad_function_call);
}

}  // namespace
