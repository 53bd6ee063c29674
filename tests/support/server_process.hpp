#pragma once
// plexadyne-server run as a real process on 127.0.0.1 with the test PKI's server certificate:
// started with port 0, its port read from its first line, its output kept for the test to
// read. Destruction stops it (SIGTERM, then SIGKILL after 10 s).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

class Server_process {
 public:
  // `executable`: the server's path; extra arguments go after the standard ones, which serve
  // any client unless `extra` gives a client check of its own. Throws
  // std::runtime_error when it does not report a port within `port_deadline`.
  explicit Server_process(const std::string& executable, std::vector<std::string> extra = {"--workers", "1"},
                          std::chrono::seconds port_deadline = std::chrono::seconds(20));
  // Starts it with the given arguments only and does not wait for a port (for the failing
  // start-ups).
  Server_process(const std::string& executable, std::vector<std::string> arguments, bool raw);
  // What holds a start up, for the tests of what a server does meanwhile.
  struct Start_hold {
    // Its standard input a pipe that the test keeps open and never writes, and no controlling
    // terminal: a read of the terminal waits there for ever.
    bool input_open = false;
    // Its output pipe already full when it starts and left unread until release_output(): its
    // first line waits in write(2).
    bool output_full = false;
  };
  // As the raw start, held as `hold` says.
  Server_process(const std::string& executable, std::vector<std::string> arguments, Start_hold hold);
  ~Server_process();
  Server_process(const Server_process&) = delete;
  Server_process& operator=(const Server_process&) = delete;

  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  // Everything written to its standard output (and, when raw, its standard error) so far.
  std::string output() const;
  // Reads its output from now on (after Start_hold::output_full).
  void release_output();
  // Waits until the output holds `text`; false on time-out.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
  // The number of the process's threads and of its open descriptors now (from /proc).
  int thread_count() const;
  int descriptor_count() const;
  // Sends `signal` and waits for the exit; the exit status (128 + signal when killed by one),
  // or -1 on time-out.
  int stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the process to end by itself; as stop.
  int wait_exit(std::chrono::milliseconds timeout);

  struct State;

 private:
  void launch(const std::string& executable, const std::vector<std::string>& arguments, bool with_stderr,
              Start_hold hold);

  std::shared_ptr<State> state_;
  int pid_ = -1;
  std::uint16_t port_ = 0;
  int exit_status_ = -1;
};

}  // namespace plx_test
