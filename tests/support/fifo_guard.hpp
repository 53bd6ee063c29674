#pragma once
// A FIFO for a test that names it where a file is read, with a guard against the read that
// waits on it for ever: past a generous deadline the guard opens the FIFO for writing and closes
// it again, which ends a reader's wait (the reader then meets the end of the file), and records
// that it had to. A test thus fails on what it checks instead of hanging.

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace plx_test {

class Fifo_guard {
 public:
  explicit Fifo_guard(std::string path, std::chrono::seconds deadline = std::chrono::seconds(60))
      : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watcher_ = std::thread([this, deadline] {
      std::unique_lock lock(mutex_);
      if (done_changed_.wait_for(lock, deadline, [this] { return done_; })) return;
      // Until the guard goes: a reader that opened it may read again after the first end.
      while (!done_) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          had_to_unblock_ = true;
          ::close(fd);
        }
        done_changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
      }
    });
  }
  ~Fifo_guard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
    ::unlink(path_.c_str());
  }
  Fifo_guard(const Fifo_guard&) = delete;
  Fifo_guard& operator=(const Fifo_guard&) = delete;

  const std::string& path() const { return path_; }
  bool made() const { return made_; }
  // Whether a reader waited on the FIFO past the deadline.
  bool had_to_unblock() const {
    std::lock_guard lock(mutex_);
    return had_to_unblock_;
  }

 private:
  std::string path_;
  bool made_ = false;
  mutable std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool had_to_unblock_ = false;
  std::thread watcher_;
};

}  // namespace plx_test
