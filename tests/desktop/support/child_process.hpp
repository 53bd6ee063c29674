#pragma once
// A QProcess a desktop test starts (the program, a display server, a tool) ends with the test
// process, however that ends (support/child_death.hpp). Call before start(), from the thread
// that outlives the child.

#include "support/child_death.hpp"

#include <QProcess>

#include <unistd.h>

namespace plx_test {

inline void dieWithTest(QProcess& process) {
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] { die_with_parent(parent); });
}

}  // namespace plx_test
