#pragma once
// Small synchronisation aids for the task-queue tests. Every wait is bounded, so that a
// deadlock fails the test instead of hanging the test run.

#include "utility/impl/task_queue_worker.hpp"
#include "utility/task.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plx_test {

using namespace std::chrono_literals;

// Holds task bodies "running" until the test opens it.
class Gate {
public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  // True when opened within the time-out.
  bool wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, timeout, [this] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

// A count that a test can wait on.
class Counter {
public:
  void add() {
    std::lock_guard lock(mutex_);
    ++value_;
    condition_.notify_all();
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // True when the count reached n within the time-out.
  bool wait_for(int n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, timeout, [&] { return value_ >= n; });
  }

private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int value_ = 0;
};

// Runs f on its own thread and gives up on the whole test binary when it does not return in
// time: a hung call cannot be cancelled, and leaving it would hang the run.
inline void finish_within(std::chrono::milliseconds timeout, std::function<void()> f,
                          const char* what) {
  struct Shared {
    Gate finished;
    std::function<void()> f;
  };
  auto shared = std::make_shared<Shared>();
  shared->f = std::move(f);
  std::thread thread([shared] {
    shared->f();
    shared->finished.open();
  });
  if (!shared->finished.wait(timeout)) {
    std::fprintf(stderr, "timed out: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
  }
  thread.join();
}

// Polls a condition up to the time-out; for counts that no condition variable announces.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Takes the place of worker threads: records every start. The test must call finish_all
// before the queue is destroyed, because the queue's destructor waits for its workers.
class Recording_override : public hv::Task_queue_worker_factory::Test_override {
public:
  struct Start {
    std::shared_ptr<hv::Task_provider> provider;
    hv::Task::Run_policy policy;
  };

  void start_worker(std::shared_ptr<hv::Task_provider> provider,
                    hv::Task::Run_policy policy) override {
    std::lock_guard lock(mutex_);
    starts_.push_back({std::move(provider), policy});
  }
  std::vector<Start> starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  // Reports every recorded worker as gone.
  void finish_all() {
    for (const Start& s : starts()) s.provider->worker_done(s.policy);
    std::lock_guard lock(mutex_);
    starts_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<Start> starts_;
};

// A task whose body and error functor are the test's.
inline std::shared_ptr<hv::Task> make_task(std::string name, std::function<void()> body,
                                           hv::Task::Error_functor on_error = {}) {
  if (!on_error) on_error = [](const std::shared_ptr<hv::Task>&, const char*) {};
  return std::make_shared<hv::Task>(std::move(name), std::move(body), std::move(on_error));
}

}  // namespace plx_test
