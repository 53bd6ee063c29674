/*
 * Each thread has one pointer to its innermost scope's flag; scopes swap it in and out, and
 * cancellation points read it.
 */
#include "utility/cancellation.hpp"

namespace hv {

namespace {

thread_local const std::atomic<bool>* scope_flag = nullptr;

}  // namespace

Work_cancelled::Work_cancelled() : std::runtime_error("the work was cancelled") {}

Cancellation_scope::Cancellation_scope(const std::atomic<bool>& flag) noexcept : previous_(scope_flag) {
  scope_flag = &flag;
}

Cancellation_scope::~Cancellation_scope() { scope_flag = previous_; }

bool cancellation_requested() noexcept {
  const std::atomic<bool>* flag = scope_flag;
  // Relaxed suffices for the flag alone; it orders no other data between the threads.
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

void throw_if_cancelled() {
  if (cancellation_requested()) throw Work_cancelled();
}

}  // namespace hv
