#pragma once
// The CPU time of the thread that runs a piece of background work, for tests that a Cancel
// stops the work and not only its dialog: the background work hook names the worker thread
// (and may hold it at its start), and /proc tells how much CPU that thread has used and
// whether it still exists.

#include "desktop/shell/background_task.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace plx_test {

// The CPU seconds (user and system) thread `tid` of this process has used; none once it ended.
inline std::optional<double> threadCpuSeconds(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The fields after the command's closing parenthesis, starting with the state (field 3).
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// Names the thread of the next piece of background work; with `hold`, keeps it at its start
// until release().
class WorkerWatch {
 public:
  explicit WorkerWatch(bool hold = false) : holding_(hold) {
    setBackgroundWorkHook([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (tid_ == 0) tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
    });
  }
  ~WorkerWatch() {
    release();
    setBackgroundWorkHook(nullptr);
  }
  WorkerWatch(const WorkerWatch&) = delete;
  WorkerWatch& operator=(const WorkerWatch&) = delete;

  // 0 until the work has started.
  pid_t tid() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return tid_;
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  bool holding_;
};

// Follows the watched worker's CPU time from a thread of its own (the interface thread may be
// inside the work's wait meanwhile), until the worker has ended.
class WorkerCpu {
 public:
  explicit WorkerCpu(WorkerWatch& watch) : WorkerCpu([&watch] { return watch.tid(); }) {}
  // `workerTid` answers 0 until the worker is known.
  explicit WorkerCpu(std::function<pid_t()> workerTid)
      : sampler_([this, workerTid = std::move(workerTid)] {
          pid_t tid = 0;
          while (!stop_.load() && (tid = workerTid()) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          while (!stop_.load()) {
            const std::optional<double> now = threadCpuSeconds(tid);
            {
              const std::lock_guard<std::mutex> lock(mutex_);
              if (!now) {
                ended_ = true;
                break;
              }
              last_ = *now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~WorkerCpu() {
    stop_.store(true);
    sampler_.join();
  }
  WorkerCpu(const WorkerCpu&) = delete;
  WorkerCpu& operator=(const WorkerCpu&) = delete;

  // The last CPU time seen, in seconds.
  double seconds() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  bool ended() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  // Waits, generously (the machine may be loaded), for the worker to end; false if it runs on.
  bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::mutex mutex_;
  double last_ = 0;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace plx_test
