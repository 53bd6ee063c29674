// A save killed at a random moment (kill -9 of a process saving over and over) leaves the old
// project or the new one, whole, and the next save removes what the killed one left behind.
// Two hundred child processes, each started, killed and checked: some 20 s on an idle
// machine, hence the suite's "Slow" (ctest label "slow").

#include "evo/settings/project.hpp"
#include "support/child_death.hpp"
#include "utility/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using plx_test::entry_names;
using plx_test::Scratch_directory;

constexpr int trials = 200;
// Enough rows that one save takes a few milliseconds, so that a random kill lands in its
// steps: the archive's writing, the flush, the sync and the rename.
constexpr const char* child_rows = "1000";

class Save_child {
 public:
  Save_child(const std::string& path, const std::string& tag) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const char* argv[] = {PLX_PROJECT_SAVE_CHILD, path.c_str(), tag.c_str(), child_rows, nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A child that saves for ever must not outlive a test that is killed.
      plx_test::die_with_parent(parent);
      ::dup2(out[1], STDOUT_FILENO);
      ::execve(PLX_PROJECT_SAVE_CHILD, const_cast<char**>(argv), environ);
      ::_exit(127);
    }
    if (pid_ < 0) pid_ = -1;
    ::close(out[1]);
    output_ = ::fdopen(out[0], "r");
  }
  ~Save_child() {
    kill();
    if (output_) std::fclose(output_);
  }

  // The next line the child printed, without its line feed; empty at the end.
  std::string line() {
    char buffer[256];
    if (!output_ || !std::fgets(buffer, sizeof buffer, output_)) return {};
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool started() const { return pid_ > 0 && output_; }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

bool is_leftover(const std::string& entry) { return entry.rfind(".killed.qpj.tmp-", 0) == 0; }

// In memory where it can: a kill is no power cut, and the syncs of a disk would make the
// trials slow without testing anything more.
std::string scratch_base() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
             ? std::string("/dev/shm")
             : std::filesystem::temp_directory_path().string();
}

TEST(ProjectSaveKilledSlow, LeavesTheOldOrTheNewProjectWholeAndTheNextSaveCleansUp) {
  Scratch_directory dir(scratch_base());
  const std::string path = dir / "killed.qpj";
  std::string whole = "start";
  {
    evo::Project first(whole, true);
    ASSERT_TRUE(first.save_to_path(path));
  }
  // How long a save of the child's project takes here, measured on the child itself: the
  // random delays spread over a few of them.
  std::chrono::microseconds save_time{0};
  {
    Save_child child(path, "measure");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.line(), "ready");
    ASSERT_EQ(child.line(), "saved measure-0");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(child.line(), "saved measure-1");
    save_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    child.kill();
    whole = "measure-1";
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 draw(seed);
  std::uniform_int_distribution<long> delay(0, 3 * save_time.count() + 1000);
  int left_behind = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string tag = "t" + std::to_string(trial);
    Save_child child(path, tag);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.line(), "ready");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(draw)));
    child.kill();
    // What the child reported as saved before it died, then the one it may have been writing.
    long saved = -1;
    for (std::string line; !(line = child.line()).empty();)
      if (line.rfind("saved " + tag + "-", 0) == 0) saved = std::stol(line.substr(line.rfind('-') + 1));
    std::set<std::string> allowed{tag + "-" + std::to_string(saved + 1)};
    if (saved >= 0)
      allowed.insert(tag + "-" + std::to_string(saved));
    else
      allowed.insert(whole);

    evo::Project found("", true);
    std::string reason;
    ASSERT_TRUE(found.load_from_path(path, &reason)) << reason;
    ASSERT_EQ(allowed.count(found.name), 1u) << found.name;
    int leftovers = 0;
    for (const std::string& entry : entry_names(dir.path())) {
      if (entry == "killed.qpj") continue;
      ASSERT_TRUE(is_leftover(entry)) << entry;
      ++leftovers;
    }
    left_behind += leftovers > 0;

    found.name = "after-" + tag;
    ASSERT_TRUE(found.save_to_path(path));
    EXPECT_EQ(entry_names(dir.path()), std::set<std::string>{"killed.qpj"});
    whole = found.name;
  }
  // Most kills land inside a save; none at all would mean the test missed what it is for.
  EXPECT_GT(left_behind, 0);
}

}  // namespace
