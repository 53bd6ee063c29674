/*
 * Tests the crash dumper by letting child processes crash and then inspecting, in the parent, the
 * dump and the record they left. Crash_test gives each test a directory that parent and child both
 * derive from the parent's pid; crash_with_dumper() runs in the child and expect_filled_report()
 * checks the result. Further tests create dumpers within the test process to check names,
 * permissions, clean-up and the refusal of unsuitable directories. The time formatter used for the
 * records is compared with the C library's asctime.
 */
#include "utility/crash/crash_dumper.hpp"

#include "utility/build_record.hpp"
#include "utility/crash/crash_directory.hpp"
#include "utility/scratch_directory.hpp"

#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using plx_test::entry_names;
using plx_test::permission_bits;
using plx_test::read_file;
using plx_test::write_file;

// The reference result. asctime ends its text with a newline, which becomes a blank here:
// 1354795503 gives "Thu Dec  6 12:05:03 2012 ", with a blank at the end.
std::string asctime_with_space(std::time_t t) {
  std::tm tm{};
  char buffer[64];
  ::gmtime_r(&t, &tm);
  std::string text = ::asctime_r(&tm, buffer);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

TEST(Utc_time_text, equals_asctime_of_utc_with_the_newline_as_a_space) {
  const std::time_t instants[] = {
      0,                 // Thu Jan  1 00:00:00 1970
      951782400,         // Tue Feb 29 00:00:00 2000, leap day of a century leap year
      1709210096,        // Thu Feb 29 12:34:56 2024
      1354795503,        // Thu Dec  6 12:05:03 2012: a day below 10 has a leading blank
      946684799,         // last second of 1999
      4107542400,        // Mon Mar  1 00:00:00 2100, the day after Feb 28 of a non-leap century
      253402300799,      // Fri Dec 31 23:59:59 9999
      -1,                // Wed Dec 31 23:59:59 1969
      -2208988800,       // Mon Jan  1 00:00:00 1900
  };
  char buffer[256];
  for (std::time_t t : instants) {
    const std::size_t n = hv::utc_time_text(t, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), asctime_with_space(t)) << t;
  }
  EXPECT_EQ(std::string(buffer, hv::utc_time_text(1354795503, buffer, sizeof buffer)),
            "Thu Dec  6 12:05:03 2012 ");
  // A sweep over four centuries at an odd stride meets every weekday, month and leap rule.
  for (std::time_t t = -300000000; t < 12000000000; t += 86400 * 13 + 3607) {
    const std::size_t n = hv::utc_time_text(t, buffer, sizeof buffer);
    ASSERT_EQ(std::string(buffer, n), asctime_with_space(t)) << t;
  }
}

TEST(Utc_time_text, is_cut_to_the_buffer_and_zero_terminated) {
  char small[8];
  // Eight bytes hold seven characters and the terminating zero; the returned length leaves the
  // zero out.
  EXPECT_EQ(hv::utc_time_text(0, small, sizeof small), 7u);
  EXPECT_STREQ(small, "Thu Jan");
}

// ---------------------------------------------------------------------------------------
// Death tests run in the "threadsafe" style: the child starts the test binary afresh and
// re-runs the test from its beginning up to the crash. Parent and child agree on the test's
// directory through the pid of the process that owns the run, passed down in the environment.

std::string run_owner() {
  // The first call in the parent stores its pid. A child inherits the variable and so keeps the
  // parent's value.
  if (!std::getenv("PLX_CRASH_TEST_OWNER"))
    ::setenv("PLX_CRASH_TEST_OWNER", std::to_string(::getpid()).c_str(), 1);
  return std::getenv("PLX_CRASH_TEST_OWNER");
}

// In the parent the stored pid is its own; in a re-run child it is not.
bool in_death_test_child() { return run_owner() != std::to_string(::getpid()); }

// SetUp runs in the parent and again in a death-test child, so both must arrive at the same dir_,
// and the child must not clear what the parent has prepared there.
class Crash_test : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterized tests contain slashes, which would otherwise split the name into
    // several directories.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = (fs::temp_directory_path() / ("plx-crash-" + run_owner() + "-" + name)).string();
    if (!in_death_test_child()) fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The directory is named but not created, so that a test can leave that to the dumper or put
    // something else in its place.
    reports_ = dir_ + "/reports";
  }
  void TearDown() override {
    if (!in_death_test_child()) fs::remove_all(dir_);
  }

  // The child's work: stdout into a file, the dumper in the reports directory, then the crash.
  [[noreturn]] void crash_with_dumper(const std::function<void()>& crash) const {
    // The file lies beside the reports directory, not in it, so listings of the reports stay free
    // of it. The parent reads it later to look for the handler's message.
    const int out = ::open((dir_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    static std::unique_ptr<hv::Crash_dumper> owner;
    hv::make_crash_dumper(owner, reports_, hv::build_record_text());
    // Exit code 3 means that no dumper was made, and 4 that the crash function returned. Both
    // differ from the expected 255, so neither can pass for a handled crash.
    if (!owner) ::_exit(3);
    crash();
    ::_exit(4);
  }

  // Checks the pair a crash left between the times `before` and `after`, with `suffix`.
  void expect_filled_report(std::time_t before, std::time_t after, const std::string& suffix) const {
    std::string stamp;
    for (const std::string& name : entry_names(reports_)) {
      std::smatch m;
      // With an empty suffix the pattern takes error_123.txt but not error_123_1.txt; with "_1" it
      // is the other way round. The digits are the time stamp shared by the pair.
      if (std::regex_match(name, m, std::regex("^error_(\\d+)" + suffix + "\\.txt$"))) stamp = m[1];
    }
    // ASSERT leaves this helper alone; the calling test goes on after it.
    ASSERT_FALSE(stamp.empty()) << "no record with suffix '" << suffix << "'";
    const std::time_t t = std::stoll(stamp);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    const std::string dump_name = stamp + suffix + ".dmp";
    const std::string dump = read_file(reports_ + "/" + dump_name);
    // The dump must have one to ten lines, the last of them complete.
    const auto lines = std::count(dump.begin(), dump.end(), '\n');
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 10);
    EXPECT_EQ(dump.back(), '\n');

    const std::string record = read_file(reports_ + "/error_" + stamp + suffix + ".txt");
    EXPECT_EQ(record.find('\n'), std::string::npos) << record;
    // The record starts with the build record as a nested object, then the dump's name, and is cut
    // off here right before the time text.
    const std::string head = std::string("{\"VERSION\" : ") + hv::build_record_text() +
                             ", \"FILENAME\" : \"" + dump_name + "\", \"TIME\" : \"";
    ASSERT_EQ(record.rfind(head, 0), 0u) << record;
    // The two characters are the closing quote and brace. Checking the size first keeps the
    // subtraction below from wrapping round.
    ASSERT_GE(record.size(), head.size() + 2);
    EXPECT_EQ(record.substr(record.size() - 2), "\"}");
    const std::string time_text = record.substr(head.size(), record.size() - head.size() - 2);
    bool matched = false;
    // The exact second of the crash is unknown, so the text may match any second from `before` to
    // one past `after`.
    for (std::time_t s = before; s <= after + 1; ++s) matched = matched || time_text == asctime_with_space(s);
    EXPECT_TRUE(matched) << time_text;

    boost::property_tree::ptree tree;
    std::istringstream in(record);
    ASSERT_NO_THROW(boost::property_tree::read_json(in, tree)) << record;
    EXPECT_EQ(tree.get<std::string>("VERSION.version"), hv::version_text());
    EXPECT_EQ(tree.get<std::string>("FILENAME"), dump_name);
    // The blank that replaced asctime's newline belongs to the value and must survive parsing.
    EXPECT_EQ(tree.get<std::string>("TIME").back(), ' ');

    EXPECT_NE(read_file(dir_ + "/stdout.txt").find("ERROR: Handling fatal signal\n"), std::string::npos);
  }

  std::string dir_, reports_;
};

// Being volatile, the value must be read on each call, so the compiler cannot conclude that the
// recursion has no end. Depth counts up from 0 and does not meet -1 before the stack runs out.
volatile int recursion_end = -1;
// The pointer itself is volatile as well as its target, so the compiler can neither see the null
// in advance nor drop the write.
volatile int* volatile null_target = nullptr;

// Each call has to use up stack: noinline keeps the calls apart, and the volatile array takes at
// least 512 bytes.
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == recursion_end) return 0;
  // Reading the frame after the inner call returns keeps this from being a tail call, which could
  // be turned into a loop that uses no more stack.
  return recurse(depth + 1) + frame[0];
}

struct Crash_case {
  const char* name;
  void (*crash)();
};

// googletest finds this overload by its name and prints the case's name instead of its raw bytes.
void PrintTo(const Crash_case& c, std::ostream* os) { *os << c.name; }

class Crash_by : public Crash_test, public testing::WithParamInterface<Crash_case> {};

TEST_P(Crash_by, leaves_a_filled_report_and_exits_with_255) {
  const std::time_t before = std::time(nullptr);
  // The child runs the statement and ends there; the parent waits for it and then checks the
  // files. The times taken around it therefore enclose the crash.
  ASSERT_EXIT(crash_with_dumper(GetParam().crash), testing::ExitedWithCode(255), "");
  const std::time_t after = std::time(nullptr);
  expect_filled_report(before, after, "");
  EXPECT_EQ(permission_bits(reports_), 0700u);
}

// Most cases raise a signal directly. null_write and stack_overflow cause a real fault, and abort
// goes through the C library. The lambdas capture nothing, which lets them convert to plain
// function pointers.
INSTANTIATE_TEST_SUITE_P(
    Signals, Crash_by,
    testing::Values(Crash_case{"SIGSEGV", [] { std::raise(SIGSEGV); }},
                    Crash_case{"SIGBUS", [] { std::raise(SIGBUS); }},
                    Crash_case{"SIGILL", [] { std::raise(SIGILL); }},
                    Crash_case{"SIGABRT", [] { std::raise(SIGABRT); }},
                    Crash_case{"SIGFPE", [] { std::raise(SIGFPE); }},
                    // Its report stands in for the kernel's core image.
                    Crash_case{"SIGQUIT", [] { std::raise(SIGQUIT); }},
                    Crash_case{"abort", [] { std::abort(); }},
                    Crash_case{"null_write", [] { *null_target = 1; }},
                    // Overflowing the stack: only the alternate stack leaves room for the handler.
                    Crash_case{"stack_overflow", [] { recurse(0); }}),
    [](const testing::TestParamInfo<Crash_case>& info) { return std::string(info.param.name); });

// A request to end is no crash: the dumper leaves it to the program (or the default action),
// and writes nothing into its pair.
TEST_F(Crash_test, requests_to_end_are_not_reported) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    // The child must die of the signal itself, which shows that its default action took place.
    ASSERT_EXIT(crash_with_dumper([signal] { std::raise(signal); }), testing::KilledBySignal(signal), "");
    // A killed process runs no destructors, so its pair may stay behind, but with nothing in it.
    for (const std::string& name : entry_names(reports_)) EXPECT_EQ(read_file(reports_ + "/" + name), "") << name;
    EXPECT_EQ(read_file(dir_ + "/stdout.txt"), "");
  }
}

// Links planted under the record names of the next seconds, pointing at a file of the user.
void plant_record_links(const std::string& reports, const std::string& target, std::time_t from) {
  ::mkdir(reports.c_str(), 0700);
  // Six seconds are covered because the dumper names its files after the time at which it starts,
  // which is not known beforehand. A name that already exists is left as it is.
  for (std::time_t t = from; t < from + 6; ++t)
    ::symlink(target.c_str(), (reports + "/error_" + std::to_string(t) + ".txt").c_str());
}

TEST_F(Crash_test, a_planted_link_is_not_followed_and_a_suffixed_pair_is_written) {
  const std::string target = dir_ + "/target";
  if (!in_death_test_child()) write_file(target, "private");
  const std::time_t before = std::time(nullptr);
  // The child repeats the test from the top, so it also plants links counted from its own, later
  // start.
  plant_record_links(reports_, target, before);
  ASSERT_EXIT(crash_with_dumper([] { std::raise(SIGSEGV); }), testing::ExitedWithCode(255), "");
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(read_file(target), "private");
  // The plain name is taken by the link, so the pair has to carry the suffix "_1". The unchanged
  // target above shows that nothing was written through the link.
  expect_filled_report(before, after, "_1");
  // No half pair under the taken name.
  for (const std::string& name : entry_names(reports_))
    EXPECT_FALSE(std::regex_match(name, std::regex("^\\d+\\.dmp$"))) << name;
}

TEST_F(Crash_test, a_normal_end_leaves_no_files_and_the_files_are_private_meanwhile) {
  std::unique_ptr<hv::Crash_dumper> owner;
  hv::make_crash_dumper(owner, reports_, hv::build_record_text());
  ASSERT_TRUE(owner);
  EXPECT_EQ(permission_bits(reports_), 0700u);
  const std::string dump = fs::path(owner->dump_path()).filename().string();
  const std::string record = fs::path(owner->record_path()).filename().string();
  std::smatch m;
  // The digits of the dump's name must come back in the record's name, for example 123.dmp with
  // error_123.txt.
  ASSERT_TRUE(std::regex_match(dump, m, std::regex("^(\\d+)\\.dmp$"))) << dump;
  EXPECT_EQ(record, "error_" + m[1].str() + ".txt");
  // Both files exist from the start, before any crash, and nothing else is in the directory.
  EXPECT_EQ(entry_names(reports_), (std::set<std::string>{dump, record}));
  EXPECT_EQ(permission_bits(owner->dump_path()), 0600u);
  EXPECT_EQ(permission_bits(owner->record_path()), 0600u);
  // Destroying the dumper is the normal end; files that are still empty are removed.
  owner.reset();
  EXPECT_TRUE(entry_names(reports_).empty());
}

TEST_F(Crash_test, taken_names_get_a_suffix_and_each_dumper_removes_only_its_own_pair) {
  const std::string target = dir_ + "/target";
  write_file(target, "private");
  const std::time_t now = std::time(nullptr);
  plant_record_links(reports_, target, now);
  auto first = std::make_unique<hv::Crash_dumper>(reports_, hv::build_record_text());
  EXPECT_TRUE(std::regex_match(first->record_path(), std::regex(".*/error_\\d+_1\\.txt$"))) << first->record_path();
  // Links were planted for the record names alone, yet the dump has the suffix too: a pair shares
  // one name.
  EXPECT_TRUE(std::regex_match(first->dump_path(), std::regex(".*/\\d+_1\\.dmp$"))) << first->dump_path();
  // A second instance started in the same second gets the next suffix.
  auto second = std::make_unique<hv::Crash_dumper>(reports_, hv::build_record_text());
  EXPECT_NE(second->record_path(), first->record_path());
  EXPECT_NE(second->dump_path(), first->dump_path());
  const std::string first_dump = first->dump_path(), first_record = first->record_path();
  // The second goes first, to show that its clean-up leaves the files of the dumper still running.
  second.reset();
  EXPECT_TRUE(fs::exists(first_dump));
  EXPECT_TRUE(fs::exists(first_record));
  first.reset();
  EXPECT_FALSE(fs::exists(first_dump));
  EXPECT_FALSE(fs::exists(first_record));
  EXPECT_EQ(read_file(target), "private");
  // What remains in the directory is the planted links, which no dumper created.
  for (const std::string& name : entry_names(reports_))
    EXPECT_TRUE(fs::is_symlink(reports_ + "/" + name)) << name << " left behind";
}

TEST_F(Crash_test, a_file_that_was_written_to_is_kept_at_a_normal_end) {
  std::unique_ptr<hv::Crash_dumper> owner;
  hv::make_crash_dumper(owner, reports_, hv::build_record_text());
  ASSERT_TRUE(owner);
  const std::string dump = owner->dump_path();
  write_file(dump, "not empty");
  owner.reset();
  // The record was still empty and is removed, while the dump with its content stays. The two
  // files are judged separately.
  EXPECT_EQ(entry_names(reports_), std::set<std::string>{fs::path(dump).filename().string()});
}

