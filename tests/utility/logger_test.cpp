/*
 * Tests a stream that puts a time, a label and a date line before the text it passes to its
 * targets, and the sink behind it that does this work. Text collects in the Logger's buffer and
 * moves to the sink on a flush, when the buffer is full or at destruction, so most tests flush
 * before they look at a target. A Logger can itself be a target, which gives chains in which each
 * one adds its own prefix. Time comes from a replaceable clock, so that exact stamps can be
 * compared; the threaded tests switch stamps off and compare the order of lines instead.
 */
#include "utility/logger.hpp"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace logger_test {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// getline drops the newline and gives no extra entry for a final one, so the result does not tell
// whether the text ended in a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A clock the test moves by hand.
struct Manual_clock {
  // Held by pointer so that clocks already handed out follow set(). The starting time prints as
  // 3:04:05.123456PM, the stamp many expected strings below contain.
  std::shared_ptr<ptime> now =
      std::make_shared<ptime>(date(2026, 12, 14), time_duration(15, 4, 5) +
                                                     boost::posix_time::microseconds(123456));
  // The returned function shares the time and keeps it alive, even after this struct is gone.
  hv::Local_clock clock() const {
    auto p = now;
    return [p] { return *p; };
  }
  // Writes without a lock, so it is only for tests that log from one thread.
  void set(int year, int month, int day, int h, int m, int s, long us) {
    *now = ptime(date(year, month, day), time_duration(h, m, s) + boost::posix_time::microseconds(us));
  }
};

TEST(Logger, real_clock_lines_carry_time_stamp_label_and_a_first_date_line) {
  std::stringstream ss;
  hv::Logger log(ss, "server-1");
  log << "a\nb\n" << std::flush;

  // The hour has no leading zero, while the microseconds are always six digits.
  const std::regex stamp("^([1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{6}(AM|PM)$");
  const std::regex day("^[0-9]{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{2}$");
  const auto lines = lines_of(ss.str());
  ASSERT_EQ(lines.size(), 3u) << ss.str();
  const std::string tails[] = {"", "a", "b"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t first = lines[i].find("> server-1> ");
    ASSERT_NE(first, std::string::npos) << lines[i];
    EXPECT_TRUE(std::regex_match(lines[i].substr(0, first), stamp)) << lines[i];
    const std::string tail = lines[i].substr(first + 12);
    if (i == 0) EXPECT_TRUE(std::regex_match(tail, day)) << lines[i];
    else EXPECT_EQ(tail, tails[i]);
  }
  EXPECT_EQ(ss.str().back(), '\n');

  // "c" opens a new line and so gets a prefix, 13 characters from "> " to the "c". The "d" that
  // follows continues that line and must add no second prefix.
  const std::size_t before = ss.str().size();
  log << "c" << std::flush;
  const std::string added = ss.str().substr(before);
  ASSERT_GE(added.size(), 13u);
  EXPECT_EQ(added.substr(added.size() - 13), "> server-1> c");
  EXPECT_TRUE(std::regex_match(added.substr(0, added.size() - 13), stamp)) << added;

  log << "d\n" << std::flush;
  EXPECT_EQ(ss.str().substr(before), added + "d\n");
}

// Fixed-width microseconds keep stamps in order when compared as text, and a 12-hour clock
// reads 12 at noon and midnight.
TEST(Logger, time_stamp_is_a_12_hour_clock_with_six_digit_microseconds) {
  // The rows cover both sides of noon and midnight: hour 0 reads 12 AM, 12 reads 12 PM and 13
  // reads 1 PM. 7615 microseconds must be padded to .007615.
  const struct {
    int h, m, s;
    long us;
    const char* expected;
  } cases[] = {
      {18, 8, 3, 7615, "6:08:03.007615PM"},
      {12, 15, 0, 420000, "12:15:00.420000PM"},
      {12, 0, 0, 0, "12:00:00.000000PM"},
      {0, 15, 0, 42, "12:15:00.000042AM"},
      {11, 59, 59, 999999, "11:59:59.999999AM"},
      {23, 5, 9, 1, "11:05:09.000001PM"},
      {13, 0, 0, 100, "1:00:00.000100PM"},
  };
  for (const auto& c : cases) {
    std::stringstream ss;
    Manual_clock clock;
    clock.set(2026, 12, 14, c.h, c.m, c.s, c.us);
    // An empty label also drops its separator, so only one "> " stands between stamp and text.
    hv::Logger log(ss, "");
    log.set_clock(clock.clock());
    log.set_date_lines(false);
    log << "x" << std::flush;
    EXPECT_EQ(ss.str(), std::string(c.expected) + "> x");
  }
}

