#pragma once
// A process a test starts (our server, the program, a helper) must end with the test process,
// however that ends: a crash, a sanitizer's report or a SIGKILL from ctest's time-out run no
// destructor, and a child left running keeps the output pipe of ctest (and of CI) open.
//
// The kernel's parent-death signal does it: die_with_parent runs in the child between fork and
// exec. The signal follows the thread that forked, not the whole process, so a child must be
// started from a thread that outlives it (the test's own thread, as every test here does).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace plx_test {

// In the child after fork (async-signal-safe): SIGKILL once the parent is gone. `parent` is the
// test process's pid taken before the fork; when the parent ended before the request was made
// the child was already handed to another parent and ends at once.
inline void die_with_parent(pid_t parent) noexcept {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}

}  // namespace plx_test
