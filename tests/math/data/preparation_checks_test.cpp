// What the prepare tab is told about a variable: normalisation, outliers, missing values; and
// whether the error metrics treat it as continuous.

#include "view_test_support.hpp"

#include <gtest/gtest.h>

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

TEST(Preparation_checks, normalisation_and_outliers_from_the_column_statistics) {
  struct Case {
    const char* name;
    math::Data_stats s;
    bool normalize;
    bool outliers;
  };
  const Case cases[] = {
      {"wide spread", stats(0, 0, 0, 0, 20000), true, false},
      {"far offset", stats(0, 0, 0, -20000, 5), true, true},
      {"small spread", stats(0, 0, 0, 0, 0.00005), true, false},
      {"small offset above 5.396 spreads", stats(6, 6, 0, 6, 1), false, false},
      {"pH 6.5 to 8", stats(6.5, 8, 7.25, 7.25, 0.75), false, false},
      {"temperature 290 to 310", stats(290, 310, 300, 300, 10), true, false},
      {"offset above 100 and above 5.396 spreads", stats(150, 150, 0, 150, 27), true, false},
      {"offset above 100, below 5.396 spreads", stats(150, 150, 0, 150, 28), false, false},
      {"negative offset above 100 and 5.396 spreads", stats(-150, -150, 0, -150, 27), true, false},
      {"offset of 100 spreads below 100", stats(50, 50, 0, 50, 0.49), true, false},
      {"offset under 100 spreads below 100", stats(50, 50, 0, 50, 0.51), false, false},
      {"offset below 5.396 spreads", stats(5, 5, 0, 5, 1), false, false},
      {"spread too small to count", stats(3, 3, 0, 3, 1e-10), false, false},
      {"no spread", stats(3, 3, 0, 3, 0), false, false},
      {"NaN spread", stats(3, 3, 0, 3, NaN), false, false},
      {"NaN centre", stats(0, 100, 0, NaN, 10), false, false},
      {"0/1 variable", stats(0, 1, 1, 0.5, 1), false, false},
      {"0/1 variable, median 0", stats(0, 1, 0, 20000, 0), false, false},
      {"far maximum", stats(0, 100, 0, 10, 10), false, true},
      {"far minimum", stats(-100, 0, 0, 10, 10), false, true},
      {"near extremes", stats(0, 60, 0, 10, 10), false, false},
  };
  math::Data_set ds = data_set({series({}, {{1}, {2}})}, false);
  Data_set_view view(ds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.x_stats = {math::Data_stats(), c.s};
    EXPECT_EQ(view.suggests_normalization(1), c.normalize);
    EXPECT_EQ(view.has_outliers(1), c.outliers);
  }
  // The index is a data-set column: outside the statistics it reads the default record.
  ds.x_stats = {stats(0, 0, 0, 0, 20000)};
  EXPECT_TRUE(view.suggests_normalization(0));
  EXPECT_FALSE(view.suggests_normalization(7));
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
