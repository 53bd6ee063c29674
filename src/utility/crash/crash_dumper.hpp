#pragma once
// The crash dumper: on a fatal signal it leaves a back-trace file and a one-line JSON error
// record in a private directory, to be gathered and sent by the next update check.
//
// Files, per process, with t the construction time in whole seconds since the epoch:
//   "<t>.dmp"         the symbolised back-trace of the signalled thread, at most 10 frames;
//   "error_<t>.txt"   {"VERSION" : <build record>, "FILENAME" : "<t>.dmp", "TIME" : "<UTC>"},
//                     one line without a final newline; TIME in asctime's form with its
//                     newline turned into a space.
// Both are created empty and exclusively (mode 0600, links not followed) at construction. When
// a name is taken, by a second instance started in the same second or by a planted file, both
// names get the same suffix: "<t>_1.dmp" and "error_<t>_1.txt", and so on. A normal end
// removes the empty pair; a crash fills it in.
//
// The handler is async-signal-safe: every text is prepared at construction, it allocates
// nothing, takes no lock and calls no logger, and it runs on an alternate stack so that a
// stack overflow of the installing thread is reported too. It ends the process with _exit(255)
// without calling the previous handler. SIGQUIT is reported like a fault (and leaves no core
// image); the requests to end, SIGTERM, SIGHUP and SIGINT, are not crashes and not handled here.

#include <csignal>
#include <ctime>
#include <memory>
#include <string>

namespace hv {

class Crash_dumper {
 public:
  static constexpr int signal_count = 6;

  // Prepares the files in `directory` (open_private_directory with creation) and installs the
  // handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGQUIT, with an alternate stack for the
  // calling thread. Raises when the directory is refused. One dumper per process.
  Crash_dumper(const std::string& directory, const char* version_text);
  // Puts back the previous handlers and alternate stack and removes the files left empty.
  ~Crash_dumper();

  Crash_dumper(const Crash_dumper&) = delete;
  Crash_dumper& operator=(const Crash_dumper&) = delete;

  const std::string& dump_path() const { return dump_path_; }
  const std::string& record_path() const { return record_path_; }

  // The handler's work; called by crash_signal_handler only.
  [[noreturn]] void handle_signal() const noexcept;

 private:
  void open_files(std::time_t t);
  void install_handlers();
  void restore_handlers();
  void close_files();
  void write_error_record() const noexcept;
  [[noreturn]] void finish() const noexcept;

  std::string directory_;
  int directory_fd_ = -1;
  std::string version_;
  std::string dump_name_, record_name_;
  std::string dump_path_, record_path_;
  int dump_fd_ = -1, record_fd_ = -1;
  // The record up to the time text, and after it.
  std::string record_head_, record_tail_;
  struct sigaction previous_[signal_count];
  std::unique_ptr<char[]> alternate_stack_;
  stack_t previous_stack_{};
  long installing_thread_ = 0;
};

// Creates the dumper in `owner` (after destroying the one it held). When the directory is
// refused or anything else fails, prints one warning on standard error and leaves `owner`
// empty: the program runs on without crash reports. Never throws.
void make_crash_dumper(std::unique_ptr<Crash_dumper>& owner, const std::string& directory,
                       const char* version_text);
// The start-up form: crash_report_directory() and build_record_text(), with the same warning
// when the temporary directory cannot be found.
void make_crash_dumper(std::unique_ptr<Crash_dumper>& owner);

// The handler of the fatal signals; it reads only the installed dumper.
void crash_signal_handler(int signal, siginfo_t* info, void* context);

// Writes the UTC time of `t` in asctime's form ("Thu Dec  6 09:05:03 2029") followed by a
// space into `buffer`, zero-terminated and cut to size - 1 characters; returns the length.
// Pure integer arithmetic, safe in a signal handler.
std::size_t utc_time_text(std::time_t t, char* buffer, std::size_t size) noexcept;

}  // namespace hv
