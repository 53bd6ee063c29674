// What the prepare tab is told about a variable: normalisation, outliers, missing values; and
// whether the error metrics treat it as continuous.

#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace plx_test;
using math::Data_set_view;

math::Data_stats stats(double min, double max, double median, double iqm, double iqr) {
  math::Data_stats s;
  s.min = min;
  s.max = max;
  s.median = median;
  s.iqm = iqm;
  s.iqr = iqr;
  return s;
}

TEST(Preparation_checks, normalisation_from_the_column_statistics) {
  struct Case {
    const char* name;
    math::Data_stats s;
    bool normalize;
  };
  const Case cases[] = {
      {"wide spread", stats(0, 0, 0, 0, 20000), true},
      {"far offset", stats(0, 0, 0, -20000, 5), true},
      {"small spread", stats(0, 0, 0, 0, 0.00005), true},
      {"small offset above 5.396 spreads", stats(6, 6, 0, 6, 1), false},
      {"pH 6.5 to 8", stats(6.5, 8, 7.25, 7.25, 0.75), false},
      {"temperature 290 to 310", stats(290, 310, 300, 300, 10), true},
      {"offset above 100 and above 5.396 spreads", stats(150, 150, 0, 150, 27), true},
      {"offset above 100, below 5.396 spreads", stats(150, 150, 0, 150, 28), false},
      {"negative offset above 100 and 5.396 spreads", stats(-150, -150, 0, -150, 27), true},
      {"offset of 100 spreads below 100", stats(50, 50, 0, 50, 0.49), true},
      {"offset under 100 spreads below 100", stats(50, 50, 0, 50, 0.51), false},
      {"offset below 5.396 spreads", stats(5, 5, 0, 5, 1), false},
      {"spread too small to count", stats(3, 3, 0, 3, 1e-10), false},
      {"no spread", stats(3, 3, 0, 3, 0), false},
      {"NaN spread", stats(3, 3, 0, 3, NaN), false},
      {"NaN centre", stats(0, 100, 0, NaN, 10), false},
      {"0/1 variable", stats(0, 1, 1, 0.5, 1), false},
      {"0/1 variable, median 0", stats(0, 1, 0, 20000, 0), false},
  };
  math::Data_set ds = data_set({series({}, {{1}, {2}})}, false);
  Data_set_view view(ds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.x_stats = {math::Data_stats(), c.s};
    EXPECT_EQ(view.suggests_normalization(1), c.normalize);
  }
  // The index is a data-set column: outside the statistics it reads the default record.
  ds.x_stats = {stats(0, 0, 0, 0, 20000)};
  EXPECT_TRUE(view.suggests_normalization(0));
  EXPECT_FALSE(view.suggests_normalization(7));
}

namespace preparation_checks_test {

// 300 rows of 2.5·exp(−0.3·t)·cos(4·t + 0.4), t from 0 in steps of 0.05: most rows have died
// down near 0, and the first swings lie far beyond 5.396 interquartile ranges.
std::vector<double> damped_oscillation() {
  std::vector<double> x;
  for (int i = 0; i < 300; ++i) x.push_back(2.5 * std::exp(-0.3 * 0.05 * i) * std::cos(4 * 0.05 * i + 0.4));
  return x;
}

// 200 values spread evenly over 0 to 10, in a shuffled order.
std::vector<double> shuffled_spread() {
  std::vector<double> x;
  for (int i = 0; i < 200; ++i) x.push_back(0.05 * ((i * 67) % 200));
  return x;
}

hv::aligned_vector<double> stored(const std::vector<double>& x) {
  hv::aligned_vector<double> out;
  for (double v : x) out.push_back(v);
  return out;
}

std::vector<double> with(std::vector<double> x, std::initializer_list<std::pair<int, double>> cells) {
  for (const auto& [row, value] : cells) x[static_cast<std::size_t>(row)] = value;
  return x;
}

}  // namespace preparation_checks_test

