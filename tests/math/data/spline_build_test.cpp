// Spline sets built over point lists and views: which segments a list is cut into (checked on
// the rows each spline covers, not on fitted values), the shared scales, the set score, the
// automatic choice of the smoothing amount and the two entry points.

#include "math/data/spline.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace spline_build_test {

using Lists = std::vector<std::vector<math::Spline_point>>;
using plx_test::NaN;

// A list whose point at position r has y = r (so a spline's y_offset tells which positions it
// holds) and the given x.
std::vector<math::Spline_point> points_with_x(const std::vector<double>& xs) {
  std::vector<math::Spline_point> list;
  for (std::size_t r = 0; r < xs.size(); ++r) list.push_back({xs[r], double(r), 1.0});
  return list;
}

std::vector<double> increasing_x(std::size_t n, double first = 0.0) {
  std::vector<double> xs;
  for (std::size_t r = 0; r < n; ++r) xs.push_back(first + double(r));
  return xs;
}

// The y_offset of a spline over the positions [start, end) of a points_with_x list: the mean
// of the middle half of start .. end - 1.
double offset_of_rows(std::size_t start, std::size_t end) {
  const std::size_t n = end - start;
  const std::size_t q1 = n / 4, q3 = (3 * n) / 4;
  return double(start) + double(q1 + q3 - 1) / 2.0;
}

struct Built {
  math::Spline_set set;
  std::vector<math::Spline_system> systems;
};

Built build(Lists& lists, int degree = 3) {
  Built b;
  b.set.build(lists, degree, b.systems);
  return b;
}

// The spline holds exactly the positions [start, end) of a list with x = position.
void expect_rows(const math::Spline& s, std::size_t start, std::size_t end) {
  EXPECT_EQ(std::ceil(s.x_min), double(start));
  EXPECT_EQ(std::floor(s.x_max), double(end - 1));
  EXPECT_DOUBLE_EQ(s.y_offset, offset_of_rows(start, end));
}

TEST(Spline_set_build, a_long_series_is_cut_into_overlapping_segments_with_shared_scales) {
  Lists lists{points_with_x(increasing_x(1500))};
  const Built b = build(lists);
  ASSERT_EQ(b.set.splines.size(), 5u);
  ASSERT_EQ(b.systems.size(), 5u);
  // Each segment starts at the middle of the previous one; the last keeps 500 points.
  const std::pair<std::size_t, std::size_t> expected[] = {
      {0, 500}, {251, 751}, {502, 1002}, {753, 1253}, {1000, 1500}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    expect_rows(*b.set.splines[i], expected[i].first, expected[i].second);
    // Hints from all 1500 points: x iqr 750 scaled by 1000 / 1500; y iqr 750.
    EXPECT_DOUBLE_EQ(b.set.splines[i]->x_scale, 500.0);
    EXPECT_DOUBLE_EQ(b.set.splines[i]->y_scale, 750.0);
  }
}

TEST(Spline_set_build, a_single_series_within_the_limits_gets_one_spline_with_its_own_scales) {
  struct Case {
    const char* name;
    std::size_t points;
    std::size_t distinct;  // x repeats with this period
    bool reversed;         // given in decreasing x
    std::size_t splines;
    bool sorted_after;  // the list is sorted in place
  };
  const Case cases[] = {
      {"1000 points stay unsorted", 1000, 1000, true, 1, false},
      {"1001 distinct points are segmented", 1001, 1001, false, 3, true},
      {"1500 points over 800 x are sorted", 1500, 800, true, 1, true},
      {"1999 points over 1000 x", 1999, 1000, true, 1, true},
      {"2000 points are segmented", 2000, 1000, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> xs;
    for (std::size_t r = 0; r < c.points; ++r) {
      const double x = double(r % c.distinct);
      xs.push_back(c.reversed ? -x : x);
    }
    Lists lists{points_with_x(xs)};
    const Lists given = lists;
    const Built b = build(lists);
    if (c.splines == 0) {
      EXPECT_GT(b.set.splines.size(), 1u);
    } else {
      EXPECT_EQ(b.set.splines.size(), c.splines);
    }
    EXPECT_EQ(b.systems.size(), b.set.splines.size());
    bool is_sorted = true;
    for (std::size_t r = 1; r < lists[0].size(); ++r) is_sorted &= !(lists[0][r] < lists[0][r - 1]);
    EXPECT_EQ(is_sorted, c.sorted_after);
    if (!c.sorted_after) {
      for (std::size_t r = 0; r < given[0].size(); ++r) EXPECT_EQ(lists[0][r].x, given[0][r].x);
    }
    if (c.splines == 1) {
      // Scales from the spline's own points: the interquartile range of its x values.
      std::vector<double> sorted = xs;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_DOUBLE_EQ(b.set.splines[0]->x_scale, sorted[(3 * xs.size()) / 4] - sorted[xs.size() / 4]);
    }
  }
}

TEST(Spline_set_build, two_series_are_segmented_each_on_its_own_in_series_order) {
  // Even short series are segmented (with shared scales) when there are two.
  Lists lists{points_with_x(increasing_x(600)), points_with_x(increasing_x(300, 1000.0))};
  const Built b = build(lists);
  ASSERT_EQ(b.set.splines.size(), 3u);
  expect_rows(*b.set.splines[0], 0, 500);
  expect_rows(*b.set.splines[1], 100, 600);  // 600 - 251 < 500: the last start is 600 - 500
  EXPECT_EQ(std::ceil(b.set.splines[2]->x_min), 1000.0);
  EXPECT_EQ(std::floor(b.set.splines[2]->x_max), 1299.0);
  EXPECT_DOUBLE_EQ(b.set.splines[2]->y_offset, offset_of_rows(0, 300));
  for (const auto& s : b.set.splines) EXPECT_DOUBLE_EQ(s->x_scale, b.set.splines[0]->x_scale);

  // Two tiny series, an empty one between them: one spline each, the empty one none.
  Lists small{points_with_x({3.0, 1.0, 2.0}), {}, points_with_x({5.0, 7.0})};
  const Built c = build(small);
  ASSERT_EQ(c.set.splines.size(), 2u);
  EXPECT_EQ(std::ceil(c.set.splines[0]->x_min), 1.0);
  EXPECT_EQ(std::ceil(c.set.splines[1]->x_min), 5.0);
  // The x hint over all five points, sorted 1 2 3 5 7: (X[3] - X[1]) * 5 / 5.
  EXPECT_DOUBLE_EQ(c.set.splines[0]->x_scale, 5.0 - 2.0);
}

TEST(Spline_set_build, runs_of_equal_x_shift_segment_ends_by_at_most_ten_points) {
  // Distinct x = position, except two runs of 30 equal values: positions 250..279 hold 250 and
  // 778..807 hold 778. The first segment fills its 500 distinct x at position 528; the second
  // starts at 265, inside the first run, and moves back 10 points (not to the run's start);
  // its 500th distinct x is the second run's, so it ends 10 points after 779.
  std::vector<double> xs = increasing_x(1500);
  for (std::size_t r = 250; r < 280; ++r) xs[r] = 250.0;
  for (std::size_t r = 778; r < 808; ++r) xs[r] = 778.0;
  Lists lists{points_with_x(xs)};
  const Built b = build(lists);
  ASSERT_GE(b.set.splines.size(), 2u);
  EXPECT_DOUBLE_EQ(b.set.splines[0]->y_offset, offset_of_rows(0, 529));
  EXPECT_DOUBLE_EQ(b.set.splines[1]->y_offset, offset_of_rows(255, 789));
}

TEST(Spline_set_build, a_segment_of_few_distinct_x_ends_after_1000_points) {
  // Every x four times: 1000 points hold only 250 distinct x, so the size limit ends each
  // segment, and no run of equal x crosses a multiple of 500.
  std::vector<double> xs;
  for (std::size_t r = 0; r < 3000; ++r) xs.push_back(double(r / 4));
  Lists lists{points_with_x(xs)};
  const Built b = build(lists);
  const std::pair<std::size_t, std::size_t> expected[] = {
      {0, 1000}, {500, 1500}, {1000, 2000}, {1500, 2500}, {2000, 3000}};
  ASSERT_EQ(b.set.splines.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(b.set.splines[i]->y_offset, offset_of_rows(expected[i].first, expected[i].second));
  }
}

TEST(Spline_set_build, nothing_to_build_gives_an_empty_set) {
  for (Lists lists : {Lists{}, Lists{{}}, Lists{{}, {}}}) {
    Built b = build(lists);
    b.set.splines.push_back(std::make_unique<math::Spline>());  // build empties the set first
    b.set.build(lists, 3, b.systems);
    EXPECT_TRUE(b.set.splines.empty());
    EXPECT_TRUE(b.systems.empty());
    double score = 0.0;
    b.set.fit(b.systems, &score, 0.5);
    EXPECT_TRUE(std::isnan(score));  // 0 / 0
  }
}

// A noisy sine in two series, long enough for several segments.
Lists noisy_sine() {
  Lists lists(2);
  for (int r = 0; r < 1300; ++r) {
    const double x = 0.01 * r;
    lists[r < 700 ? 0 : 1].push_back({x, std::sin(x) + 0.2 * std::sin(91.0 * r), 1.0 + (r % 3)});
  }
  return lists;
}

TEST(Spline_set_fit, the_set_score_is_the_mean_of_the_spline_scores) {
  Lists lists = noisy_sine();
  Built b = build(lists);
  ASSERT_GE(b.set.splines.size(), 3u);
  double set_score = 0.0;
  b.set.fit(b.systems, &set_score, 0.4);
  double sum = 0.0;
  for (std::size_t i = 0; i < b.set.splines.size(); ++i) {
    math::Spline copy = *b.set.splines[i];
    double score = 0.0;
    copy.solve(b.systems[i], &score, 0.4);
    EXPECT_EQ(copy.coefficients, b.set.splines[i]->coefficients);
    sum += score;
  }
  EXPECT_DOUBLE_EQ(set_score, sum / double(b.set.splines.size()));
}

TEST(Spline_set_fit, automatic_smoothing_takes_the_best_score_found_and_fits_there) {
  Lists lists = noisy_sine();
  math::Spline_set chosen;
  double s = NaN, score = NaN;
  chosen.build_and_fit_auto(lists, 3, &s, &score);
  ASSERT_TRUE(std::isfinite(s));
  EXPECT_NE(s, 0.5);

  Built b = build(lists);
  double at_start = 0.0, at_s = 0.0, near_below = 0.0, near_above = 0.0;
  b.set.fit(b.systems, &at_start, 0.5);
  b.set.fit(b.systems, &near_below, s - 0.01);
  b.set.fit(b.systems, &near_above, s + 0.01);
  b.set.fit(b.systems, &at_s, s);
  EXPECT_EQ(score, at_s);
  b.set.fit(b.systems, nullptr, s);  // the final fit solves without the inverse
  EXPECT_LT(score, at_start);
  EXPECT_LE(score, near_below);
  EXPECT_LE(score, near_above);
  // The final coefficients are those of s, not of the last trial.
  ASSERT_EQ(chosen.splines.size(), b.set.splines.size());
  for (std::size_t i = 0; i < b.set.splines.size(); ++i)
    EXPECT_EQ(chosen.splines[i]->coefficients, b.set.splines[i]->coefficients);

  // Without outputs the same set comes out.
  math::Spline_set quiet;
  quiet.build_and_fit_auto(noisy_sine(), 3);
  EXPECT_EQ(quiet.splines.back()->coefficients, chosen.splines.back()->coefficients);
}

TEST(Spline_set_fit, automatic_smoothing_follows_the_step_rules) {
  // The search walked by hand on the same systems: from 0.5 with step 0.1; a strictly better
  // score keeps the direction and lengthens the step by a quarter, anything else reverses and
  // halves it; the search stops once the step is at most 0.001, or after 100 trials.
  Lists lists = noisy_sine();
  Built b = build(lists);
  auto score_at = [&](double s) {
    double score = 0.0;
    b.set.fit(b.systems, &score, s);
    return score;
  };
  double best = score_at(0.5), s_best = 0.5, step = 0.1;
  int improvements = 0, reversals = 0;
  for (int trial = 0; trial < 100 && std::fabs(step) > 0.001; ++trial) {
    const double t = s_best + step;
    const double score = score_at(t);
    if (best > score) {
      best = score;
      s_best = t;
      step *= 1.25;
      ++improvements;
    } else {
      step *= -0.5;
      ++reversals;
    }
  }
  ASSERT_GE(improvements, 2);
  ASSERT_GE(reversals, 2);

  math::Spline_set set;
  double s = NaN, score = NaN;
  set.build_and_fit_auto(lists, 3, &s, &score);
  EXPECT_EQ(s, s_best);
  EXPECT_EQ(score, best);
}

TEST(Spline_set_fit, a_score_that_is_nan_everywhere_leaves_the_start) {
  // One point per series: every spline is NaN, and so is every score; the step halves from
  // 0.1 until it is at most 0.001 and s stays at 0.5.
  Lists lists{{{1.0, 2.0, 1.0}}, {{3.0, 4.0, 1.0}}};
  math::Spline_set set;
  double s = 0.0, score = 0.0;
  set.build_and_fit_auto(lists, 3, &s, &score);
  EXPECT_EQ(s, 0.5);
  EXPECT_TRUE(std::isnan(score));
  EXPECT_EQ(set.splines.size(), 2u);
  EXPECT_TRUE(std::isnan(set.value(1.0)));
}

TEST(Spline_set_fit, a_tied_score_is_no_improvement) {
  // Each series is constant, so every fit is exact and the score is 0 at every s: no trial is
  // strictly better, the step halves from 0.1 to 0.00078125 and s stays at 0.5.
  Lists lists(2);
  for (int r = 0; r < 10; ++r) {
    lists[0].push_back({double(r), 0.0, 1.0});
    lists[1].push_back({20.0 + r, 1.0, 1.0});
  }
  math::Spline_set set;
  double s = NaN, score = NaN;
  set.build_and_fit_auto(lists, 3, &s, &score);
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(score, 0.0);
  EXPECT_EQ(set.value(3.0), 0.0);
  EXPECT_EQ(set.value(23.0), 1.0);
}

// ---- Entry points over a view

math::Expression variable(int i) {
  math::Op op(math::op::INPUT_VARIABLE);
  op.x_index = i;
  return math::Expression(op);
}

math::Expression constant(double v) {
  math::Op op(math::op::CONSTANT);
  op.real = v;
  return math::Expression(op);
}

TEST(Spline_set_entry, points_are_the_finite_triples_of_every_view_series_in_row_order) {
  const double inf = std::numeric_limits<double>::infinity();
  // Columns x, y, weight; the second series has no finite triple; the third holds the rest.
  math::Data_set ds = plx_test::data_set({
      plx_test::series({}, {{1, NaN, 3, 4}, {10, 20, 30, inf}, {1, 1, 2, 1}}),
      plx_test::series({}, {{5}, {NaN}, {1}}),
      plx_test::series({}, {{7, 6}, {70, 60}, {0.5, NaN}}),
  });
  math::Data_set_view view(ds);
  view.keep_missing_values();  // read the stored values, missing ones as missing
  const math::Context context;
  const Lists lists = math::collect_spline_points(view, variable(0), variable(1), variable(2), context);
  ASSERT_EQ(lists.size(), 3u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].x, 1.0);
  EXPECT_EQ(lists[0][1].x, 3.0);
  EXPECT_EQ(lists[0][1].y, 30.0);
  EXPECT_EQ(lists[0][1].weight, 2.0);
  EXPECT_TRUE(lists[1].empty());
  ASSERT_EQ(lists[2].size(), 1u);
  EXPECT_EQ(lists[2][0].x, 7.0);
}

