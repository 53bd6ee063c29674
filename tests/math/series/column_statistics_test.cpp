#include "statistics_sides_support.hpp"
#include "statistics_test_support.hpp"

#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "support/long_double_moments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace plx_test;
using math::Context;
using math::Data_set_view;

struct All_statistics {
  double mean, std_dev, median, iqr, iqm, sum;
};

void expect_same(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else {
    EXPECT_DOUBLE_EQ(actual, expected) << what;
  }
}

void expect_all_same(const All_statistics& got, const All_statistics& expected, const std::string& name) {
  expect_same(got.mean, expected.mean, name + " mean");
  expect_same(got.std_dev, expected.std_dev, name + " std");
  expect_same(got.median, expected.median, name + " median");
  expect_same(got.iqr, expected.iqr, name + " iqr");
  expect_same(got.iqm, expected.iqm, name + " iqm");
  expect_same(got.sum, expected.sum, name + " sum");
}

class ColumnStatistics : public StatisticsSide {
 protected:
  All_statistics all_of(const Expression& e, const Data_set_view& view, const Context& ctx,
                        std::int32_t depth = 0) const {
    return {side().mean(e, view, ctx, nullptr, depth), side().std_dev(e, view, ctx, nullptr, depth),
            side().median(e, view, ctx, nullptr, depth), side().iqr(e, view, ctx, nullptr, depth),
            side().iqm(e, view, ctx, nullptr, depth), side().sum(e, view, ctx, nullptr, depth)};
  }
};
PLX_INSTANTIATE_STATISTICS_SIDES(ColumnStatistics);

TEST_P(ColumnStatistics, ValuesOverTheUsableRows) {
  const struct {
    const char* name;
    std::vector<std::vector<double>> series;
    std::int32_t max_history_offset;
    All_statistics expected;
    double occurrences_of_3;
  } cases[] = {
      {"1..4", {{1, 2, 3, 4}}, 0, {2.5, 1.118033988749895, 2.5, 2, 2.5, 10}, 1},
      {"one row", {{3}}, 0, {3, 0, 3, 0, 0, 3}, 1},
      {"two rows", {{5, 3}}, 0, {4, 1, 4, 2, 3, 8}, 1},
      {"three rows", {{3, 1, 3}}, 0, {7.0 / 3, std::sqrt(8.0 / 9), 3, 2, 2, 7}, 2},
      {"negative offset counts as 0", {{1, 2, 3, 4}}, -3, {2.5, 1.118033988749895, 2.5, 2, 2.5, 10}, 1},
      // Rows 2, 3, 4 of each series: 3, 4, 5, 8, 9, 10.
      {"two series past the offset", {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}, 2,
       {6.5, std::sqrt(41.5 / 6), 6.5, 5, 17.0 / 3, 39}, 1},
      {"no series", {}, 0, {0, 0, std::nan(""), 0, 0, 0}, 0},
      {"series within the offset", {{1, 2}, {3}}, 2, {0, 0, std::nan(""), 0, 0, 0}, 0},
  };
  for (const auto& tc : cases) {
    const math::Data_set ds = prepared_column(tc.series);
    const Data_set_view view(ds);
    Context ctx = context_of({"x"});
    ctx.max_history_offset = tc.max_history_offset;
    const All_statistics got = all_of(var(0), view, ctx);
    const std::string name = tc.name;
    expect_all_same(got, tc.expected, name);
    EXPECT_EQ(occurrences(var(0), 3.0, view, ctx), tc.occurrences_of_3) << name;
  }
}