TEST(Logger, date_line_comes_before_the_first_line_of_each_day) {
  std::stringstream ss;
  Manual_clock clock;
  clock.set(2026, 12, 14, 23, 59, 59, 500000);
  hv::Logger log(ss, "L");
  log.set_clock(clock.clock());
  // "begun " is flushed without a newline, so its prefix is written while the clock still shows
  // the 14th.
  log << "late\nbegun " << std::flush;
  clock.set(2026, 12, 15, 0, 0, 1, 0);
  // The first piece finishes the open line and keeps the old stamp. Only "after" starts a line on
  // the 15th, and the date line goes right before it, not into the middle of the open one.
  log << "before midnight\nafter\n" << std::flush;
  clock.set(2026, 12, 15, 0, 0, 2, 0);
  log << "same day\n" << std::flush;
  clock.set(2027, 1, 1, 9, 0, 0, 7);
  log << "new year\n" << std::flush;

  const std::vector<std::string> expected = {
      "11:59:59.500000PM> L> 2026-Dec-14",
      "11:59:59.500000PM> L> late",
      "11:59:59.500000PM> L> begun before midnight",
      "12:00:01.000000AM> L> 2026-Dec-15",
      "12:00:01.000000AM> L> after",
      "12:00:02.000000AM> L> same day",
      "9:00:00.000007AM> L> 2027-Jan-01",
      "9:00:00.000007AM> L> new year",
  };
  EXPECT_EQ(lines_of(ss.str()), expected);
}

TEST(Logger, prefix_fields_change_at_the_next_line_start) {
  std::stringstream ss;
  Manual_clock clock;
  hv::Logger log(ss, "");
  log.set_clock(clock.clock());
  // With no time and an empty label there is no prefix at all, so even the date line appears bare.
  log.set_write_time(false);
  log << "one\n" << std::flush;
  // The Logger's buffer reaches the sink on a flush; the fields apply from there.
  log << "two " << std::flush;
  // The line "two" is already open, so the label first shows on "three".
  log.set_label("host");
  log << "still two\n" << std::flush;
  log << "three\n" << std::flush;
  log.set_separator(" | ");
  log.set_write_time(true);
  log << "four\n" << std::flush;

  const std::vector<std::string> expected = {
      "2026-Dec-14", "one", "two still two", "host> three", "3:04:05.123456PM | host | four"};
  EXPECT_EQ(lines_of(ss.str()), expected);
}

TEST(Logger, closed_logger_takes_text_and_passes_nothing_on) {
  std::stringstream ss;
  hv::Logger_sink sink("x");
  sink.add_target(ss);
  sink.close();
  // A closed sink reports all 10 characters as taken; a smaller count would put the stream above
  // it into a failed state.
  EXPECT_EQ(sink.write("0123456789", 10), 10);
  EXPECT_EQ(ss.str(), "");

  std::stringstream ss2;
  std::locale before = ss2.getloc();
  {
    hv::Logger log(ss2, "x");
    // Still in the buffer when close() is called. It must not reach the target then, nor at the
    // later endl, nor when the Logger is destroyed.
    log << "buffered";
    log.close();
    log << " more" << std::endl;
    // A locale built with a new facet equals only its own copies, so the comparison below would
    // notice if this one had reached the target.
    log.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
    EXPECT_TRUE(log.good());
  }
  EXPECT_EQ(ss2.str(), "");
  EXPECT_TRUE(ss2.getloc() == before);
}

TEST(Logger, nested_logger_gets_outer_label_and_text_behind_its_own_prefix) {
  std::stringstream inner_out;
  Manual_clock inner_clock;
  inner_clock.set(2026, 12, 14, 1, 2, 3, 4);
  hv::Logger inner(inner_out, "inner");
  inner.set_clock(inner_clock.clock());

  std::stringstream outer_out;
  Manual_clock outer_clock;
  outer_clock.set(2026, 12, 14, 13, 0, 0, 5);
  // One Logger with two targets of different kinds: the nested Logger receives label and text
  // only, the plain stream also the outer stamp and the date line.
  hv::Logger outer(inner, outer_out, "outer");
  outer.set_clock(outer_clock.clock());

  // "y" leaves a line open in both targets, and "z" has to join it without a prefix. Nobody
  // flushes inner, so the outer flush alone must carry the text through to inner_out.
  outer << "x\ny" << std::flush;
  outer << "z\n" << std::flush;
  EXPECT_EQ(inner_out.str(), "1:02:03.000004AM> inner> outer> x\n1:02:03.000004AM> inner> outer> yz\n");
  EXPECT_EQ(outer_out.str(),
            "1:00:00.000005PM> outer> 2026-Dec-14\n1:00:00.000005PM> outer> x\n1:00:00.000005PM> outer> yz\n");

  // The nested Logger's own first line writes no date line either: that day is seen.
  inner << "own\n" << std::flush;
  EXPECT_EQ(lines_of(inner_out.str()).back(), "1:02:03.000004AM> inner> own");
}