// One way of making the reports path unusable. `make` puts the obstacle at `path`; `elsewhere` is
// a second directory to which a link can point.
struct Refusal {
  const char* name;
  bool needs_root;
  void (*make)(const std::string& path, const std::string& elsewhere);
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused_directory : public Crash_test, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused_directory, gives_one_warning_and_no_dumper) {
  // Giving a directory to another user takes root's rights, so that case is skipped for others.
  if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  const std::string elsewhere = dir_ + "/elsewhere";
  fs::create_directory(elsewhere);
  GetParam().make(reports_, elsewhere);
  std::unique_ptr<hv::Crash_dumper> owner;
  testing::internal::CaptureStderr();
  hv::make_crash_dumper(owner, reports_, hv::build_record_text());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(owner);
  // The failure must not throw: the caller gets an empty owner and a single line on stderr.
  EXPECT_EQ(err.rfind("WARNING: crash reports are disabled: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // For the link case this shows that no file was created in the directory behind it.
  EXPECT_TRUE(entry_names(elsewhere).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused_directory,
    testing::Values(
        Refusal{"symlink", false,
                [](const std::string& p, const std::string& elsewhere) { fs::create_directory_symlink(elsewhere, p); }},
        Refusal{"regular_file", false, [](const std::string& p, const std::string&) { write_file(p, "x"); }},
        Refusal{"other_owner", true,
                [](const std::string& p, const std::string&) {
                  fs::create_directory(p);
                  ::chmod(p.c_str(), 0700);
                  // Without the change of owner the directory would be an acceptable one, so a
                  // failed chown has to end the test.
                  if (::chown(p.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
                }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(Crash_test, start_up_form_uses_the_private_directory_or_warns_without_a_temporary_directory) {
  // These are the variables that the usual temp_directory_path on POSIX systems consults, TMPDIR
  // before the others.
  plx_test::Environment_guard env{"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  std::unique_ptr<hv::Crash_dumper> owner;
  env.set("TMPDIR", dir_ + "/missing");
  testing::internal::CaptureStderr();
  // The form without a directory looks for one itself. A missing temporary directory must end in
  // the warning, not in an exception.
  EXPECT_NO_THROW(hv::make_crash_dumper(owner));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(owner);
  EXPECT_EQ(err.rfind("WARNING: crash reports are disabled: ", 0), 0u) << err;

  env.set("TMPDIR", dir_);
  // The effective user id is part of the name, so users who share a temporary directory get
  // separate report directories.
  const std::string expected = dir_ + "/plexadyne-crash-" + std::to_string(::geteuid());
  EXPECT_EQ(hv::crash_report_directory(), expected);
  hv::make_crash_dumper(owner);
  ASSERT_TRUE(owner);
  EXPECT_EQ(fs::path(owner->record_path()).parent_path().string(), expected);
  EXPECT_EQ(permission_bits(expected), 0700u);
  owner.reset();
  EXPECT_TRUE(entry_names(expected).empty());
}

TEST_F(Crash_test, the_private_directory_is_narrowed_to_0700_and_a_link_there_is_refused) {
  plx_test::Environment_guard env{"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  env.set("TMPDIR", dir_);
  const std::string expected = dir_ + "/plexadyne-crash-" + std::to_string(::geteuid());
  fs::create_directory(expected);
  ::chmod(expected.c_str(), 0777);
  // A directory that is already there with wider rights is accepted and narrowed, not refused.
  EXPECT_EQ(hv::crash_report_directory(), expected);
  EXPECT_EQ(permission_bits(expected), 0700u);

  // The name must be free before a link can take it; remove succeeds because the directory is
  // empty.
  fs::remove(expected);
  // The link leads to an existing directory of the same user, so the refusal can come just from
  // its being a link.
  fs::create_directory_symlink(dir_, expected);
  try {
    hv::crash_report_directory();
    ADD_FAILURE() << "a symbolic link was accepted";
  } catch (const boost::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code().value(), ELOOP);
  }
}

}  // namespace