TEST(Spline_set_entry, the_entry_points_fit_the_collected_points) {
  math::Data_set ds;
  {
    math::Data_series s;
    hv::aligned_vector<double> x, y;
    for (int r = 0; r < 300; ++r) {
      x.push_back(0.05 * r);
      y.push_back(std::cos(0.05 * r) + 0.1 * std::sin(17.0 * r));
    }
    s.x.push_back(std::move(x));
    s.x.push_back(std::move(y));
    ds.series.push_back(std::move(s));
    ds.update_stats();
  }
  const math::Data_set_view view(ds);
  const math::Context context;
  const Lists lists = math::collect_spline_points(view, variable(0), variable(1), constant(1.0), context);

  double score = NaN;
  const auto fixed = math::make_spline_set(view, variable(0), variable(1), constant(1.0), context, 0.3, 3, &score);
  math::Spline_set direct;
  double direct_score = NaN;
  direct.build_and_fit(lists, 3, &direct_score, 0.3);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(score, direct_score);
  for (double x : {0.0, 1.3, 7.77, 14.95}) EXPECT_EQ(fixed->value(x), direct.value(x)) << x;

  double s = NaN, auto_score = NaN;
  const auto chosen = math::make_auto_spline_set(view, variable(0), variable(1), constant(1.0), context, 2, &s, &auto_score);
  math::Spline_set direct_auto;
  double direct_s = NaN, direct_auto_score = NaN;
  direct_auto.build_and_fit_auto(lists, 2, &direct_s, &direct_auto_score);
  EXPECT_EQ(s, direct_s);
  EXPECT_EQ(auto_score, direct_auto_score);
  EXPECT_EQ(chosen->splines.front()->degree, 2);
  EXPECT_EQ(chosen->derivative(1, 3.0), direct_auto.derivative(1, 3.0));
}

TEST(Spline_set_entry, a_view_without_rows_gives_an_empty_set_and_writes_nothing) {
  math::Data_set ds = plx_test::data_set({plx_test::series({}, {{}, {}})});
  const math::Data_set_view view(ds);
  const math::Context context;
  double score = 42.0, s = 43.0, auto_score = 44.0;
  const auto fixed = math::make_spline_set(view, variable(0), variable(1), constant(1.0), context, 0.5, 3, &score);
  const auto chosen = math::make_auto_spline_set(view, variable(0), variable(1), constant(1.0), context, 3, &s, &auto_score);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(fixed->splines.empty());
  EXPECT_TRUE(chosen->splines.empty());
  EXPECT_EQ(score, 42.0);
  EXPECT_EQ(s, 43.0);
  EXPECT_EQ(auto_score, 44.0);
  EXPECT_TRUE(std::isnan(fixed->value(0.0)));

  // Rows whose points are never finite: the set is fitted but empty, and the score is 0 / 0.
  math::Data_set nans = plx_test::data_set({plx_test::series({}, {{NaN, NaN}, {1, 2}})});
  math::Data_set_view nan_view(nans);
  nan_view.keep_missing_values();
  score = 42.0;
  const auto none = math::make_spline_set(nan_view, variable(0), variable(1), constant(1.0), context, 0.5, 3, &score);
  EXPECT_TRUE(none->splines.empty());
  EXPECT_TRUE(std::isnan(score));
}

}  // namespace spline_build_test
