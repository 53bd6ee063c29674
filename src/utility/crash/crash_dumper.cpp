#include "utility/crash/crash_dumper.hpp"

#include "utility/build_record.hpp"
#include "utility/crash/crash_directory.hpp"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace {

// The signals of a fault in the program, and SIGQUIT, whose report replaces the kernel's core
// image. The requests to end (SIGTERM, SIGHUP, SIGINT) are no crash: the application ends the
// normal way on them.
constexpr int fatal_signals[Crash_dumper::signal_count] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT};
constexpr int max_frames = 10;
constexpr int max_name_suffix = 1000;

// The handler reads only this pointer and the dumper's fields set before installation.
std::atomic<const Crash_dumper*> installed_dumper{nullptr};
static_assert(std::atomic<const Crash_dumper*>::is_always_lock_free);

long current_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// Writes the whole text; a failed write stops this piece and the caller goes on.
void write_text(int fd, const char* text, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void write_text(int fd, const std::string& text) noexcept { write_text(fd, text.data(), text.size()); }

// Appends to a fixed buffer without overrunning it.
struct Text_buffer {
  char* out;
  std::size_t size;
  std::size_t length = 0;

  void put(char c) noexcept {
    if (length + 1 < size) out[length++] = c;
  }
  void put(const char* s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  // Decimal, at least `width` characters, padded on the left with `pad`.
  void put_number(std::int64_t v, int width, char pad) noexcept {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) digits[n++] = '-';
    for (int i = n; i < width; ++i) put(pad);
    while (n > 0) put(digits[--n]);
  }
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::size_t utc_time_text(std::time_t t, char* buffer, std::size_t size) noexcept {
  static const char day_names[] = "SunMonTueWedThuFriSat";
  static const char month_names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::int64_t seconds = static_cast<std::int64_t>(t);
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t second_of_day = seconds - days * 86400;
  const std::int64_t weekday = (days % 7 + 11) % 7;  // 1 January 1970 was a Thursday (4)
  // Civil date from the day count (proleptic Gregorian calendar, eras of 400 years).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  // asctime: "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", its newline turned into a space.
  Text_buffer b{buffer, size};
  b.put(day_names + 3 * weekday, 3);
  b.put(' ');
  b.put(month_names + 3 * (month - 1), 3);
  b.put_number(day, 3, ' ');
  b.put(' ');
  b.put_number(second_of_day / 3600, 2, '0');
  b.put(':');
  b.put_number(second_of_day / 60 % 60, 2, '0');
  b.put(':');
  b.put_number(second_of_day % 60, 2, '0');
  b.put(' ');
  b.put_number(year, 0, ' ');
  b.put(' ');
  if (size > 0) buffer[b.length] = '\0';
  return b.length;
}

Crash_dumper::Crash_dumper(const std::string& directory, const char* version_text)
    : directory_(directory), version_(version_text ? version_text : "") {
  directory_fd_ = open_private_directory(directory_, true);
  try {
    open_files(std::time(nullptr));
    record_head_ = "{\"VERSION\" : " + version_ + ", \"FILENAME\" : \"" + dump_name_ + "\", \"TIME\" : \"";
    record_tail_ = "\"}";
    install_handlers();
  } catch (...) {
    close_files();
    ::close(directory_fd_);
    throw;
  }
}

Crash_dumper::~Crash_dumper() {
  restore_handlers();
  close_files();
  const Crash_dumper* self = this;
  installed_dumper.compare_exchange_strong(self, nullptr);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

void Crash_dumper::open_files(std::time_t t) {
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const std::string stamp = std::to_string(static_cast<long long>(t));
  for (int k = 0; k < max_name_suffix; ++k) {
    const std::string suffix = k == 0 ? std::string() : "_" + std::to_string(k);
    const std::string dump = stamp + suffix + ".dmp";
    const std::string record = "error_" + stamp + suffix + ".txt";
    const int d = ::openat(directory_fd_, dump.c_str(), flags, 0600);
    if (d < 0 && errno == EEXIST) continue;
    const int r = ::openat(directory_fd_, record.c_str(), flags, 0600);
    if (r < 0 && errno == EEXIST) {
      // Never leave half a pair: the other instance's, or a planted, name is taken.
      if (d >= 0) {
        ::close(d);
        ::unlinkat(directory_fd_, dump.c_str(), 0);
      }
      continue;
    }
    // Another failure leaves that descriptor at -1: the handler's writes to it fail and are
    // skipped, and it still ends the process.
    dump_fd_ = d;
    record_fd_ = r;
    dump_name_ = dump;
    record_name_ = record;
    break;
  }
  const boost::filesystem::path dir(directory_);
  dump_path_ = (dir / dump_name_).string();
  record_path_ = (dir / record_name_).string();
}

void Crash_dumper::install_handlers() {
  // The first backtrace() loads the unwinder; done here, the handler never has to.
  void* frames[max_frames];
  ::backtrace(frames, max_frames);

  const std::size_t stack_size = std::max<std::size_t>(64 * 1024, 4 * static_cast<std::size_t>(SIGSTKSZ));
  alternate_stack_.reset(new char[stack_size]);
  stack_t stack{};
  stack.ss_sp = alternate_stack_.get();
  stack.ss_size = stack_size;
  stack.ss_flags = 0;
  ::sigaltstack(&stack, &previous_stack_);
  installing_thread_ = current_thread_id();

  installed_dumper.store(this);
  struct sigaction action {};
  action.sa_sigaction = crash_signal_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : fatal_signals) sigaddset(&action.sa_mask, s);
  for (int i = 0; i < signal_count; ++i) ::sigaction(fatal_signals[i], &action, &previous_[i]);
}

void Crash_dumper::restore_handlers() {
  for (int i = 0; i < signal_count; ++i) ::sigaction(fatal_signals[i], &previous_[i], nullptr);
  // The alternate stack belongs to the installing thread. Destroyed elsewhere, the memory
  // stays registered there and is deliberately never freed.
  if (current_thread_id() == installing_thread_)
    ::sigaltstack(&previous_stack_, nullptr);
  else
    alternate_stack_.release();
}

void Crash_dumper::close_files() {
  for (auto [fd, name] : {std::pair<int*, const std::string*>{&dump_fd_, &dump_name_},
                          std::pair<int*, const std::string*>{&record_fd_, &record_name_}}) {
    if (*fd < 0) continue;
    struct stat held, named;
    // Remove the file only when it is still the empty one this dumper created.
    if (::fstat(*fd, &held) == 0 && held.st_size == 0 &&
        ::fstatat(directory_fd_, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlinkat(directory_fd_, name->c_str(), 0);
    ::close(*fd);
    *fd = -1;
  }
}

void Crash_dumper::handle_signal() const noexcept {
  void* frames[max_frames];
  const int n = ::backtrace(frames, max_frames);
  if (dump_fd_ >= 0 && n > 0) ::backtrace_symbols_fd(frames, n, dump_fd_);
  write_error_record();
  static const char message[] = "ERROR: Handling fatal signal\n";
  write_text(STDOUT_FILENO, message, sizeof message - 1);
  finish();
}

void Crash_dumper::write_error_record() const noexcept {
  if (record_fd_ < 0) return;
  char time_text[256];
  const std::size_t n = utc_time_text(std::time(nullptr), time_text, sizeof time_text);
  write_text(record_fd_, record_head_);
  write_text(record_fd_, time_text, n);
  write_text(record_fd_, record_tail_);
}

void Crash_dumper::finish() const noexcept {
  // fsync of the two files, not sync(): it is what makes the report durable, and sync is not
  // async-signal-safe.
  if (dump_fd_ >= 0) ::fsync(dump_fd_);
  if (record_fd_ >= 0) ::fsync(record_fd_);
  ::_exit(255);
}

void crash_signal_handler(int, siginfo_t*, void*) {
  if (const Crash_dumper* dumper = installed_dumper.load()) dumper->handle_signal();
  ::_exit(255);
}

void make_crash_dumper(std::unique_ptr<Crash_dumper>& owner, const std::string& directory,
                       const char* version_text) {
  owner.reset();
  try {
    owner = std::make_unique<Crash_dumper>(directory, version_text);
  } catch (const std::exception& e) {
    std::cerr << "WARNING: crash reports are disabled: " << e.what() << "\n";
  }
}

void make_crash_dumper(std::unique_ptr<Crash_dumper>& owner) {
  std::string directory;
  try {
    directory = crash_report_directory();
  } catch (const std::exception& e) {
    owner.reset();
    std::cerr << "WARNING: crash reports are disabled: " << e.what() << "\n";
    return;
  }
  make_crash_dumper(owner, directory, build_record_text());
}

}  // namespace hv
