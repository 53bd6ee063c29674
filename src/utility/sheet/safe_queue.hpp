#pragma once
// The unbounded thread-safe first-in-first-out queue of the delimited-text reader and the
// spreadsheet import: producers never wait, consumers wait while it is empty.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace hv {

template <class T>
class Safe_queue {
 public:
  // Appends at the back, then wakes one waiting consumer.
  void push(T value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(value));
    }
    condition_.notify_one();
  }

  // Takes the front element out, waiting while there is none.
  T pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !items_.empty(); });
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

 private:
  std::deque<T> items_;
  std::mutex mutex_;
  std::condition_variable condition_;
};

}  // namespace hv
