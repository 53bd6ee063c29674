// The tests' server runner on the paths where the server does not come up: a start that fails
// and one that never reports its port must end in an exception the test can report, never in
// an abort of the whole test run (a reader thread left joinable would end it).

#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// A stand-in for the server: a shell script in a directory of its own.
class Script {
 public:
  explicit Script(const std::string& body) {
    char pattern[] = "/tmp/plx-server-process-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    path_ = dir_ / "server";
    std::ofstream(path_) << "#!/bin/sh\n" << body;
    fs::permissions(path_, fs::perms::owner_all);
  }
  ~Script() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path() const { return path_.string(); }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_;
  fs::path path_;
};

std::string start_failure(const std::string& executable,
                          std::chrono::seconds port_deadline = std::chrono::seconds(20)) {
  try {
    plx_test::Server_process server(executable, {"--workers", "1"}, port_deadline);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ServerProcess, AServerThatFailsToStartIsReportedWithWhatItSaid) {
  Script failing("echo 'plexadyne-server: cannot read the certificate'\nexit 1\n");
  const std::string why = start_failure(failing.path());
  EXPECT_NE(why.find("did not start"), std::string::npos) << why;
  EXPECT_NE(why.find("cannot read the certificate"), std::string::npos) << why;
  // A program that is not there at all.
  EXPECT_NE(start_failure(failing.dir() / "missing").find("did not start"), std::string::npos);
}

TEST(ServerProcessSlow, AServerThatNeverReportsAPortEndsInAnExceptionAlsoWhenItsOutputStaysOpen) {
  // The script leaves a process behind that keeps the output pipe open after the script itself
  // is killed, so the pipe never reaches its end while the runner gives up. The runner's
  // deadline for the port is short here: what counts is that it ends near that deadline,
  // long before the stray process lets go of the pipe.
  Script silent("sleep 60 &\necho $! > \"$(dirname \"$0\")/stray\"\nexec sleep 60\n");
  const auto start = std::chrono::steady_clock::now();
  const std::string why = start_failure(silent.path(), std::chrono::seconds(2));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(why.find("no port within 2 s"), std::string::npos) << why;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(30));
  std::ifstream stray(silent.dir() / "stray");
  int pid = 0;
  if (stray >> pid && pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace
