/*
 * Exercises the system queries with made-up input and, for several of them, on the live machine as
 * well. The processor name takes a fake CPUID function, the CPU and memory readers take string
 * streams in the layout of Linux /proc files, and the worker count takes the number of hardware
 * threads as an argument. Thread priority, environment variables and directories are real, so
 * those tests use extra threads, unique directories and saved values to limit their effect on the
 * rest of the process.
 */
#include "utility/system_info.hpp"

#include "log_test_support.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// A processor whose extended leaves report `highest` and the 48-byte brand text `brand`.
hv::Cpuid_function fake_cpuid(std::uint32_t highest, const std::string& brand) {
  std::string bytes = brand;
  // Padding to 48 bytes keeps the three 16-byte copies below inside the string, however short the
  // brand is.
  bytes.resize(48, '\0');
  return [highest, bytes](std::uint32_t leaf, std::uint32_t) {
    hv::Cpuid_registers r{0, 0, 0, 0};
    if (leaf == 0x80000000u) r[0] = highest;
    if (leaf >= 0x80000002u && leaf <= 0x80000004u)
      std::memcpy(r.data(), bytes.data() + 16 * (leaf - 0x80000002u), 16);
    return r;
  };
}

TEST(Cpu_name, reads_the_brand_leaves_and_strips_leading_blanks) {
  const std::string full(48, 'x');
  // The name needs all three brand leaves, so a highest leaf of 0x80000003 gives unknown although
  // two of them exist. Blanks go at the front only, and a brand of nothing but blanks gives an
  // empty name, not unknown.
  const struct {
    std::uint32_t highest;
    std::string brand;
    std::string expected;
  } cases[] = {
      {0x80000003u, "Some CPU", "unknown"},
      {0x00000000u, "Some CPU", "unknown"},
      {0x80000004u, "   \tSome CPU @ 3.00GHz", "Some CPU @ 3.00GHz"},
      {0x80000008u, "Some CPU  ", "Some CPU  "},
      {0x80000004u, full, full},  // no zero byte inside the 48 bytes
      {0x80000004u, std::string(48, ' '), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hv::cpu_name(fake_cpuid(c.highest, c.brand)), c.expected) << c.brand;
}

TEST(Cpu_name, real_processor_gives_a_name) {
  EXPECT_FALSE(hv::cpu_name().empty());
}

TEST(Cpu_times, total_line_fills_the_record) {
  std::istringstream in("cpu 100 5 50 1000 20 0 3\ncpu0 1 1 1 1 1 1 1\n");
  hv::Cpu_times t;
  hv::read_cpu_times(t, in);
  // User time includes the second number, nice time: 100 + 5. The total adds all seven: 100 + 5 +
  // 50 + 1000 + 20 + 0 + 3 = 1178.
  EXPECT_EQ(t.user, 105);
  EXPECT_EQ(t.system, 50);
  EXPECT_EQ(t.iowait, 20);
  EXPECT_EQ(t.total, 1178);
}

TEST(Cpu_times, only_the_line_named_cpu_counts_and_missing_numbers_are_zero) {
  // This line of 2000 digits also begins with cpu, yet the record has to come from the short line
  // after it: 7 + 1 = 8 user, 2 system, and a total of 10.
  const std::string long_line = "cpu " + std::string(2000, '1') + "\n";
  std::istringstream in("intr 5 5 5\ncpu0 9 9 9 9 9 9 9\n" + long_line + "cpu 7 1 2\n");
  hv::Cpu_times t;
  hv::read_cpu_times(t, in);
  EXPECT_EQ(t.user, 8);
  EXPECT_EQ(t.system, 2);
  EXPECT_EQ(t.iowait, 0);
  EXPECT_EQ(t.total, 10);
}

TEST(Cpu_times, no_total_line_leaves_the_record) {
  std::istringstream in("cpu0 1 2 3 4 5 6 7\n");
  hv::Cpu_times t{1, 2, 3, 4};
  hv::read_cpu_times(t, in);
  EXPECT_EQ(t.user, 1);
  EXPECT_EQ(t.total, 4);

  hv::Cpu_times real;
  hv::read_cpu_times(real);
  EXPECT_GT(real.total, 0);
}

TEST(Cpu_load, measures_the_interval_since_the_previous_reading) {
  hv::System_info info;
  std::istringstream first("cpu 100 0 50 1000 0 0 0\n");
  hv::cpu_load(info, first);
  std::istringstream second("cpu 140 10 75 1100 25 0 0\n");
  hv::cpu_load(info, second);
  // d = 1350 - 1150 = 200
  EXPECT_DOUBLE_EQ(info.user_load, 25);
  EXPECT_DOUBLE_EQ(info.system_load, 12.5);
  EXPECT_DOUBLE_EQ(info.iowait_load, 12.5);

  // An unchanged total makes the interval zero; the loads must then be 0 and not the NaN of 0 / 0,
  // which EXPECT_EQ would reject.
  std::istringstream same("cpu 140 10 75 1100 25 0 0\n");
  hv::cpu_load(info, same);
  EXPECT_EQ(info.user_load, 0);
  EXPECT_EQ(info.system_load, 0);
  EXPECT_EQ(info.iowait_load, 0);
}

TEST(Memory_usage, fields_are_counted_after_the_process_name) {
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  // After the state letter come 19 fields, then the virtual size in bytes and the resident size in
  // pages. The name may itself hold blanks and parentheses, so counting has to start after the
  // last ')'.
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 8192000 100 0";
  for (const std::string name : {"(a b)", "(plain)", "(x) y)", "( ) ) )"}) {
    std::istringstream in("42 " + name + tail);
    hv::System_info info;
    hv::read_memory_usage(info, in);
    EXPECT_EQ(info.virtual_size, 8192000) << name;
    EXPECT_EQ(info.resident_size, 100 * page) << name;
    EXPECT_GT(info.total_memory, 0);
  }
}

TEST(Memory_usage, unreadable_line_leaves_the_process_sizes) {
  for (const std::string line : {"", "42 no parenthesis 1 2 3", "42 (short) S 1 2 3"}) {
    std::istringstream in(line);
    hv::System_info info;
    // Marker values, to show that a line without ')' or with too few fields writes neither size.
    info.virtual_size = 7;
    info.resident_size = 9;
    hv::read_memory_usage(info, in);
    EXPECT_EQ(info.virtual_size, 7) << line;
    EXPECT_EQ(info.resident_size, 9) << line;
  }
}

TEST(System_info, real_process_figures_are_plausible) {
  hv::System_info info;
  // A negative load can't be measured, so the check below passes only if the call wrote the field.
  info.user_load = -1;
  hv::system_info(info);
  EXPECT_GT(info.total_memory, 0);
  EXPECT_GT(info.virtual_size, info.resident_size);
  EXPECT_GT(info.resident_size, 0);
  EXPECT_GE(info.user_load, 0);
}

// The override and the maximum outlive a test. TearDown resets them even after a failed assertion,
// so later tests start with no override and a maximum of 32.
class Worker_count : public ::testing::Test {
protected:
  void TearDown() override {
    hv::set_worker_thread_override(0);
    hv::set_max_worker_threads(32);
  }
};

TEST_F(Worker_count, override_maximum_and_hardware_count) {
  // An override other than 0 wins outright: 40 passes the maximum of 32, and -2 is raised to 1.
  // Without one, the hardware count is capped by the maximum but stays at least 1. A hardware
  // count of 0, or one as high as 400, is replaced by 4, whereas 300 is only capped to 32.
  const struct {
    int override_count;
    int maximum;
    unsigned hardware;
    int expected;
  } cases[] = {
      {3, 32, 16, 3},   {0, 32, 16, 16}, {0, 32, 64, 32}, {0, 32, 0, 4},
      {0, 32, 400, 4},  {0, 32, 500, 4}, {0, 32, 300, 32}, {0, 32, 1, 1},
      {0, 2, 16, 2},    {0, 0, 16, 1},   {0, -5, 16, 1},  {-2, 32, 16, 1},
      {40, 32, 16, 40}, {3, 2, 16, 3},
  };
  for (const auto& c : cases) {
    hv::set_worker_thread_override(c.override_count);
    hv::set_max_worker_threads(c.maximum);
    EXPECT_EQ(hv::worker_thread_count(c.hardware), c.expected)
        << "override " << c.override_count << " max " << c.maximum << " hw " << c.hardware;
  }
  hv::set_worker_thread_override(0);
  hv::set_max_worker_threads(32);
  EXPECT_GE(hv::worker_thread_count(), 1);
  EXPECT_LE(hv::worker_thread_count(), 32);
}

// On Linux the nice value belongs to a thread, and PRIO_PROCESS with a thread id reads that one
// thread.
int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(Thread_priority, lowers_only_the_calling_thread) {
  const int before = own_nice();
  // Only a privileged thread may go back up to 10 from a higher nice value.
  if (before > 10) GTEST_SKIP() << "this process already runs above nice 10";
  bool lowered = false;
  int nice_in_thread = 0;
  std::thread worker([&] {
    lowered = hv::lower_thread_priority();
    nice_in_thread = own_nice();
  });
  worker.join();
  EXPECT_TRUE(lowered);
  EXPECT_EQ(nice_in_thread, 10);
  EXPECT_EQ(own_nice(), before);
  int nice_in_other = -100;
  // A new thread inherits the nice value of its creator, so this one shows what later threads
  // would start with.
  std::thread other([&] { nice_in_other = own_nice(); });
  other.join();
  EXPECT_EQ(nice_in_other, before);
}

// Takes CAP_SYS_NICE from the calling thread only.
void drop_nice_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  // Capabilities are spread over two 32-bit words; the division picks the word and the remainder
  // the bit. Reading the set first keeps the thread's other capabilities.
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

class Thread_priority_failure : public plx_test::Component_logger_test {};

TEST_F(Thread_priority_failure, gives_false_and_one_log_line) {
  // A thread at nice 19 without the capability may not go back to 10.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NICE, &saved), 0);
  rlimit none = saved;
  // With a soft limit of 0 no unprivileged thread may lower its nice value. The hard limit stays,
  // so the saved soft limit can be set again later.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NICE, &none), 0);

  ASSERT_TRUE(hv::dlog_start());
  auto transport = std::make_shared<plx_test::String_transport>();
  transport->levels[hv::log_component::SYSTEM] = hv::log_level::ERROR;
  hv::dlog_add_transport(transport);

  bool lowered = true;
  int nice_after = 0;
  std::thread worker([&] {
    // Going up to 19 needs no privilege, so it still works after the drop; coming back to 10 is
    // what must fail with EACCES.
    drop_nice_capability();
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19), 0);
    lowered = hv::lower_thread_priority();
    nice_after = own_nice();
  });
  worker.join();
  ::setrlimit(RLIMIT_NICE, &saved);

  EXPECT_FALSE(lowered);
  EXPECT_EQ(nice_after, 19);
  const auto lines = transport->lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected = "[ERROR] <SYSTEM> Failed to set priority of thread to (10): " +
                               std::string(std::strerror(EACCES)) + " (13)";
  EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
}

