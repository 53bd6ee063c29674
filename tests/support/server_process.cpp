#include "support/server_process.hpp"

#include "support/child_death.hpp"
#include "support/test_pki.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace plx_test {

struct Server_process::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string output;
  bool ended = false;
  std::thread reader;
  int fd = -1;
  // Written once to end the reader even while the output pipe is still open: a grandchild
  // of the server may hold it.
  int wake[2] = {-1, -1};
  // The write end of a standard input held open (Start_hold::input_open).
  int input = -1;
  // Until released, the reader reads nothing; then it drops the `filler` bytes the test put in
  // the pipe before the process started.
  bool output_held = false;
  std::size_t filler = 0;
  std::unique_ptr<Pem_directory> files;

  // Joins the reader and closes the pipes; on every path, so that no joinable thread is ever
  // destroyed (which would end the whole test run).
  void finish() {
    {
      std::lock_guard lock(mutex);
      output_held = false;
    }
    changed.notify_all();
    if (wake[1] >= 0) {
      const char one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake[1], &one, 1);
    }
    if (reader.joinable()) reader.join();
    for (int* fd_ : {&fd, &wake[0], &wake[1], &input})
      if (*fd_ >= 0) {
        ::close(*fd_);
        *fd_ = -1;
      }
  }
  ~State() { finish(); }
};

namespace {

void read_output(Server_process::State* state) {
  std::size_t to_drop = 0;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [state] { return !state->output_held; });
    to_drop = state->filler;
  }
  char buffer[4096];
  for (;;) {
    pollfd wait[2] = {{state->fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
    if (::poll(wait, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // What the process wrote before the end is still read.
    if (!(wait[0].revents & (POLLIN | POLLHUP | POLLERR)) && wait[1].revents) break;
    const ssize_t n = ::read(state->fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const std::size_t dropped = std::min(to_drop, static_cast<std::size_t>(n));
    to_drop -= dropped;
    std::lock_guard lock(state->mutex);
    state->output.append(buffer + dropped, static_cast<std::size_t>(n) - dropped);
    state->changed.notify_all();
  }
  std::lock_guard lock(state->mutex);
  state->ended = true;
  state->changed.notify_all();
}

// Fills the pipe behind `fd` (made as small as it may be), which is left blocking as it was;
// the bytes written.
std::size_t fill_pipe(int fd) {
  ::fcntl(fd, F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, '.');
  std::size_t written = 0;
  for (;;) {
    const ssize_t n = ::write(fd, filler.data(), filler.size());
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::fcntl(fd, F_SETFL, flags);
  return written;
}

}  // namespace

void Server_process::launch(const std::string& executable, const std::vector<std::string>& arguments,
                            bool with_stderr, Start_hold hold) {
  state_ = std::make_shared<State>();
  int pipe_fds[2];
  // Close-on-exec: another process the test starts meanwhile must not keep the write end open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(state_->wake, O_CLOEXEC) != 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("pipe failed");
  }
  int input_fds[2] = {-1, -1};
  if (hold.input_open && ::pipe2(input_fds, O_CLOEXEC) != 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("pipe failed");
  }
  state_->input = input_fds[1];
  if (hold.output_full) {
    state_->output_held = true;
    state_->filler = fill_pipe(pipe_fds[1]);
  }
  std::vector<std::string> all{executable};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (input_fds[0] >= 0) ::close(input_fds[0]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Gone with the test process even when no destructor runs (a crash, a sanitizer's report).
    die_with_parent(parent);
    if (hold.input_open) {
      ::setsid();
      ::dup2(input_fds[0], 0);
    }
    ::dup2(pipe_fds[1], 1);
    if (with_stderr) ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (input_fds[0] >= 0) ::close(input_fds[0]);
  state_->fd = pipe_fds[0];
  try {
    state_->reader = std::thread(read_output, state_.get());
  } catch (...) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exit_status_ = 128 + SIGKILL;
    throw;
  }
}

Server_process::Server_process(const std::string& executable, std::vector<std::string> extra,
                               std::chrono::seconds port_deadline) {
  const Test_pki& pki = test_pki();
  auto files = std::make_unique<Pem_directory>();
  std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--cert",
                                     files->write("server.pem", pki.server.certificate), "--key",
                                     files->write("server.key", pki.server.private_key)};
  // The protocol tests' clients present no certificate: unless a test checks clients itself,
  // the server serves any.
  const bool checks_clients = std::any_of(extra.begin(), extra.end(), [](const std::string& a) {
    return a == "--client-ca" || a == "--client-fingerprints" || a == "--allow-any-client";
  });
  if (!checks_clients) arguments.push_back("--allow-any-client");
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  launch(executable, arguments, false, Start_hold{});
  state_->files = std::move(files);
  const std::string prefix = "Listening on 127.0.0.1:";
  std::unique_lock lock(state_->mutex);
  const bool found = state_->changed.wait_for(lock, port_deadline, [&] {
    return state_->ended || state_->output.find('\n') != std::string::npos;
  });
  const std::string first = state_->output.substr(0, state_->output.find('\n'));
  lock.unlock();
  if (!found || first.rfind(prefix, 0) != 0) {
    // No destructor runs for a constructor that throws: the process and the reader end here.
    stop(SIGKILL);
    const std::string output = this->output();
    state_->finish();
    throw std::runtime_error(found ? "plexadyne-server did not start: " + output
                                   : "plexadyne-server reported no port within " +
                                         std::to_string(port_deadline.count()) + " s: " + output);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(first.substr(prefix.size())));
}

Server_process::Server_process(const std::string& executable, std::vector<std::string> arguments, bool /*raw*/) {
  launch(executable, arguments, true, Start_hold{});
}

Server_process::Server_process(const std::string& executable, std::vector<std::string> arguments, Start_hold hold) {
  launch(executable, arguments, true, hold);
}

void Server_process::release_output() {
  {
    std::lock_guard lock(state_->mutex);
    state_->output_held = false;
  }
  state_->changed.notify_all();
}

Server_process::~Server_process() {
  if (exit_status_ < 0 && pid_ > 0) {
    if (stop(SIGTERM, std::chrono::seconds(10)) < 0) stop(SIGKILL);
  }
  if (state_) state_->finish();
}

std::string Server_process::output() const {
  std::lock_guard lock(state_->mutex);
  return state_->output;
}

bool Server_process::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->output.find(text) != std::string::npos; });
}

namespace {

// The entries of a folder of /proc/PID, 0 when it cannot be read.
int proc_entries(int pid, const char* folder) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

}  // namespace

int Server_process::thread_count() const { return proc_entries(pid_, "task"); }
int Server_process::descriptor_count() const { return proc_entries(pid_, "fd"); }

int Server_process::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_ >= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last may still be in the pipe.
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state_->ended; });
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Server_process::stop(int signal, std::chrono::milliseconds timeout) {
  if (exit_status_ >= 0) return exit_status_;
  ::kill(pid_, signal);
  return wait_exit(timeout);
}

}  // namespace plx_test
