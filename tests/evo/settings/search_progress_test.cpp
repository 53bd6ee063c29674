/*
 * Checks a progress snapshot that pairs three counters and a tracker of fronts with a stamp read
 * from two clocks, the wall clock and the monotonic clock. Both clocks are passed in as functions,
 * so a test sets what they return, builds or stamps a snapshot and compares the results.
 * Differences between snapshots go through time_since, which takes a plain wall time, or
 * elapsed_since, which uses the monotonic readings and falls back to the wall times when a
 * snapshot has no reading.
 */
#include "evo/settings/search_progress.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

namespace pt = boost::posix_time;
using steady = std::chrono::steady_clock;

// A fixed instant, so that no expectation depends on when the test runs.
const pt::ptime t0(boost::gregorian::date(2026, 3, 29), pt::hours(1) + pt::minutes(59));

// Clocks that return what the test set last.
struct Test_clocks {
  pt::ptime wall = t0;
  steady::time_point monotonic{std::chrono::seconds(1000)};
  // The lambdas hold this object's address, so it must outlive each reading. A change to wall or
  // monotonic shows at the next reading without calling clocks() again.
  evo::Snapshot_clocks clocks() {
    return {[this] { return wall; }, [this] { return monotonic; }};
  }
};

evo::Training_front front_of_one(double error, double size) {
  evo::Training_front f;
  f.insert(evo::Individual<evo::Solution>{}, error, size);
  return f;
}

TEST(Search_progress, constructor_sets_counts_and_stamps_with_both_clocks) {
  Test_clocks c;
  const evo::Search_progress p(12, 3, 4, c.clocks());
  EXPECT_EQ(p.evaluations, 12);
  EXPECT_EQ(p.generations, 3);
  EXPECT_EQ(p.cpu_cores, 4);
  EXPECT_EQ(p.time, t0);
  ASSERT_TRUE(p.monotonic_time());
  EXPECT_EQ(*p.monotonic_time(), c.monotonic);
  EXPECT_TRUE(p.tracker.validation_front().empty());

  // The real clocks stamp an ordinary time too.
  const evo::Search_progress real(1, 2, 3);
  EXPECT_FALSE(real.time.is_special());
  EXPECT_TRUE(real.monotonic_time());
}

TEST(Search_progress, init_renews_counts_and_tracker_but_keeps_the_stamp) {
  Test_clocks c;
  evo::Search_progress p(1, 1, 1, c.clocks());
  p.tracker.set_fronts(front_of_one(0.5, 3));
  // Without a front in place before init, the check for an empty one afterwards would prove
  // nothing.
  ASSERT_EQ(p.tracker.validation_front().size(), 1u);
  p.init(7, 8, 9);
  EXPECT_EQ(p.evaluations, 7);
  EXPECT_EQ(p.generations, 8);
  EXPECT_EQ(p.cpu_cores, 9);
  EXPECT_TRUE(p.tracker.validation_front().empty());
  EXPECT_EQ(p.time, t0);
  EXPECT_TRUE(p.monotonic_time());
}

TEST(Search_progress, copies_carry_the_fronts_the_stamp_and_its_monotonic_reading) {
  Test_clocks c;
  evo::Search_progress p(5, 6, 2, c.clocks());
  p.tracker.set_fronts(front_of_one(0.25, 4));
  const evo::Search_progress copy = p;
  EXPECT_EQ(copy.evaluations, 5);
  EXPECT_EQ(copy.time, p.time);
  EXPECT_EQ(copy.monotonic_time(), p.monotonic_time());
  ASSERT_EQ(copy.tracker.validation_front().size(), 1u);
  EXPECT_EQ(copy.tracker.validation_front()[0].metrics[0], 0.25);

  // The target starts from not-a-date-time and a zero monotonic reading, so the equalities below
  // can only come from the assignment. The temporary Test_clocks lives until the end of this
  // declaration, long enough for the constructor to read it.
  evo::Search_progress assigned(0, 0, 0, Test_clocks{pt::ptime(pt::not_a_date_time), {}}.clocks());
  assigned = p;
  EXPECT_EQ(assigned.time, p.time);
  EXPECT_EQ(assigned.monotonic_time(), p.monotonic_time());
  EXPECT_EQ(assigned.tracker.validation_front().size(), 1u);
}

TEST(Search_progress, a_failing_wall_clock_leaves_the_previous_stamp) {
  Test_clocks c;
  evo::Search_progress p(0, 0, 1, c.clocks());
  const auto reading = p.monotonic_time();
  // The monotonic function still works and would give 5000 s instead of 1000 s. A stamp that
  // stored it before the wall clock threw would pair a new reading with the old time, which the
  // last check would catch.
  const evo::Snapshot_clocks failing(
      [] () -> pt::ptime { throw std::runtime_error("could not convert calendar time to local time"); },
      [] { return steady::time_point(std::chrono::seconds(5000)); });
  EXPECT_THROW(p.stamp_now(failing), std::runtime_error);
  EXPECT_EQ(p.time, t0);
  EXPECT_EQ(p.monotonic_time(), reading);
}

