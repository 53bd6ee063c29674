// Several runs of the program share one tickets file: two that keep a ticket at the same
// moment keep both, and a run's last ticket of each server is what the file ends with; the file
// is never met torn; a run killed in the middle of its write leaves a temporary file that the
// next read or write removes, while a running writer's stays; a run that waits past the
// deadline for another's lock loses that one ticket from the file only, and says so in the log.
// The runs are real processes (plx_ticket_keeper_child), let go at one moment.

#include "net/ticket_store.hpp"
#include "support/child_death.hpp"
#include "support/eventually.hpp"
#include "support/log_lines.hpp"
#include "support/read_file.hpp"
#include "utility/log_config.hpp"
#include "utility/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace ticket_file_runs_test {

using namespace std::chrono_literals;
using plx_test::eventually;

// In memory where it can: the runs' syncs on a disk would make the rounds slow without testing
// anything more.
std::string scratch_base() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
             ? std::string("/dev/shm")
             : std::filesystem::temp_directory_path().string();
}

// A settings folder of its own (0700, as mkdtemp makes it), removed with what it holds.
class Folder : public plx_test::Scratch_directory {
 public:
  Folder() : Scratch_directory(scratch_base()) {}
  std::string file() const { return *this / net::ticket_file_name; }
  std::set<std::string> names() const { return plx_test::entry_names(path()); }
};

// The gate the runs wait at: their standard input, which ends for all of them at once.
class Gate {
 public:
  Gate() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Gate() {
    open();
    ::close(ends_[0]);
  }
  int reading() const { return ends_[0]; }
  void open() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2];
};

// One run of plx_ticket_keeper_child; killed with the test if it still runs.
class Keeper {
 public:
  Keeper(const Folder& folder, int first_port, int keys, int keeps, const Gate& gate, bool stop_in_write = false) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string first = std::to_string(first_port), count = std::to_string(keys), many = std::to_string(keeps);
    std::vector<const char*> argv = {PLX_TICKET_KEEPER_CHILD, folder.path().c_str(), first.c_str(), count.c_str(),
                                     many.c_str()};
    if (stop_in_write) argv.push_back("stop-in-write");
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      plx_test::die_with_parent(parent);
      ::dup2(gate.reading(), STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execve(PLX_TICKET_KEEPER_CHILD, const_cast<char**>(argv.data()), environ);
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = out[0];
  }
  ~Keeper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the run has said `line`, waiting for it up to `deadline`; false when it ended or
  // the deadline passed first.
  bool said(const std::string& line, std::chrono::milliseconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (said_.find(line + "\n") != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 100))) <= 0) {
        if (left.count() <= 0) return false;
        continue;
      }
      char buffer[256];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return false;
      said_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Its exit status, 128 + the signal when one ended it.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait_exit();
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string said_;
};

// The session the file keeps for 127.0.0.1:`port` without a certificate; "" for none (or no
// whole file).
std::string kept_for(const Folder& folder, int port) {
  const auto entries = net::parse_ticket_file(plx_test::read_file(folder.file()));
  if (!entries) return {};
  for (const net::Kept_ticket& e : *entries)
    if (e.key == net::Ticket_key{"127.0.0.1", port, ""}) return e.session;
  return {};
}

// The session the keeper starting at `first_port` keeps last for each of its `keys` servers.
std::string last_of(int first_port, int keys, int keeps, int key) {
  int last = -1;
  for (int k = 0; k < keeps; ++k)
    if (k % keys == key) last = k;
  return "s" + std::to_string(first_port) + "-" + std::to_string(last);
}

// Two runs each keep one ticket, for its own server, at the same moment into a folder without
// a file. Before the lock, both tickets stayed in few rounds: each run read no file, and the
// later rename put the file of one ticket over the other's.
TEST(TicketFileRuns, TwoRunsKeepingATicketAtOneMomentKeepBothEveryTime) {
  int lost_first = 0, lost_second = 0;
  for (int round = 0; round < 100; ++round) {
    Folder folder;
    Gate gate;
    Keeper first(folder, 7001, 1, 1, gate), second(folder, 7002, 1, 1, gate);
    ASSERT_TRUE(first.said("ready") && second.said("ready")) << "round " << round;
    gate.open();
    ASSERT_EQ(first.wait_exit(), 0);
    ASSERT_EQ(second.wait_exit(), 0);
    lost_first += kept_for(folder, 7001) != "s7001-0";
    lost_second += kept_for(folder, 7002) != "s7002-0";
  }
  EXPECT_EQ(lost_first, 0) << "of 100 rounds";
  EXPECT_EQ(lost_second, 0) << "of 100 rounds";
}

// Two runs keep 500 tickets each over 8 servers of their own: every one of the 16 servers ends
// with its run's last ticket, and the file, read all along, is whole every time.
TEST(TicketFileRuns, EveryServerEndsWithItsRunsLastTicketAndTheFileIsNeverTorn) {
  constexpr int keys = 8, keeps = 500;
  Folder folder;
  Gate gate;
  Keeper first(folder, 7100, keys, keeps, gate), second(folder, 7100 + keys, keys, keeps, gate);
  ASSERT_TRUE(first.said("ready") && second.said("ready"));
  gate.open();
  int reads = 0, torn = 0;
  bool first_done = false, second_done = false;
  const auto until = std::chrono::steady_clock::now() + 300s;
  while (!(first_done && second_done)) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the runs did not end";
    if (::access(folder.file().c_str(), F_OK) == 0) {
      ++reads;
      // A file replaced between the check and the read is read whole too: the rename swaps it.
      torn += !net::parse_ticket_file(plx_test::read_file(folder.file())).has_value();
    }
    first_done = first_done || first.said("kept", 1ms);
    second_done = second_done || second.said("kept", 1ms);
  }
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  int older = 0;
  for (int key = 0; key < keys; ++key) {
    older += kept_for(folder, 7100 + key) != last_of(7100, keys, keeps, key);
    older += kept_for(folder, 7100 + keys + key) != last_of(7100 + keys, keys, keeps, key);
  }
  EXPECT_EQ(older, 0) << "of 16 servers end with an older ticket than their run's last\n"
                      << plx_test::read_file(folder.file()).substr(0, 2000);
}

