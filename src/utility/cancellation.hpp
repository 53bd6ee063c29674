#pragma once
// Cooperative cancellation of long work on a thread of its own: whoever starts the work holds
// a flag, the work runs inside a Cancellation_scope over it, and the long loops the work calls
// (spline fits, column fills) ask at their steps whether to stop, throwing Work_cancelled when
// the flag is set. Outside any scope nothing is ever cancelled, so the same loops run as they
// always did on threads that never cancel.

#include <atomic>
#include <stdexcept>

namespace hv {

// Thrown from a cancellation point once the flag of the thread's scope is set.
class Work_cancelled : public std::runtime_error {
 public:
  Work_cancelled();
};

// While it lives, this thread's cancellation points answer to `flag` (not owned; it must
// outlive the scope). Scopes nest: the innermost counts, the outer one is back when it ends.
class Cancellation_scope {
 public:
  explicit Cancellation_scope(const std::atomic<bool>& flag) noexcept;
  ~Cancellation_scope();
  Cancellation_scope(const Cancellation_scope&) = delete;
  Cancellation_scope& operator=(const Cancellation_scope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Whether the flag of this thread's scope is set; false outside any scope.
bool cancellation_requested() noexcept;
// A cancellation point: throws Work_cancelled when cancellation_requested().
void throw_if_cancelled();

}  // namespace hv