// time_since over the raw order of special values: minus infinity < ordinary times <
// not-a-date-time < plus infinity.
TEST(Search_progress, time_since_follows_the_raw_order_of_special_values) {
  const pt::ptime ninf(pt::neg_infin), pinf(pt::pos_infin), nadt(pt::not_a_date_time);
  const pt::ptime later = t0 + pt::milliseconds(1500);
  // The rule behind the table: a time below t gives an ordinary zero, otherwise the result is
  // Boost's own difference. So t0 since minus infinity is plus infinity, while minus infinity
  // since itself is not-a-date-time.
  enum Expect { zero, nadt_d, pinf_d, ordinary };
  struct Case {
    pt::ptime time, t;
    Expect expect;
    pt::time_duration value;
  } cases[] = {
      {later, t0, ordinary, pt::milliseconds(1500)},
      {t0, later, zero, {}},
      {t0, t0, ordinary, pt::time_duration(0, 0, 0)},
      {t0, ninf, pinf_d, {}},         // after clear_time: a step of plus infinity
      {ninf, t0, zero, {}},
      {ninf, ninf, nadt_d, {}},
      {nadt, nadt, nadt_d, {}},
      {t0, nadt, zero, {}},           // not-a-date-time sits above every ordinary time
      {nadt, t0, nadt_d, {}},
      {pinf, t0, pinf_d, {}},
      {pinf, nadt, nadt_d, {}},
      {pinf, pinf, nadt_d, {}},
      {nadt, pinf, zero, {}},
      {t0, pinf, zero, {}},
  };
  for (const Case& c : cases) {
    evo::Search_progress p(0, 0, 0, Test_clocks{c.time, {}}.clocks());
    const pt::time_duration d = p.time_since(c.t);
    const std::string label = pt::to_simple_string(c.time) + " since " + pt::to_simple_string(c.t);
    switch (c.expect) {
      case zero: EXPECT_FALSE(d.is_special()) << label; EXPECT_EQ(d.total_microseconds(), 0) << label; break;
      case nadt_d: EXPECT_TRUE(d.is_not_a_date_time()) << label; break;
      case pinf_d: EXPECT_TRUE(d.is_pos_infinity()) << label; break;
      case ordinary: EXPECT_EQ(d, c.value) << label; break;
    }
  }
}

TEST(Search_progress, elapsed_since_measures_with_the_monotonic_clock) {
  Test_clocks c;
  const evo::Search_progress earlier(1, 1, 1, c.clocks());

  // The wall clock falls back an hour (end of daylight-saving time) while 500 ms pass.
  c.wall = t0 - pt::hours(1);
  c.monotonic += std::chrono::milliseconds(500);
  evo::Search_progress later(2, 2, 1, c.clocks());
  EXPECT_EQ(later.elapsed_since(earlier), pt::milliseconds(500));
  // The wall clock alone went from 01:59 back to 00:59. The difference of minus one hour is raised
  // to zero.
  EXPECT_EQ(later.time_since(earlier.time).total_microseconds(), 0);
  // In this order the wall times differ by plus one hour, so a zero shows that the monotonic
  // difference of minus 500 ms was used and raised to zero.
  EXPECT_EQ(earlier.elapsed_since(later).total_microseconds(), 0);
  EXPECT_EQ(earlier.elapsed_since(earlier).total_microseconds(), 0);

  // A forward jump of the wall clock adds no hour either.
  c.wall = t0 + pt::hours(1);
  c.monotonic += std::chrono::microseconds(250);
  later.stamp_now(c.clocks());
  // 500 ms from the first step plus 250 microseconds from the second.
  EXPECT_EQ(later.elapsed_since(earlier), pt::microseconds(500250));
}

TEST(Search_progress, elapsed_since_keeps_the_wall_clock_rules_without_two_readings) {
  Test_clocks c;
  const evo::Search_progress earlier(1, 1, 1, c.clocks());
  // The wall clock moves 2 s and the monotonic clock 0.5 s, so a result tells which of them was
  // used.
  c.wall = t0 + pt::seconds(2);
  c.monotonic += std::chrono::milliseconds(500);
  evo::Search_progress later(1, 1, 1, c.clocks());

  evo::Search_progress cleared = earlier;
  cleared.clear_time();
  EXPECT_EQ(cleared.time, pt::ptime(pt::neg_infin));
  EXPECT_FALSE(cleared.monotonic_time());
  // With no reading on one side the wall times decide, and an ordinary time minus minus infinity
  // is plus infinity.
  EXPECT_TRUE(later.elapsed_since(cleared).is_pos_infinity());

  // A stamp set by hand (a snapshot received from a server) has no reading.
  evo::Search_progress received = later;
  received.time = t0 + pt::seconds(3);
  EXPECT_FALSE(received.monotonic_time());
  // Received lies 3 s after t0 on the wall clock. A reading kept from the copy would have given
  // 500 ms.
  EXPECT_EQ(received.elapsed_since(earlier), pt::seconds(3));

  evo::Search_progress unstamped = later;
  unstamped.time = pt::ptime(pt::not_a_date_time);
  EXPECT_TRUE(unstamped.elapsed_since(unstamped).is_not_a_date_time());
  // Not-a-date-time ranks above ordinary times, so later counts as the smaller one and the result
  // is zero.
  EXPECT_EQ(later.elapsed_since(unstamped).total_microseconds(), 0);
}

TEST(Search_progress, text_forms) {
  Test_clocks c;
  c.wall = pt::ptime(boost::gregorian::date(2014, 1, 31), pt::hours(10) + pt::seconds(1) + pt::microseconds(123456));
  // A negative count is printed as it is, and the generations need more than 32 bits.
  evo::Search_progress p(-5, 1234567890123, 8, c.clocks());
  EXPECT_EQ(p.to_string(),
            "Search_progress\n    Evaluations: -5\n    Generations: 1234567890123\n    CPU cores: 8\n");
  EXPECT_EQ(p.to_string_with_time(), p.to_string() + "    Time: 2014-Jan-31 10:00:01.123456\n");
  p.clear_time();
  EXPECT_EQ(p.to_string_with_time(), p.to_string() + "    Time: -infinity\n");
  p.time = pt::ptime(pt::not_a_date_time);
  EXPECT_EQ(p.to_string_with_time(), p.to_string() + "    Time: not-a-date-time\n");
}

}  // namespace
