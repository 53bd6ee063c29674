/*
 * Reports the load and memory use of the machine and this process, and decides how many workers to
 * run. Many functions come in pairs: one overload fetches the real source from the system and
 * hands it to the other, which works on whatever it is given. CPU load is a difference between two
 * readings, so the previous one is kept for the whole process behind a mutex. The thread and core
 * settings are atomics, read afresh at each count.
 */
#include "utility/system_info.hpp"

#include "utility/log.hpp"
#include "utility/usable_processors.hpp"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <istream>
#include <mutex>
#include <string_view>
#include <thread>

namespace hv {

namespace {

// Splits off the next token separated by white space; empty at the end.
std::string_view next_token(std::string_view& text) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  std::string_view token = text.substr(begin, end - begin);
  text.remove_prefix(end);
  return token;
}

// Whole-token conversions, independent of the process locale.
template <typename T>
bool parse_token(std::string_view token, T& value) {
  if (token.empty()) return false;
  const char* first = token.data();
  const char* last = first + token.size();
  // from_chars takes no leading '+'. It also stops quietly at the first foreign character, hence
  // the test against last: "12kB" is refused, though value is then already 12.
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last;
}

std::mutex previous_times_mutex;
Cpu_times previous_times;

// 0 means no override, here and for the physical cores. Relaxed order is enough for these settings
// because each number stands alone and announces no other data.
std::atomic<int> worker_thread_override{0};
std::atomic<int> max_worker_threads{32};
std::atomic<int> physical_core_override{0};

}  // namespace

Cpuid_registers cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  Cpuid_registers r{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

std::string cpu_name() { return cpu_name(cpuid); }

std::string cpu_name(const Cpuid_function& query) {
  // Leaf 0x80000000 answers with the highest extended leaf; the name fills the three leaves up to
  // 0x80000004, 16 bytes each. The zeros that cpuid gives on other processors end here too.
  if (query(0x80000000u, 0)[0] < 0x80000004u) return "unknown";
  char brand[49];
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Cpuid_registers r = query(0x80000002u + i, 0);
    std::memcpy(brand + 16 * i, r.data(), 16);
  }
  brand[48] = '\0';
  std::size_t start = 0;
  while (start < 48 && (brand[start] == ' ' || brand[start] == '\t')) ++start;
  return std::string(brand + start);
}

int architecture_bits() { return 64; }

void read_cpu_times(Cpu_times& times) {
  std::ifstream in("/proc/stat");
  read_cpu_times(times, in);
}

void read_cpu_times(Cpu_times& times, std::istream& proc_stat) {
  std::string line;
  while (std::getline(proc_stat, line)) {
    if (line.size() >= 2000) continue;
    std::string_view rest(line);
    // The whole token must match, so per-core lines such as "cpu0" are passed over. Without a
    // match times keeps its old values.
    if (next_token(rest) != "cpu") continue;
    // user, nice, system, idle, iowait, irq, softirq; what the line lacks counts as 0, and
    // reading stops at the first text that is no number.
    double v[7] = {0, 0, 0, 0, 0, 0, 0};
    for (double& x : v)
      if (!parse_token(next_token(rest), x)) break;
    times.user = v[0] + v[1];
    times.system = v[2];
    times.iowait = v[4];
    times.total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6];
    return;
  }
}

void cpu_load(System_info& info) {
  std::ifstream in("/proc/stat");
  cpu_load(info, in);
}

// The lock spans the copy, the read and the subtraction, so a caller measures from the reading
// before its own, whoever made that one.
void cpu_load(System_info& info, std::istream& proc_stat) {
  std::lock_guard<std::mutex> lock(previous_times_mutex);
  const Cpu_times prev = previous_times;
  read_cpu_times(previous_times, proc_stat);
  const Cpu_times& cur = previous_times;
  // A failed read leaves previous_times unchanged, so d is 0 and must not become a divisor. From
  // user 100 of 1000 to 150 of 1200 the user load is 50 * 100 / 200 = 25.
  const double d = cur.total - prev.total;
  if (d <= 0) {
    info.user_load = info.system_load = info.iowait_load = 0;
    return;
  }
  info.user_load = (cur.user - prev.user) * 100 / d;
  info.system_load = (cur.system - prev.system) * 100 / d;
  info.iowait_load = (cur.iowait - prev.iowait) * 100 / d;
}

void read_memory_usage(System_info& info) {
  std::ifstream in("/proc/self/stat");
  read_memory_usage(info, in);
}