// True when a file or anything else stands at `path`.
bool stands(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A run killed while it writes (stopped once its temporary file is written, before the rename)
// leaves that file, with its sessions in it, at 0600. While it still runs, its file stays and
// its lock keeps another run's keep out until the deadline, which loses that ticket from the
// file only and says so in the log; once it is killed, the next read of the file removes what
// it left, and so does the next write.
TEST(TicketFileRuns, AKilledWritersTemporaryFileGoesAtTheNextReadOrWrite) {
  Folder folder;
  const std::string settled = net::ticket_file_text({{{"127.0.0.1", 7300, ""}, "settled"}});
  net::write_private_file(folder.file(), settled, "session tickets file");

  for (const bool by_a_write : {false, true}) {
    SCOPED_TRACE(by_a_write ? "cleaned by a write" : "cleaned by a read");
    Gate gate;
    Keeper killed(folder, 7301, 1, 1, gate, true);
    ASSERT_TRUE(killed.said("ready"));
    gate.open();
    ASSERT_TRUE(killed.said("writing"));
    const std::string leftover = folder.file() + ".new-" + std::to_string(killed.pid());
    ASSERT_TRUE(stands(leftover));
    struct stat status {};
    ASSERT_EQ(::stat(leftover.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(plx_test::read_file(leftover),
              net::ticket_file_text({{{"127.0.0.1", 7300, ""}, "settled"}, {{"127.0.0.1", 7301, ""}, "s7301-0"}}));

    // A running writer's file stays.
    net::Ticket_store reader(folder.path());
    EXPECT_TRUE(stands(leftover));
    EXPECT_EQ(reader.find({"127.0.0.1", 7300, ""}), "settled");
    if (!by_a_write) {
      // Its lock is held: a keep waits for it until the deadline, then keeps its ticket for
      // this run only, and says so, once, and in the log.
      hv::dlog_stop();
      hv::dlog_scope scope("[]");
      const auto lines = plx_test::capture_log(hv::log_component::NETWORK, hv::log_level::WARNING);
      const auto began = std::chrono::steady_clock::now();
      EXPECT_EQ(reader.keep({"127.0.0.1", 7302, ""}, "waited"),
                "Session tickets are not kept for the next start: another run of the program has held the lock of " +
                    folder.file() + " for over " + std::to_string(net::ticket_lock_deadline.count()) + " ms");
      EXPECT_GE(std::chrono::steady_clock::now() - began, net::ticket_lock_deadline);
      EXPECT_EQ(reader.keep({"127.0.0.1", 7304, ""}, "waited too"), "");
      EXPECT_NE(lines->out.str().find("The session ticket of 127.0.0.1:7302 is not kept for the next start: another "
                                      "run of the program held the lock of " +
                                      folder.file()),
                std::string::npos)
          << lines->out.str();
      EXPECT_EQ(reader.find({"127.0.0.1", 7302, ""}), "waited");
      EXPECT_EQ(plx_test::read_file(folder.file()), settled);
    }

    killed.kill();
    EXPECT_TRUE(stands(leftover));
    if (by_a_write) {
      net::Ticket_store writer(folder.path());
      EXPECT_EQ(writer.keep({"127.0.0.1", 7303, ""}, "after"), "");
      EXPECT_EQ(kept_for(folder, 7303), "after");
    } else {
      net::Ticket_store again(folder.path());
      EXPECT_EQ(again.find({"127.0.0.1", 7300, ""}), "settled");
    }
    EXPECT_FALSE(stands(leftover)) << "the killed writer's file is left";
  }
  EXPECT_EQ(kept_for(folder, 7300), "settled");
  EXPECT_EQ(folder.names(), (std::set<std::string>{net::ticket_file_name, std::string(net::ticket_file_name) + ".lock"}));
}

// What the clean-up removes: a writer's temporary file that nobody holds locked, whatever
// number it bears (a running process may have the number of a killed writer); never a link,
// a folder, another file's or another name's.
TEST(TicketFileRuns, TheCleanUpRemovesOnlyUnlockedTemporaryFilesOfTheTicketsFile) {
  Folder folder;
  Folder elsewhere;
  const std::string name = net::ticket_file_name;
  const std::string target = elsewhere.path() + "/target";
  net::write_private_file(target, "kept", "test file");
  const auto make = [&](const std::string& entry) {
    net::write_private_file(folder.path() + "/" + entry, "sessions", "test file");
  };
  make(name + ".new-1");  // the number of a process that runs (init): no writer holds it
  make(name + ".new-999999999");
  make(name + ".new-12x");
  make(name + ".new-");
  make("other.new-5");
  make(name + ".lock");
  ASSERT_EQ(::mkdir((folder.path() + "/" + name + ".new-7").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), (folder.path() + "/" + name + ".new-8").c_str()), 0);
  net::Ticket_store store(folder.path());
  EXPECT_EQ(folder.names(), (std::set<std::string>{name + ".new-12x", name + ".new-", "other.new-5", name + ".lock",
                                                   name + ".new-7", name + ".new-8"}));
  EXPECT_EQ(plx_test::read_file(target), "kept");
}

}  // namespace ticket_file_runs_test
