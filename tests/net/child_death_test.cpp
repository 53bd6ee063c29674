// A server a test starts goes with the test process, also when that process is killed and no
// destructor runs: the test below starts a child test process (this program) whose test
// starts plexadyne-server, kills that child with SIGKILL and waits for the server to end.
// This process takes the orphaned server as its own child (a child subreaper), so that it can
// tell how the server ended and no other process of the same number is mistaken for it.

#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr const char* childVariable = "PLX_CHILD_DEATH_CHILD";

// The child: runs only when the test below starts it.
TEST(ChildDeathChild, StartsAServerAndWaitsToBeKilled) {
  if (std::getenv(childVariable) == nullptr) GTEST_SKIP() << "the child of ChildDeath";
  plx_test::Server_process server(PLX_SERVER_PATH);
  std::cout << "\nserver " << server.pid() << std::endl;
  std::string ignored;
  std::getline(std::cin, ignored);
}

TEST(ChildDeath, AServerDiesWithItsKilledTestProcess) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unreaper {
    ~Unreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unreaper;

  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ::setenv(childVariable, "1", 1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=ChildDeathChild.StartsAServerAndWaitsToBeKilled",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::unsetenv(childVariable);
  ASSERT_GE(child, 0);
  ::close(input[0]);
  ::close(output[1]);
  struct Ends {
    pid_t child;
    int input, output;
    ~Ends() {
      ::close(input);
      ::close(output);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  } ends{child, input[1], output[0]};

  std::string said;
  const auto started = std::chrono::steady_clock::now();
  while (said.find("server ") == std::string::npos || said.find('\n', said.find("server ")) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
        << "the child started no server: " << said;
    pollfd p{ends.output, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(ends.output, buffer, sizeof buffer);
    ASSERT_GT(n, 0) << "the child ended: " << said;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  const pid_t server = std::stoi(said.substr(said.find("server ") + 7));
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, 0), 0) << "the server runs";

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const auto killed = std::chrono::steady_clock::now();

  // The orphan is ours now: it ends, killed, without anyone stopping it.
  int serverStatus = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(server, &serverStatus, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - killed < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  if (reaped == 0) {
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
  }
  ASSERT_EQ(reaped, server) << "the server outlived its test process by " << took.count() << " ms";
  EXPECT_TRUE(WIFSIGNALED(serverStatus) && WTERMSIG(serverStatus) == SIGKILL);
  RecordProperty("server_gone_after_ms", static_cast<int>(took.count()));
  std::cout << "the server ended " << took.count() << " ms after its test process was killed\n";
}

}  // namespace
