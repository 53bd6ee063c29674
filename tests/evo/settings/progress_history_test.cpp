/*
 * Checks the record of a search's progress and the numbers derived from it. Progress points are
 * kept in series, one for each form of the best solution, and are addressed by one index that runs
 * on across all series. Adding a point either extends or thins out the last series, or closes it
 * and opens a new one when the form changes. The convergence percentage is worked out from those
 * entries alone, with break entries and points without counts treated specially. Text forms of
 * durations and statistics are checked first.
 */
#include "evo/settings/progress_history.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/results_statistics.hpp"
#include "evo/settings/results_support.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace progress_history_test {

namespace pt = boost::posix_time;
using plx_test::item;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Gives the message of the runtime_error that f throws, or an empty text if it throws nothing. An
// exception of another kind passes through and fails the test.
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(Results_statistics, format_duration) {
  // The seconds are always written, with a blank after them. Minutes are left out when they are
  // zero, as in 3605 = 1h 5s, and hours do not roll over into days: 90000 is 25h.
  const std::pair<long, const char*> cases[] = {
      {0, "0s "},          {59, "59s "},        {60, "1m 0s "},      {3600, "1h 0s "},
      {3605, "1h 5s "},    {3725, "1h 2m 5s "}, {90000, "25h 0s "},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(evo::format_duration(pt::seconds(seconds)), text) << seconds;
  // Fractions of a second are cut off, not rounded: 61.999 seconds print as 61.
  EXPECT_EQ(evo::format_duration(pt::milliseconds(61999)), "1m 1s ");
}

TEST(Results_statistics, text_form_and_stability) {
  evo::Results_statistics s;
  s.duration = pt::seconds(3725);
  s.cpu_cores = 8;
  s.generations = 120;
  s.generation_rate = 2.0 / 3;
  s.evaluations = 2000000000;
  s.evaluations_rate = 1e7;
  s.last_improved_evals = 1000000000;
  // Rates print with six significant digits, so 2/3 becomes 0.666667. The blank before the first
  // line break comes from the duration's own text.
  EXPECT_EQ(s.to_string(),
            "Results_statistics\n    Duration: 1h 2m 5s \n    Gens: 120\n    Gens/sec: 0.666667\n"
            "    Evals: 2000000000\n    Evals/sec: 1e+07\n    Last improved evals: 1000000000\n");
  EXPECT_EQ(s.stability(), 0.5);

  const struct {
    std::int64_t evaluations, last_improved;
    double expected;
  } cases[] = {{0, 0, 0}, {2000000000, 1000000000, 0.5}, {5, 10, 0}, {500000000, 0, 0.5}, {4000000000, 0, 1}};
  for (const auto& c : cases) {
    evo::Results_statistics t;
    t.evaluations = c.evaluations;
    t.last_improved_evals = c.last_improved;
    EXPECT_EQ(t.stability(), c.expected) << c.evaluations << " " << c.last_improved;
  }
}

TEST(Progress_history, add_entry_and_indexing_across_series) {
  evo::Progress_history h;
  // With no series yet, even an entry with an empty label opens one. The default entry has an
  // infinite fitness, so a real one improves on it.
  h.add_entry({}, "");
  ASSERT_EQ(h.progress.size(), 1u);
  EXPECT_EQ(h.progress[0].label, "");
  EXPECT_EQ(h.get_entry(0).best_fitness, inf);
  EXPECT_EQ(h.get_entry(0).total_generations, 0);
  h.add_entry({1, 1, 1, 1}, "");   // empty label: same series
  h.add_entry({2, 2, 2, 2}, "b");  // new series
  h.add_entry({3, 3, 3, 3}, "");
  h.add_entry(evo::Progress_series_entry::break_entry(), "");
  // The first series holds entries 0 and 1, and series b holds 2, 3 and 4. The break entry counts
  // like the others.
  EXPECT_EQ(h.size(), 5);
  EXPECT_EQ(h.progress.size(), 2u);
  EXPECT_EQ(h.get_entry(3).best_fitness, 3);
  EXPECT_EQ(h.get_entry_label(1), "");
  EXPECT_EQ(h.get_entry_label(2), "b");
  EXPECT_TRUE(h.get_entry(4).is_break());

  EXPECT_EQ(thrown([&] { h.get_entry(5); }), "invalid index 5: we have 5 search progress entries");
  EXPECT_EQ(thrown([&] { h.get_entry(-1); }), "invalid index -1: we have 5 search progress entries");
  EXPECT_EQ(thrown([&] { h.get_entry_label(5); }), "invalid index 5: we have 5 search progress entries");
  // Within one series the index starts again at 0, and the error speaks of the series rather than
  // of the whole history.
  EXPECT_EQ(thrown([&] { h.progress[1].entry(3); }), "invalid index 3 for progress series of size 3");
  EXPECT_EQ(thrown([&] { h.progress[1].entry(-1); }), "invalid index -1 for progress series of size 3");
  // Entry 2 of the second series is entry 4 of the history. Writing through one access shows in
  // the other, so both give the stored entry itself.
  h.progress[1].entry(2).best_fitness = 9;
  EXPECT_EQ(h.get_entry(4).best_fitness, 9);

  // A series read without points is stepped over.
  h.progress.insert(h.progress.begin() + 1, evo::Progress_series{"empty", {}});
  EXPECT_EQ(h.get_entry_label(2), "b");
  h.clear();
  EXPECT_EQ(h.size(), 0);
  EXPECT_EQ(thrown([&] { h.get_entry(0); }), "invalid index 0: we have 0 search progress entries");
}

// Points as (best, seconds, generations) for compact expectations.
std::vector<std::vector<double>> points_of(const evo::Progress_series& s) {
  std::vector<std::vector<double>> p;
  for (const auto& e : s.points) p.push_back({e.best_fitness, e.total_duration_in_seconds, e.total_generations});
  return p;
}

struct Point_fixture {
  evo::Results r = plx_test::results_with_context();
  evo::Progress_history h;
  // Plays one report of a search: the front becomes a single member with this error, the
  // statistics follow the generations, and the history decides what to keep. Evaluations are ten
  // times the generations, so it can be seen that a point's counts move together.
  void add(const char* equation, double error, long ms, std::int64_t generations) {
    r.solutions = plx_test::front_of({item(equation, error, 3)});
    r.statistics.duration = pt::milliseconds(ms);
    r.statistics.generations = generations;
    r.statistics.evaluations = generations * 10;
    h.add_progress_point(r.search_context, r.search_relation, r.solutions, r.statistics);
  }
};

TEST(Progress_history, add_progress_point_keeps_two_points_of_a_flat_stretch) {
  Point_fixture f;
  f.add("x0*2.5", 0.5, 50, 1);  // seconds below 0.1 count as 0.1
  ASSERT_EQ(f.h.progress.size(), 1u);
  // The label is the form: constants print as their sign only.
  EXPECT_EQ(f.h.progress[0].label, f.r.solutions[0].object.encoding.display_text_with(
                                       f.r.search_context, f.r.search_relation, true, true, ""));
  EXPECT_EQ(f.h.progress[0].label.find("2.5"), std::string::npos);
  f.add("x0*2.6", 0.5, 1000, 2);  // refitted constant: same form, same series
  f.add("x0*2.7", 0.5, 1500, 3);
  ASSERT_EQ(f.h.progress.size(), 1u);
  // The error stayed at 0.5, so the third report replaced the second. A flat stretch is kept as
  // its start and its latest point, here 0.1 and 1.5 seconds.
  EXPECT_EQ(points_of(f.h.progress[0]), (std::vector<std::vector<double>>{{0.5, 0.1, 1}, {0.5, 1.5, 3}}));
  EXPECT_EQ(f.h.progress[0].points[1].total_evaluations, 30);
  // An improvement is a new point even though the form is the same, which makes three.
  f.add("x0*2.7", 0.4, 2000, 4);
  EXPECT_EQ(f.h.size(), 3);
}

TEST(Progress_history, a_changed_form_ends_the_old_series_and_starts_a_new_one) {
  Point_fixture f;
  f.add("x0*2.5", 0.5, 1000, 1);
  f.add("x0*x0", 0.3, 2000, 2);
  ASSERT_EQ(f.h.progress.size(), 2u);
  // The point of the change ends the old series and also begins the new one, so the two curves
  // meet at 2 seconds.
  EXPECT_EQ(points_of(f.h.progress[0]), (std::vector<std::vector<double>>{{0.5, 1, 1}, {0.3, 2, 2}}));
  EXPECT_EQ(points_of(f.h.progress[1]), (std::vector<std::vector<double>>{{0.3, 2, 2}}));
  // Time went back (a reset duration): the old series does not take the point.
  f.add("x0 + 1", 0.2, 500, 3);
  ASSERT_EQ(f.h.progress.size(), 3u);
  EXPECT_EQ(f.h.progress[1].points.size(), 1u);
  EXPECT_EQ(points_of(f.h.progress[2]), (std::vector<std::vector<double>>{{0.2, 0.5, 3}}));
  // After a break entry with the same form the point is appended behind the break.
  f.h.add_entry(evo::Progress_series_entry::break_entry(), "");
  f.add("x0 + 1", 0.2, 600, 4);
  f.add("x0 + 1", 0.2, 700, 5);
  // The start, the break and the two later points. The stretch after the break begins anew, so its
  // two equal errors are both kept.
  ASSERT_EQ(f.h.progress[2].points.size(), 4u);
  EXPECT_TRUE(f.h.progress[2].points[1].is_break());
  // A series read without points takes the point of a change.
  f.h.progress.push_back(evo::Progress_series{"read", {}});
  f.add("x0", 0.1, 800, 6);
  EXPECT_EQ(f.h.progress[3].points.size(), 1u);
  // The empty series took the point as its end, there being no earlier time to compare it with,
  // and the new form opened a series of its own.
  EXPECT_EQ(f.h.progress[4].points.size(), 1u);
}

TEST(Progress_history, percent_converged) {
  const auto percent = [](const std::vector<evo::Progress_series_entry>& entries) {
    // Empty labels put all the entries into one series, so only their numbers and breaks matter.
    evo::Results r;
    for (const auto& e : entries) r.progress.add_entry(e, "");
    return r.percent_converged();
  };
  const evo::Progress_series_entry brk = evo::Progress_series_entry::break_entry();
  EXPECT_EQ(percent({}), 0);
  EXPECT_EQ(percent({{1, 1, 0, 0}}), 0);
  // Within 1 percent over 25000 generations: half way.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {0.995, 2, 25000, 0}}), 50);
  // 80000 generations exceed the 50000 that a flat stretch needs, and the result stops at 100.
  EXPECT_EQ(percent({{1, 1, 0, 0}, {1, 2, 80000, 0}}), 100);
  // A move of more than 1 percent restarts from the level reached, over a span of at least
  // 50000 (or the generations of that moment).
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {0.5, 2, 25000, 0}, {0.5, 3, 50000, 0}}), 75);
  // The level had already reached 100 when the fitness moved, and the restart keeps it there.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {0.5, 2, 100000, 0}, {0.5, 3, 150000, 0}}), 100);
  // At the move, 10000 of 50000 generations give 20. The remaining 80 are then spread over the
  // next 50000, all of which have passed.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {0.5, 2, 10000, 0}, {0.5, 3, 60000, 0}}), 20 + 80 * 50000.0 / 50000);
  // A break starts again from a default start; the next entry restarts with its own level.
  EXPECT_EQ(percent({{1, 1, 0, 0}, {1, 2, 25000, 0}, brk}), 0);
  // The entry after the break is a move away from the default start. Its 10000 generations give
  // the level 20, from which counting goes on.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {1, 2, 25000, 0}, brk, {1, 3, 10000, 0}}), 20);
  // Here another 10000 generations follow the restart, adding a fifth of the remaining 80: 20 + 16
  // = 36.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, brk, {1, 3, 10000, 0}, {1, 4, 20000, 0}}), 20 + 80 * 10000.0 / 50000);
  // Points read from version 0 series have no counts and are skipped.
  EXPECT_DOUBLE_EQ(percent({{1, 1, 0, 0}, {1, 2, nan, nan}, {1, 3, 25000, 0}}), 50);
}

}  // namespace progress_history_test