// Values near the largest double whose totals overflow although the statistic is a number.
TEST_P(ColumnStatistics, StatisticsNearTheLargestDoubleStayNumbers) {
  const double largest = std::numeric_limits<double>::max();
  const struct {
    const char* name;
    std::vector<double> values;
    All_statistics expected;
  } cases[] = {
      {"mean of 1e308 and 1.5e308", {1e308, 1.5e308}, {1.25e308, 0.25e308, 1.25e308, 0.5e308, 1e308, std::numeric_limits<double>::infinity()}},
      {"both ends of the range", {largest, -largest}, {0, largest, 0, std::numeric_limits<double>::infinity(), -largest, 0}},
      {"a sum back inside the range", {1e308, 1e308, -1e308}, {1e308 / 3, std::sqrt(8.0 / 9) * 1e308, 1e308, std::numeric_limits<double>::infinity(), 0, 1e308}},
      {"four largest", {largest, largest, largest, largest}, {largest, 0, largest, 0, largest, std::numeric_limits<double>::infinity()}},
  };
  for (const auto& tc : cases) {
    const math::Data_set ds = prepared_column({tc.values});
    const Data_set_view view(ds);
    const Context ctx = context_of({"x"});
    const All_statistics got = all_of(var(0), view, ctx);
    const std::string name = tc.name;
    expect_all_same(got, tc.expected, name);
  }
}

// Every statistic against its long-double restatement on fuzzed columns. A mean of mixed
// signs is ill-conditioned by nature (compensated summation errs by about one rounding of the
// total of |v|), so a mean is measured on the mean of |v|, a deviation on the larger of itself
// and the mean (whose rounding it inherits); iqr, the difference of two of the values, is the
// rounding of its true value, and an infinity where that is beyond the largest double.
TEST_P(ColumnStatistics, StatisticsMatchALongDoubleRestatementOnFuzzedColumns) {
  for (const std::vector<double>& values : edge_value_lists(20261226, 400)) {
    const math::Data_set ds = prepared_column({values});
    const Data_set_view view(ds);
    const Context ctx = context_of({"x"});
    const All_statistics got = all_of(var(0), view, ctx);
    const std::string name = list_text(values);
    const Wide_moments m = wide_moments(values);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const std::size_t lo = n / 4;
    const std::size_t hi = (3 * n) / 4;
    long double iq_sum = 0;
    long double iq_abs = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      iq_sum += sorted[i];
      iq_abs += std::fabs(static_cast<long double>(sorted[i]));
    }
    const long double median = n % 2 == 1 ? static_cast<long double>(sorted[n / 2])
                                          : (static_cast<long double>(sorted[n / 2]) + sorted[n / 2 - 1]) / 2;
    expect_close_to_wide(got.mean, m.mean, m.mean_abs, name + " mean");
    expect_close_to_wide(got.std_dev, m.std_dev, std::fabs(m.mean), name + " std");
    expect_close_to_wide(got.median, median, 0, name + " median");
    if (lo < hi) expect_close_to_wide(got.iqm, iq_sum / (hi - lo), iq_abs / (hi - lo), name + " iqm");
    const long double iqr = static_cast<long double>(sorted[hi]) - sorted[lo];
    if (std::fabs(iqr) <= std::numeric_limits<double>::max()) {
      expect_close_to_wide(got.iqr, iqr, 0, name + " iqr");
    } else {
      EXPECT_TRUE(std::isinf(got.iqr)) << name << " iqr " << got.iqr;
    }
    const long double sum = m.mean * n;
    if (std::fabs(sum) < 0.999L * std::numeric_limits<double>::max()) {
      expect_close_to_wide(got.sum, sum, m.mean_abs * n, name + " sum");
    } else if (std::fabs(sum) > 1.001L * std::numeric_limits<double>::max()) {
      EXPECT_TRUE(std::isinf(got.sum)) << name << " sum " << got.sum;
    }
  }
}