// Adds nothing but a distinct type, which is enough to lose the special treatment a nested Logger
// gets.
class Derived_logger : public hv::Logger {
public:
  using hv::Logger::Logger;
};

TEST(Logger, a_class_derived_from_logger_is_a_plain_target) {
  std::stringstream out;
  Derived_logger derived(out, "d");
  derived.set_date_lines(false);
  derived.set_write_time(false);
  Manual_clock clock;
  hv::Logger outer(derived, "o");
  outer.set_clock(clock.clock());
  outer << "x\n" << std::flush;
  // The outer stamp and date line are passed on as ordinary text, and the derived Logger puts its
  // own label before each line.
  EXPECT_EQ(out.str(), "d> 3:04:05.123456PM> o> 2026-Dec-14\nd> 3:04:05.123456PM> o> x\n");
}

TEST(Logger, failed_target_gets_no_stamp_while_others_get_everything) {
  std::stringstream good;
  std::stringstream failed;
  // Set before the Logger exists, and on the first target, to show that a failed one does not keep
  // the next from being written.
  failed.setstate(std::ios::failbit);
  Manual_clock clock;
  hv::Logger log(failed, good, "L");
  log.set_clock(clock.clock());
  log << "text\n" << std::flush;
  EXPECT_EQ(good.str(), "3:04:05.123456PM> L> 2026-Dec-14\n3:04:05.123456PM> L> text\n");
  failed.clear();
  EXPECT_EQ(failed.str(), "");
}

TEST(Logger, buffer_is_handed_over_when_full_flushed_or_destroyed) {
  std::stringstream ss;
  {
    hv::Logger log(ss, "");
    log.set_write_time(false);
    log.set_date_lines(false);
    // Exactly fills the buffer, so nothing is handed over yet. The next character pushes out the
    // 4096 and stays behind itself, to leave with "c" at destruction.
    log << std::string(4096, 'a');
    EXPECT_EQ(ss.str(), "");
    log << 'b';
    EXPECT_EQ(ss.str(), std::string(4096, 'a'));
    log << "c";
  }
  EXPECT_EQ(ss.str(), std::string(4096, 'a') + "bc");
}

TEST(Logger, targets_text_copy_and_imbue) {
  std::stringstream a;
  std::stringstream b;
  // The third argument turns on the copy that text() returns; no_copy below is built without it
  // and gets an empty string.
  hv::Logger log(a, "L", true);
  log.set_write_time(false);
  log.set_date_lines(false);
  log.add_target(b);
  // Adding the same stream twice is not filtered out, so b receives each piece two times.
  log.add_target(b);
  log << "one\n";
  // Nothing has been flushed here: text() hands the buffer over first, and the check on a relies
  // on that call having been made.
  EXPECT_EQ(log.text(), "L> one\n");
  EXPECT_EQ(a.str(), "L> one\n");
  // Every piece (label, separator, text) goes to each target in turn.
  EXPECT_EQ(b.str(), "LL> > one\none\n");

  const std::locale custom(std::locale::classic(), new std::numpunct<char>);
  log.imbue(custom);
  EXPECT_TRUE(a.getloc() == custom);
  EXPECT_TRUE(b.getloc() == custom);

  // Clearing the targets stops the copy from growing as well, so "two" appears neither in text()
  // nor in a.
  log.clear_targets();
  log << "two\n";
  EXPECT_EQ(log.text(), "L> one\n");
  EXPECT_EQ(a.str(), "L> one\n");

  hv::Logger no_copy(a, "L");
  no_copy << "x\n";
  EXPECT_EQ(no_copy.text(), "");
}

// The shapes the program has: connections' Loggers writing into a search's Logger from the I/O
// thread while the interface writes that Logger itself; and one Logger written from several
// threads. Every line arrives whole, in each writer's order. (scripts/tsan runs these under
// ThreadSanitizer, which also finds the races this cannot see.)
struct Threaded_lines {
  // "writer index" lines, counted per writer; a line out of order or mixed fails the match.
  std::map<std::string, int> next;
  // Lines that do not match the pattern or do not carry the expected index.
  std::vector<std::string> broken;

  void check(const std::string& text, const std::string& prefix) {
    // The prefix is inside group 1, so it becomes part of the key: "c1> w1 7" counts under "c1>
    // w1" and must come when 7 is next. A prefix pattern must not add capturing groups, or the
    // index would no longer be group 2.
    const std::regex line("^(" + prefix + "w[0-9]+) ([0-9]+)$");
    for (const std::string& l : lines_of(text)) {
      std::smatch m;
      // The count advances even on a wrong index, so one lost line marks all later lines of that
      // writer as broken too.
      if (!std::regex_match(l, m, line) || std::stoi(m[2]) != next[m[1]]++) broken.push_back(l);
    }
  }
};

