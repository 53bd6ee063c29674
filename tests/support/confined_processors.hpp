#pragma once
// Confines the calling thread, and so every thread and process it starts afterwards, to the
// first `count` processors of its affinity mask, as taskset confines a program; the mask is
// given back at the end of the scope.

#include <sched.h>

namespace plx_test {

class Confined_processors {
 public:
  explicit Confined_processors(int count) {
    CPU_ZERO(&saved_);
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    cpu_set_t confined;
    CPU_ZERO(&confined);
    for (int cpu = 0; ok_ && cpu < CPU_SETSIZE && count_ < count; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &confined);
        ++count_;
      }
    ok_ = ok_ && sched_setaffinity(0, sizeof confined, &confined) == 0;
  }
  ~Confined_processors() {
    if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  Confined_processors(const Confined_processors&) = delete;
  Confined_processors& operator=(const Confined_processors&) = delete;

  // Whether the mask was set; the processors it holds.
  bool ok() const { return ok_; }
  int count() const { return count_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
  int count_ = 0;
};

}  // namespace plx_test