TEST_P(ColumnStatistics, UsableRowsAcrossSeriesMatchTheRowCount) {
  const math::Data_set ds = prepared_column({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
  const Data_set_view view(ds);
  Context ctx = context_of({"x"});
  ctx.max_history_offset = 2;
  EXPECT_EQ(ctx.num_usable_rows(view), 6);
  EXPECT_EQ(side().sum(var(0), view, ctx, nullptr, 0), 39);
  EXPECT_EQ(side().mean(var(0), view, ctx, nullptr, 0), 6.5);
}

// Stored NaN reaches the statistics unrepaired (prepared data set). The sort puts NaN last,
// so the order statistics are fixed; the sums turn NaN.
TEST_P(ColumnStatistics, NaNValuesSortLast) {
  const math::Data_set ds = prepared_column({{1, std::nan(""), 2, 3}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  for (int run = 0; run < 3; ++run) {
    Data_set_view fresh(view);
    fresh.new_hash();  // computed afresh every run
    const All_statistics got = all_of(var(0), fresh, ctx);
    EXPECT_EQ(got.median, 2.5);
    EXPECT_EQ(got.iqm, 2.5);
    EXPECT_TRUE(std::isnan(got.iqr));
    EXPECT_TRUE(std::isnan(got.mean));
    EXPECT_TRUE(std::isnan(got.std_dev));
    EXPECT_TRUE(std::isnan(got.sum));
    EXPECT_EQ(occurrences(var(0), 2.0, fresh, ctx), 1.0);
    EXPECT_EQ(occurrences(var(0), std::nan(""), fresh, ctx), 0.0);
  }
}

TEST_P(ColumnStatistics, OccurrencesCompareAfterRoundingToFloat) {
  const double close = 0.1 + 1e-12;  // rounds to the same float as 0.1
  const double apart = 0.1 + 1e-7;   // does not
  const math::Data_set ds = prepared_column({{0.1, close, apart, 0.2}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  EXPECT_EQ(occurrences(var(0), 0.1, view, ctx), 2.0);
  EXPECT_EQ(occurrences(var(0), apart, view, ctx), 1.0);
  EXPECT_EQ(occurrences(var(0), 0.3, view, ctx), 0.0);
}

TEST_P(ColumnStatistics, StdLeavesTheMeanCachedAndDepthsAreSeparate) {
  const math::Data_set ds = prepared_column({{1, 2, 3, 4}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts mean{side().caches().mean};
  Cache_counts std_dev{side().caches().std_dev};
  EXPECT_DOUBLE_EQ(side().std_dev(var(0), view, ctx, nullptr, 0), std::sqrt(1.25));
  EXPECT_EQ(mean.misses(), 1);
  EXPECT_EQ(side().mean(var(0), view, ctx, nullptr, 0), 2.5);
  EXPECT_EQ(mean.hits(), 1);
  EXPECT_EQ(mean.misses(), 1);
  // At depth 1 every row reads the row before: NaN at row 0, so a different result and entry.
  EXPECT_TRUE(std::isnan(side().mean(var(0), view, ctx, nullptr, 1)));
  EXPECT_EQ(mean.misses(), 2);
  EXPECT_EQ(std_dev.misses(), 1);
}

// The sides keep separate caches: the same statistic misses once in each.
TEST_P(ColumnStatistics, SidesDoNotShareResults) {
  const math::Data_set ds = prepared_column({{1, 2, 3, 4}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  for (const Statistics_side& other : statistics_sides) {
    if (&other.caches() == &side().caches()) continue;
    EXPECT_EQ(other.mean(var(0), view, ctx, nullptr, 0), 2.5);
  }
  Cache_counts mean{side().caches().mean};
  EXPECT_EQ(side().mean(var(0), view, ctx, nullptr, 0), 2.5);
  EXPECT_EQ(mean.misses(), 1);
}

TEST_P(ColumnStatistics, ViewRefreshMakesTheSameStatisticAMiss) {
  const math::Data_set ds = prepared_column({{1, 2, 3, 4}});
  Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts sum{side().caches().sum};
  EXPECT_EQ(side().sum(var(0), view, ctx, nullptr, 0), 10);
  EXPECT_EQ(side().sum(var(0), view, ctx, nullptr, 0), 10);
  EXPECT_EQ(sum.misses(), 1);
  EXPECT_EQ(sum.hits(), 1);
  view.new_hash();
  EXPECT_EQ(side().sum(var(0), view, ctx, nullptr, 0), 10);
  EXPECT_EQ(sum.misses(), 2);
}

// A long sum where plain addition loses the small terms.
TEST_P(ColumnStatistics, SumsAreCompensated) {
  std::vector<double> values{1e16};
  for (int i = 0; i < 10; ++i) values.push_back(1.0);
  const math::Data_set ds = prepared_column({values});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  EXPECT_EQ(side().sum(var(0), view, ctx, nullptr, 0), 1e16 + 10);
}

// Threads missing the same key at once all compute, all insert, and agree; the cache holds the
// key once. Meant to run under the thread-sanitizer build too.
TEST_P(ColumnStatistics, ConcurrentMissesAgree) {
  std::vector<double> values;
  for (int i = 0; i < 200; ++i) values.push_back(i % 17);
  const math::Data_set ds = prepared_column({values});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  const std::int32_t size_before = side().caches().median.size();
  std::vector<double> medians(6, -1.0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < medians.size(); ++t) {
    threads.emplace_back([&, t] {
      medians[t] = side().median(var(0), view, ctx, nullptr, 0);
      side().std_dev(var(0), view, ctx, nullptr, 0);
    });
  }
  for (auto& t : threads) t.join();
  for (double m : medians) EXPECT_EQ(m, 8.0);
  EXPECT_LE(side().caches().median.size(), std::max(size_before + 1, 1000));
  Cache_counts median{side().caches().median};
  EXPECT_EQ(side().median(var(0), view, ctx, nullptr, 0), 8.0);
  EXPECT_EQ(median.hits(), 1);
}

// mean(x - mean(x)): the inner mean is computed on the first usable row of the outer pass and
// found in its cache at every later row.
TEST_P(ColumnStatistics, InnerStatisticIsComputedOnce) {
  const math::Data_set ds = prepared_column({{1, 2, 3, 4, 5}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts mean{side().caches().mean};
  const Expression centred = sub(var(0), unary(op::MEAN, var(0)));
  EXPECT_DOUBLE_EQ(side().mean(centred, view, ctx, nullptr, 0), 0.0);
  EXPECT_EQ(mean.misses(), 2);  // outer and inner
  EXPECT_EQ(mean.hits(), 4);    // the inner one at rows 1..4
}

// The float form reads rows through the float walker and compares floats; its four-byte key
// prefix keeps its entries apart from the double form's in the same cache.
TEST(ColumnStatisticsFloat, OccurrencesOfAFloatValue) {
  const math::Data_set ds = prepared_column({{0.1, 0.1 + 1e-12, 0.2, 2.00000001, 2}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts counts{math::search_statistics_caches().occurrences};
  const auto both = [&](double w) {
    math::Value_stack<double> dstack;
    double d = -1;
    math::column_occurrences(var(0), w, view, ctx, nullptr, 0, dstack, d);
    math::Value_stack<float> fstack;
    float f = -1;
    math::column_occurrences_float(var(0), static_cast<float>(w), view, ctx, nullptr, 0, fstack, f);
    return std::pair<double, float>(d, f);
  };
  EXPECT_EQ(both(0.1), std::make_pair(2.0, 2.0f));
  EXPECT_EQ(both(2.0), std::make_pair(2.0, 2.0f));
  EXPECT_EQ(both(std::nan("")), std::make_pair(0.0, 0.0f));
  EXPECT_EQ(counts.misses(), 6);
  EXPECT_EQ(both(0.1), std::make_pair(2.0, 2.0f));
  EXPECT_EQ(counts.hits(), 2);
}

// The float evaluators' statistics 61 to 66 are the double ones rounded once: a mean the
// double walker computed is a hit for the float walker.
TEST(ColumnStatisticsFloat, FloatWalkerReadsTheDoubleMean) {
  const math::Data_set ds = prepared_column({{0.1, 0.2, 0.4}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  const double mean = math::column_mean(var(0), view, ctx, nullptr, 0);
  Cache_counts counts{math::search_statistics_caches().mean};
  std::int32_t row = 1;
  const math::View_row source{&view, 0, &row};
  math::Value_stack<float> stack;
  float f = -1;
  unary(op::MEAN, var(0)).walk_row_float(&view, 0, &row, &source, &ctx, nullptr, 0, stack, &f);
  EXPECT_EQ(f, static_cast<float>(mean));
  EXPECT_EQ(counts.hits(), 1);
  EXPECT_EQ(counts.misses(), 0);
}

}  // namespace