// Sets or clears the four temporary-directory variables for one scope.
class Temp_environment {
public:
  Temp_environment() {
    for (int i = 0; i < 4; ++i) {
      const char* v = std::getenv(names_[i]);
      if (v != nullptr) saved_[i] = v;
      ::unsetenv(names_[i]);
    }
  }
  ~Temp_environment() {
    for (int i = 0; i < 4; ++i) {
      if (saved_[i]) ::setenv(names_[i], saved_[i]->c_str(), 1);
      else ::unsetenv(names_[i]);
    }
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
  const char* names_[4] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  // An empty optional means the variable was unset, which differs from set to an empty text.
  std::optional<std::string> saved_[4];
};

TEST(Temp_directory, first_variable_that_is_set_wins) {
  namespace fs = boost::filesystem;
  const fs::path base = fs::temp_directory_path() / fs::unique_path("plx-%%%%-%%%%");
  fs::create_directories(base / "a");
  fs::create_directories(base / "b");
  const std::string a = (base / "a").string();
  const std::string b = (base / "b").string();
  {
    Temp_environment env;
    EXPECT_EQ(hv::temp_directory_string(), "/tmp");
    // The variables are set from the weakest name to the strongest: TMP beats TEMPDIR, and TMPDIR
    // beats both. The value is returned as written, trailing slash included.
    env.set("TEMPDIR", b);
    EXPECT_EQ(hv::temp_directory_string(), b);
    env.set("TMP", a);
    EXPECT_EQ(hv::temp_directory_string(), a);
    env.set("TMPDIR", b + "/");
    EXPECT_EQ(hv::temp_directory_string(), b + "/");
  }
  fs::remove_all(base);
}

TEST(Temp_directory, empty_or_missing_directory_raises_not_a_directory) {
  Temp_environment env;
  // A usable TMP stands by to show that a bad TMPDIR raises an error and isn't skipped. An empty
  // value counts as set.
  env.set("TMP", "/tmp");
  for (const std::string bad : {"", "/nonexistent/plx-dir", "/dev/null"}) {
    env.set("TMPDIR", bad);
    try {
      hv::temp_directory_string();
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const boost::filesystem::filesystem_error& e) {
      EXPECT_EQ(e.code().value(), ENOTDIR) << bad;
    }
  }
}

TEST(Create_directories, creates_missing_parents_and_reports_existing) {
  namespace fs = boost::filesystem;
  const fs::path base = fs::temp_directory_path() / fs::unique_path("plx-%%%%-%%%%");
  const std::string nested = (base / "x" / "y").string();
  EXPECT_TRUE(hv::create_directories(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  // False means that nothing had to be created, not that the call failed; a file in place of a
  // parent throws.
  EXPECT_FALSE(hv::create_directories(nested.c_str()));
  std::ofstream((base / "file").string()) << "x";
  EXPECT_THROW(hv::create_directories((base / "file" / "z").string()), fs::filesystem_error);
  fs::remove_all(base);
}

}  // namespace
