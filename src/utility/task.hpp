#pragma once
// Units of background work and the interface through which worker threads pull them.
//
// A task has a name, a run functor and an error functor. Workers call the run functor and hand
// whatever it throws to the error functor, so a failing body never ends a worker thread.

#include <functional>
#include <memory>
#include <string>

namespace hv {

class Task {
public:
  enum Run_policy {
    RUN_POLICY_QUEUE = 0,  // waits in arrival order for one of the queue's fixed workers
    RUN_POLICY_NOW = 1,    // never waits for a busy worker: the queue starts another one
  };

  using Run_functor = std::function<void()>;
  using Error_functor = std::function<void(const std::shared_ptr<Task>& task, const char* message)>;

  Task(std::string name, Run_functor run_functor, Error_functor error_functor);
  // Binds the functors to this object's virtual run and handle_error, so that a subclass
  // changes behaviour by overriding those two.
  explicit Task(std::string name);
  virtual ~Task();

  // The functors capture `this`; a copy would call into the original.
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  virtual void run();
  // Writes "Task_queue error: <message>" to standard error and to the component logger.
  virtual void handle_error(const std::shared_ptr<Task>& task, const char* message);

  const std::string& name() const { return name_; }
  const Run_functor& run_functor() const { return run_functor_; }
  const Error_functor& error_functor() const { return error_functor_; }

  // "RUN_POLICY_QUEUE", "RUN_POLICY_NOW", and "INVALID" for any other value.
  static const char* run_policy_name(int policy);

private:
  std::string name_;
  Run_functor run_functor_;
  Error_functor error_functor_;
};

// A task around a plain function object; its failures go to standard error only.
class Task_functor_wrapper : public Task {
public:
  explicit Task_functor_wrapper(std::function<void()> function);
  ~Task_functor_wrapper() override;

  // An empty function object raises std::bad_function_call.
  void run() override;
  // Writes "Error in task queue: <message>" to standard error.
  void handle_error(const std::shared_ptr<Task>& task, const char* message) override;

private:
  std::function<void()> function_;
};

std::shared_ptr<Task> make_functor_task(std::function<void()> function);

// What a worker thread sees of its queue.
class Task_provider {
public:
  virtual ~Task_provider() = default;
  virtual bool is_stopped() = 0;
  // The next task of the policy, waiting up to timeout_ms for one; null when none came.
  virtual std::shared_ptr<Task> next_task(Task::Run_policy policy, int timeout_ms) = 0;
  // Called once for every task next_task handed out, whatever its body did.
  virtual void task_done(const std::shared_ptr<Task>& task, Task::Run_policy policy) = 0;
  // Called once by every worker when it leaves.
  virtual void worker_done(Task::Run_policy policy) = 0;
};

}  // namespace hv
