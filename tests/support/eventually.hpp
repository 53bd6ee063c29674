#pragma once
// Waiting on a condition with a time-out, for tests of work that runs on other threads or in
// other processes: never a sleep in place of a state.

#include <chrono>
#include <thread>

namespace plx_test {

// Polls `condition` every few milliseconds; false when it still fails after `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace plx_test
