#pragma once
// Helpers shared by the engine's thread tests: waiting on a condition, the nice values of the
// process's threads; the search settings over a small line come from support/line_settings.hpp.

#include "support/line_settings.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plx_test {

// Polls `condition` until it holds or `timeout` passes; the result is its last value. The
// timeout is generous: a loaded machine must not fail a test that is only slow.
template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The kernel ids of the process's threads.
inline std::vector<int> thread_ids() {
  std::vector<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.push_back(std::atoi(entry.path().filename().c_str()));
  return ids;
}

// The ids of the process's threads that are not in `known`.
inline std::vector<int> new_thread_ids(const std::vector<int>& known) {
  std::vector<int> out;
  for (const int id : thread_ids())
    if (std::find(known.begin(), known.end(), id) == known.end()) out.push_back(id);
  return out;
}

// The nice value of one thread; INT_MIN when it cannot be read (the thread has ended).
inline int thread_nice(int id) {
  errno = 0;
  const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  return errno == 0 ? value : INT_MIN;
}

}  // namespace plx_test
