#pragma once
// A real Secret Service for the tests: a private session bus with a throw-away keyring of
// gnome-keyring that the test starts and ends; and what the tests around it need.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plx_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(from, to - from)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

// Sets an environment variable for the test's lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// dbus-run-session running a shell that starts gnome-keyring-daemon in the foreground with a
// new keyring, unlocked by a random password, in a temporary home; it prints the bus address
// once the daemon owns the Secret Service's name and ends the daemon when its input closes.
// The bus starts no service by itself (a daemon it started would outlive the session), and
// everything runs in a process group of its own with no output to the test's streams, so
// that nothing is left behind to hold them open.
class KeyringSession {
 public:
  KeyringSession() {
    for (const char* tool : {"dbus-run-session", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
      if (!onPath(tool)) {
        failure_ = std::string(tool) + " is not installed";
        return;
      }
    char pattern[] = "/tmp/plx-keyring-XXXXXX";
    if (!::mkdtemp(pattern)) {
      failure_ = "no temporary directory";
      return;
    }
    home_ = pattern;
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    const fs::path config = home_ / "session.conf";
    {
      std::ofstream out(config);
      out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir="
          << home_.string()
          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
             "<allow own=\"*\"/></policy></busconfig>\n";
    }

    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      failure_ = "no pipes";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string script =
        "IFS= read -r password || exit 2\n"
        "printf '%s' \"$password\" | gnome-keyring-daemon --foreground --unlock "
        "--components=secrets >/dev/null 2>&1 &\n"
        "keyring=$!\n"
        "trap 'kill $keyring 2>/dev/null; wait $keyring 2>/dev/null' EXIT\n"
        "tries=0\n"
        "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
        "| grep -q 'boolean true'; do\n"
        "  tries=$((tries + 1)); [ $tries -lt 200 ] || exit 3\n"
        "  kill -0 $keyring 2>/dev/null || exit 4\n"
        "  sleep 0.05\n"
        "done\n"
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\n"
        "cat >/dev/null\n";
    std::vector<std::string> environment = {
        "HOME=" + home_.string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"dbus-run-session", "--config-file=" + config.string(), "--",
                                     "sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawnp(&pid_, "dbus-run-session", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    to_child_ = input[1];
    const int from_child = output[0];
    if (spawned != 0) {
      pid_ = -1;
      ::close(from_child);
      failure_ = "dbus-run-session could not be started";
      return;
    }

    // A throw-away password for a throw-away keyring.
    std::random_device random;
    const std::string password = "plx-" + std::to_string(random()) + std::to_string(random()) + "\n";
    if (::write(to_child_, password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
      ::close(from_child);
      failure_ = "the session took no password";
      return;
    }
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{from_child, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(from_child, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from_child);
    if (line.find('\n') == std::string::npos || line.size() < 2) {
      failure_ = "the session bus or gnome-keyring-daemon did not start";
      return;
    }
    address_ = line.substr(0, line.find('\n'));
  }

  ~KeyringSession() {
    // The shell ends the daemon when its input closes, and the bus ends with the shell.
    if (to_child_ >= 0) ::close(to_child_);
    if (pid_ > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < deadline) ::usleep(20000);
      // Whatever of the session's own process group is still there.
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, WNOHANG);
    }
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  const std::string& failure() const { return failure_; }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  fs::path home_;
  std::string failure_;
  std::string address_;
};

}  // namespace plx_test