// An outlier lies beyond 5.396 interquartile ranges of the interquartile mean and stands apart
// from the rows around it: a signal's extremes, which it swings up to and back from row by row,
// are none, a spike that no row leads up to is one, however many rows it lasts.
TEST(Preparation_checks, outliers_are_far_from_the_bulk_and_from_their_neighbouring_rows) {
  using namespace preparation_checks_test;
  struct Case {
    const char* name;
    std::vector<double> x;
    bool outliers;
  };
  const std::vector<double> oscillation = damped_oscillation();
  const Case cases[] = {
      {"a damped oscillation", oscillation, false},
      {"a spike smaller than its first swing", with(oscillation, {{150, 2.0}}), true},
      {"a spike below", with(oscillation, {{150, -2.0}}), true},
      {"two neighbouring spikes", with(oscillation, {{150, 2.0}, {151, 1.9}}), true},
      {"a spike in the first row", with(oscillation, {{0, 6.0}}), true},
      {"a spike in the last row", with(oscillation, {{299, 2.0}}), true},
      {"a spike beside empty cells", with(oscillation, {{149, NaN}, {150, 2.0}, {151, NaN}}), true},
      {"empty cells in a swing", with(oscillation, {{1, NaN}, {12, NaN}}), false},
      {"a shuffled spread", shuffled_spread(), false},
      {"a shuffled spread and a far value", with(shuffled_spread(), {{77, 100}}), true},
      {"a shuffled spread and a far negative value", with(shuffled_spread(), {{0, -100}}), true},
      {"a 0/1 variable", {0, 1, 1, 0, 0, 0, 1, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> rows;
    for (std::size_t r = 0; r < c.x.size(); ++r) rows.push_back(static_cast<double>(r + 1));
    math::Data_series s;
    s.x.resize(2);
    s.x[0] = stored(rows);
    s.x[1] = stored(c.x);
    const math::Data_set ds = data_set({s});
    EXPECT_EQ(Data_set_view(ds).has_outliers(1), c.outliers);
  }

  // Series are walked apart: the first row of a series does not follow the last of the one
  // before. One series swings up to 2.3 in its last rows; the next starts at 2.2 and drops.
  const auto column = [](const std::vector<double>& x) {
    math::Data_series s;
    s.x.resize(1);
    s.x[0] = stored(x);
    return s;
  };
  std::vector<double> rising = oscillation;
  std::reverse(rising.begin(), rising.end());
  EXPECT_FALSE(Data_set_view(data_set({column(rising)})).has_outliers(0));
  std::vector<double> tail(oscillation.begin() + 150, oscillation.end());
  tail[0] = 2.2;
  EXPECT_TRUE(Data_set_view(data_set({column(rising), column(tail)})).has_outliers(0));

  // Only the rows the view shows are judged.
  const math::Data_set spiked = data_set({column(with(oscillation, {{150, 2.0}}))});
  Data_set_view shown(spiked);
  EXPECT_TRUE(shown.has_outliers(0));
  shown.remove_rows({{150}});
  EXPECT_FALSE(shown.has_outliers(0));
}

TEST(Preparation_checks, looks_continuous) {
  auto record = [](double min, double max, double mean, double median, double sd, double iqr) {
    math::Data_stats s;
    s.min = min;
    s.max = max;
    s.mean = mean;
    s.median = median;
    s.sd = sd;
    s.iqr = iqr;
    return s;
  };
  struct Case {
    const char* name;
    math::Data_stats s;
    bool continuous;
  };
  const Case cases[] = {
      {"continuous", record(0, 10, 5, 5.5, 3, 5), true},
      {"all whole", record(0, 10, 5, 5, 3, 5), false},
      {"no interquartile range", record(0, 10, 5, 5.5, 3, 0), false},
      {"no deviation", record(0, 10, 5, 5.5, 0, 5), false},
      {"median above the upper midpoint", record(0, 10, 2, 6.5, 3, 5), false},
      {"median below the lower midpoint", record(0, 10, 8, 3.5, 3, 5), false},
      {"median at the minimum", record(0, 10, 5, 0, 3, 5), false},
      {"median at the maximum", record(0, 10, 5, 10, 3, 5), false},
      {"range all inside the quartiles", record(0, 10, 5, 5.5, 3, 10), false},
      {"whole statistics, fractional mean", record(0, 10, 5.25, 5, 3, 5), false},
      {"fractional minimum", record(0.5, 10, 5, 5, 3, 5), true},
      {"NaN median", record(0, 10, 5, NaN, 3, 5), true},
  };
  math::Data_set ds = data_set({series({}, {{1}, {2}})}, false);
  Data_set_view view(ds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.x_stats = {math::Data_stats(), c.s};
    EXPECT_EQ(view.looks_continuous(1), c.continuous);
  }
  // Indexes without statistics read the default record, whose median is its minimum.
  EXPECT_FALSE(view.looks_continuous(-1));
  EXPECT_FALSE(view.looks_continuous(2));
}

TEST(Preparation_checks, a_view_without_series_answers_no) {
  math::Data_set ds = data_set({series({}, {{1, NaN}})});
  ds.x_stats = {stats(0, 100, 0, -20000, 10)};
  Data_set_view view(ds);
  view.series.clear();
  EXPECT_FALSE(view.suggests_normalization(0));
  EXPECT_FALSE(view.has_outliers(0));
  EXPECT_EQ(view.count_missing(0), 0);
}

TEST(Preparation_checks, count_missing_counts_what_the_evaluators_read_as_missing) {
  math::Data_set ds = data_set({series({}, {{NaN, 1, NaN}, {1, 2, 3}}), series({}, {{NaN, 4}, {5, 6}})});
  Data_set_view view(ds);
  EXPECT_EQ(view.count_missing(0), 0);  // without options a missing value reads as the iqm
  EXPECT_EQ(view.count_missing(2), 5);  // not a view variable: every shown row
  EXPECT_EQ(view.count_missing(-1), 5);

  auto o = options(2);
  o[0].missing = true;
  o[0].missing_method = 2;
  view.set_variable_options(o, nullptr, true, true);
  EXPECT_EQ(view.count_missing(0), 3);
  view.remove_rows({{0}, {}});
  EXPECT_EQ(view.count_missing(0), 2);  // only shown rows count

  o[0].missing_method = 6;  // replaced by the previous row (or the iqm)
  view.set_variable_options(o, nullptr, true, true);
  EXPECT_EQ(view.count_missing(0), 0);

  ds.prepared = true;  // stored values as they are
  EXPECT_EQ(view.count_missing(0), 2);
  EXPECT_EQ(view.count_missing(1), 0);
}

}  // namespace