void read_memory_usage(System_info& info, std::istream& self_stat) {
  const double page_size = static_cast<double>(::sysconf(_SC_PAGESIZE));
  info.total_memory = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * page_size;

  std::string line;
  if (!std::getline(self_stat, line)) return;
  // Field 2 is the process name in parentheses, which may itself hold blanks and ")"; the
  // fields are counted from after its last ")", where field 3 begins.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return;
  std::string_view rest = std::string_view(line).substr(name_end + 1);
  // Drops twenty fields, so the next two are 23, a size in bytes, and 24, a count of pages. Both
  // are parsed before either is stored, so a short line changes neither.
  for (int field = 3; field <= 22; ++field) next_token(rest);
  unsigned long long virtual_bytes = 0;
  long long resident_pages = 0;
  if (!parse_token(next_token(rest), virtual_bytes)) return;
  if (!parse_token(next_token(rest), resident_pages)) return;
  info.virtual_size = static_cast<double>(virtual_bytes);
  info.resident_size = static_cast<double>(resident_pages) * page_size;
}

void system_info(System_info& info) {
  info = System_info{};
  read_memory_usage(info);
  cpu_load(info);
}

void set_worker_thread_override(int n) {
  worker_thread_override.store(n, std::memory_order_relaxed);
}

void set_max_worker_threads(int n) { max_worker_threads.store(n, std::memory_order_relaxed); }

int worker_thread_count() { return worker_thread_count(static_cast<unsigned>(usable_processors())); }

int worker_thread_count(unsigned hardware_threads) {
  // A negative override (the setting comes from a free text field) still gives one worker.
  const int override_count = worker_thread_override.load(std::memory_order_relaxed);
  // An override ignores the maximum: 64 gives 64 even with the limit at 32. Without one, 48
  // hardware threads give 32 under that limit, and a count outside 1 to 300 is taken as 4.
  if (override_count != 0) return std::max(1, override_count);
  const int cap =
      hardware_threads >= 1 && hardware_threads <= 300 ? static_cast<int>(hardware_threads) : 4;
  return std::max(1, std::min(max_worker_threads.load(std::memory_order_relaxed), cap));
}

void set_physical_core_override(int n) {
  physical_core_override.store(n, std::memory_order_relaxed);
}

// The argument 1 goes unused unless the override is reset to 0 between the two loads, and then the
// answer is 1.
int physical_core_count() {
  // Boost reads /proc/cpuinfo for the count: not when an override answers anyway.
  if (physical_core_override.load(std::memory_order_relaxed) != 0) return physical_core_count(1u);
  return physical_core_count(boost::thread::physical_concurrency());
}

int physical_core_count(unsigned reported_cores) {
  const int override_count = physical_core_override.load(std::memory_order_relaxed);
  if (override_count != 0) return std::max(1, override_count);
  return static_cast<int>(std::clamp<unsigned>(reported_cores, 1u, std::numeric_limits<int>::max()));
}

bool lower_thread_priority() {
  constexpr int nice_value = 10;
  // On Linux the nice value belongs to the kernel thread, so this changes only the caller.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice_value) == 0) return true;
  // errno is saved before another call can overwrite it.
  const int error = errno;
  char text[1024] = "";
  // This strerror_r returns the message, which need not be in text, so the returned pointer is the
  // one to print.
  const char* message = ::strerror_r(error, text, sizeof text);
  HV_DLOG(log_component::SYSTEM, log_level::ERROR,
          "Failed to set priority of thread to (%d): %s (%d)", nice_value, message, error);
  return false;
}

std::string temp_directory_string() {
  const char* value = nullptr;
  // The first variable that is set wins, even if it is empty or names no directory; that ends in
  // the exception below, not in a try at the next name or /tmp.
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    value = std::getenv(name);
    if (value != nullptr) break;
  }
  const boost::filesystem::path path(value != nullptr ? value : "/tmp");
  boost::system::error_code ignored;
  if (path.empty() || !boost::filesystem::is_directory(path, ignored)) {
    throw boost::filesystem::filesystem_error(
        "boost::filesystem::temp_directory_path", path,
        boost::system::error_code(ENOTDIR, boost::system::generic_category()));
  }
  return path.string();
}

bool create_directories(const char* path) {
  // False means that no directory was created, as when the path already exists; a failure throws.
  return boost::filesystem::create_directories(boost::filesystem::path(path));
}

bool create_directories(const std::string& path) { return create_directories(path.c_str()); }

}  // namespace hv