constexpr int lines_per_writer = 300;

// Takes no lock: a line is several insertions, and keeping them together is left to the Logger.
void write_lines(std::ostream& log, const std::string& writer) {
  // In pieces, as the program writes: each piece is a separate hand-over to the buffer.
  for (int i = 0; i < lines_per_writer; ++i) log << writer << ' ' << i << std::endl;
}

TEST(Logger, children_on_two_threads_and_the_parent_itself_write_whole_lines) {
  std::ostringstream out;
  hv::Logger parent(out, "");
  parent.set_write_time(false);
  parent.set_date_lines(false);
  hv::Logger first(parent, "c1");
  hv::Logger second(parent, "c2");
  // The children's stamps and date lines are off, so a child's line reaches the output as its
  // label and text, such as "c1> w1 0".
  for (hv::Logger* child : {&first, &second}) {
    child->set_write_time(false);
    child->set_date_lines(false);
  }
  {
    // The jthreads join at the end of this block, and each line was flushed by its endl, so out is
    // complete and at rest when it is read.
    std::jthread a([&] { write_lines(first, "w1"); });
    std::jthread b([&] { write_lines(second, "w2"); });
    std::jthread c([&] { write_lines(parent, "w0"); });
    // A relabelled child, as a connection does when it changes host, from yet another thread.
    std::jthread d([&] {
      // Sets the same label again, so the label is written while the first child logs, yet the
      // expected output stays the same.
      for (int i = 0; i < 50; ++i) first.set_label("c1");
    });
  }
  Threaded_lines lines;
  lines.check(out.str(), "(?:c[12]> )?");
  // The message is evaluated only on failure, when broken has a first element.
  EXPECT_TRUE(lines.broken.empty()) << lines.broken.size() << " broken, first: " << lines.broken.front();
  // Prefixes and writers agree: c1's lines are w1's.
  EXPECT_EQ(lines.next["w0"], lines_per_writer);
  // A w1 line under the other child's label would be counted under "c2> w1" and leave this count
  // short of 300.
  EXPECT_EQ(lines.next["c1> w1"], lines_per_writer);
  EXPECT_EQ(lines.next["c2> w2"], lines_per_writer);
}

TEST(Logger, one_logger_written_from_several_threads_keeps_each_threads_lines_whole) {
  std::ostringstream out;
  std::string tail;
  {
    hv::Logger log(out, "", true);
    log.set_write_time(false);
    log.set_date_lines(false);
    {
      // The inner block joins the writers and the reader before the w9 thread starts.
      std::vector<std::jthread> writers;
      for (int w = 0; w < 4; ++w)
        writers.emplace_back([&log, w] { write_lines(log, "w" + std::to_string(w)); });
      // Calls text() while the writers run. The result is thrown away, because only the overlap
      // matters.
      std::jthread reader([&] {
        for (int i = 0; i < 50; ++i) (void)log.text();
      });
    }
    // Text of a thread that has ended without a flush is kept until the Logger goes.
    std::jthread([&] { log << "w9 0\nw9 1"; }).join();
    // Taken while the Logger still exists, so what out holds beyond this is what the destructor
    // wrote: the unflushed w9 text.
    tail = out.str();
  }
  EXPECT_EQ(out.str().substr(tail.size()), "w9 0\nw9 1");
  Threaded_lines lines;
  lines.check(out.str(), "");
  EXPECT_TRUE(lines.broken.empty()) << lines.broken.size() << " broken, first: " << lines.broken.front();
  for (int w = 0; w < 4; ++w) EXPECT_EQ(lines.next["w" + std::to_string(w)], lines_per_writer);
}

TEST(Logger_sink, copies_share_the_last_day) {
  std::stringstream a;
  std::stringstream b;
  Manual_clock clock;
  hv::Logger_sink first("L");
  first.set_clock(clock.clock());
  // The copy carries label and clock along but has its own targets, as a receives only "x" and b
  // only "y".
  hv::Logger_sink second = first;
  first.add_target(a);
  second.add_target(b);
  first.write("x\n", 2);
  // The first sink has already written this day's date line, and the copy counts the day as seen.
  second.write("y\n", 2);
  EXPECT_EQ(a.str(), "3:04:05.123456PM> L> 2026-Dec-14\n3:04:05.123456PM> L> x\n");
  EXPECT_EQ(b.str(), "3:04:05.123456PM> L> y\n");
  // State shared between copies needs one shared lock, so both must return the same mutex object.
  EXPECT_EQ(&first.mutex(), &second.mutex());
}

}  // namespace logger_test
