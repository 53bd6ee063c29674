/*
 * Pins down what compute_data_stats derives from a column of doubles and when two Data_stats
 * records count as equal. Columns worked out by hand fix the rule for each field. Further tests
 * fix the exact bits of sd, the results near the largest double and the agreement with a
 * long-double calculation. Test values are held in plain vectors and copied into an
 * hv::aligned_vector, the column type handed to the function.
 */
#include "math/data/data_stats.hpp"

#include "math/data/data_test_support.hpp"
#include "support/long_double_moments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace data_stats_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// NaN is unequal even to itself, so an expected NaN needs a check of its own. Other values may
// differ by a few units in the last place, which EXPECT_DOUBLE_EQ allows.
void expect_same(double expected, double actual, const char* field) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << field << " = " << actual;
  } else {
    EXPECT_DOUBLE_EQ(expected, actual) << field;
  }
}

struct Stats_case {
  const char* what;
  std::vector<double> values;
  math::Data_stats expected;
};

math::Data_stats record(double min, double max, double mean, double median, double sd, double iqm,
                        double iqr, double distinct, double nans, double zeros, int datatype) {
  math::Data_stats s;
  s.min = min;
  s.max = max;
  s.mean = mean;
  s.median = median;
  s.sd = sd;
  s.iqm = iqm;
  s.iqr = iqr;
  s.distinct = distinct;
  s.nans = nans;
  s.zeros = zeros;
  s.datatype = datatype;
  return s;
}

TEST(Compute_data_stats, every_field_follows_its_rule) {
  // A column without a finite value must give this default record. It is the same for one NaN, one
  // infinity and no value at all, so the NaN is not counted there.
  const math::Data_stats defaults;
  // The finite values are sorted and read by position. For 1 2 3 4 the median is sorted[4 / 2] =
  // 3, not 2.5. The quartiles sit at 4 / 4 = 1 and 3 * 4 / 4 = 3, so iqr = 4 - 2 = 2, and iqm
  // averages positions 1 and 2 to 2.5. sd divides by n: sqrt(5 / 4). With a single value both
  // quartile positions are 0, which leaves nothing to average and makes iqm NaN. datatype is 1
  // when all finite values are 0 or 1, otherwise 2.
  const Stats_case cases[] = {
      {"1 2 3 4", {4, 1, 3, 2}, record(1, 4, 2.5, 3, 1.118033988749895, 2.5, 2, 4, 0, 0, 2)},
      {"0 1 1 0 NaN", {0, 1, 1, 0, nan}, record(0, 1, 0.5, 1, 0.5, 0.5, 1, 2, 1, 2, 1)},
      {"NaN first, infinities mixed in", {nan, 3, -inf, 1, inf, 2},
       record(1, 3, 2, 2, std::sqrt(2.0 / 3.0), 1.5, 2, 3, 3, 0, 2)},
      {"single 5", {5}, record(5, 5, 5, 5, 0, nan, 0, 1, 0, 0, 2)},
      {"single 1 is boolean", {1}, record(1, 1, 1, 1, 0, nan, 0, 1, 0, 0, 1)},
      {"single 0 is boolean", {0}, record(0, 0, 0, 0, 0, nan, 0, 1, 0, 1, 1)},
      {"-0 and +0", {-0.0, 0.0}, record(0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 1)},
      {"0 and 2 are not boolean", {0, 2}, record(0, 2, 1, 2, 1, 0, 2, 2, 0, 1, 2)},
      {"1 and 2 are not boolean", {1, 2, 2}, record(1, 2, 5.0 / 3, 2, std::sqrt(2.0 / 9), 1.5, 1, 2, 0, 0, 2)},
      {"NaN only", {nan}, defaults},
      {"+inf only", {inf}, defaults},
      {"empty", {}, defaults},
      {"largest double is finite", {std::numeric_limits<double>::max()},
       record(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0, nan, 0, 1, 0, 0, 2)},
  };
  for (const Stats_case& c : cases) {
    SCOPED_TRACE(c.what);
    hv::aligned_vector<double> v;
    for (double x : c.values) v.push_back(x);
    const math::Data_stats s = math::compute_data_stats(v);
    const math::Data_stats& e = c.expected;
    expect_same(e.min, s.min, "min");
    expect_same(e.max, s.max, "max");
    expect_same(e.mean, s.mean, "mean");
    expect_same(e.median, s.median, "median");
    expect_same(e.sd, s.sd, "sd");
    expect_same(e.iqm, s.iqm, "iqm");
    expect_same(e.iqr, s.iqr, "iqr");
    // The counts are whole numbers and must match exactly. An infinity is counted under nans, and
    // -0 and +0 make one distinct value but two zeros.
    EXPECT_EQ(e.distinct, s.distinct);
    EXPECT_EQ(e.nans, s.nans);
    EXPECT_EQ(e.zeros, s.zeros);
    EXPECT_EQ(e.datatype, s.datatype);
  }
}

TEST(Compute_data_stats, sd_of_1_2_3_4_is_exact_and_caller_column_untouched) {
  const hv::aligned_vector<double> v = plx_test::column({4, 1, 3, 2});
  const math::Data_stats s = math::compute_data_stats(v);
  EXPECT_EQ(s.sd, 1.118033988749895);
  // The column is passed in unsorted, and a 4 still in front shows that working out the median did
  // not reorder it.
  EXPECT_EQ(v[0], 4.0);
  EXPECT_EQ(v.size(), 4);
}

TEST(Compute_data_stats, sd_follows_the_running_update_bit_for_bit) {
  // The running population variance, in its own order of operations, differs in the last
  // bits from a two-pass or a Welford computation on these columns.
  struct Case {
    std::vector<double> values;
    double sd;
  } cases[] = {
      {{0.3, 0.1, 0.2}, 0.08164965809277257},
      {{0.4, 0.1, 0.2}, 0.1247219128924647},
      {{5.5, 1.1, 2.2, 4.4, 3.3}, 1.5556349186104048},
      {{1e8 + 0.4, 1e8 + 0.1, 1e8 + 0.3, 1e8 + 0.2}, 0.1118033988749896},
  };
  for (const Case& c : cases) {
    hv::aligned_vector<double> v;
    for (double x : c.values) v.push_back(x);
    // The comparison has to be exact: a tolerance of a few units in the last place could let a
    // different order of operations pass.
    EXPECT_EQ(math::compute_data_stats(v).sd, c.sd) << c.values[0];
  }
}

// Needed beside plx_test::column, which accepts only an initializer list and not a vector.
hv::aligned_vector<double> as_column(const std::vector<double>& values) {
  hv::aligned_vector<double> v;
  for (const double x : values) v.push_back(x);
  return v;
}

// Columns near the largest double, whose totals overflow although mean, sd and iqm do not.
TEST(Compute_data_stats, mean_sd_and_iqm_near_the_largest_double_stay_numbers) {
  const double largest = std::numeric_limits<double>::max();
  // For two values the quartile positions are 0 and 1, so iqm is the smaller value alone, -largest
  // in the second case. In the last case the mean is 0.5e308 and the deviations are three times
  // 0.5e308 and once 1.5e308, which gives a variance of 0.75 in units of 1e308 squared.
  const struct {
    const char* what;
    std::vector<double> values;
    double mean, sd, iqm;
  } cases[] = {
      {"1e308 and 1.5e308", {1e308, 1.5e308}, 1.25e308, 0.25e308, 1e308},
      {"both ends of the range", {largest, -largest}, 0, largest, -largest},
      {"four largest", {largest, largest, largest, largest}, largest, 0, largest},
      {"a sum back inside the range", {1e308, 1e308, -1e308, 1e308}, 0.5e308, std::sqrt(0.75) * 1e308, 1e308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const math::Data_stats s = math::compute_data_stats(as_column(c.values));
    EXPECT_DOUBLE_EQ(c.mean, s.mean);
    EXPECT_DOUBLE_EQ(c.sd, s.sd);
    EXPECT_DOUBLE_EQ(c.iqm, s.iqm);
  }
}

// mean, sd and iqm against their long-double restatement on fuzzed columns: the mean and iqm
// measured on the mean of |v| (a mean of mixed signs is ill-conditioned by nature), sd on the
// larger of itself and the mean, whose rounding the running update inherits.
TEST(Compute_data_stats, mean_sd_and_iqm_match_a_long_double_restatement_on_fuzzed_columns) {
  for (const std::vector<double>& values : plx_test::edge_value_lists(1226, 400)) {
    const std::string what = plx_test::list_text(values);
    const math::Data_stats s = math::compute_data_stats(as_column(values));
    const plx_test::Wide_moments m = plx_test::wide_moments(values);
    plx_test::expect_close_to_wide(s.mean, m.mean, m.mean_abs, what + " mean");
    plx_test::expect_close_to_wide(s.sd, m.std_dev, std::fabs(m.mean), what + " sd");
    std::vector<double> sorted = values;
    // Sorting with < requires lists without NaN.
    std::sort(sorted.begin(), sorted.end());
    // The same quartile positions as in the function under test: for 5 values q1 = 1 and q3 = 3,
    // so the values at positions 1 and 2 are averaged.
    const std::size_t q1 = sorted.size() / 4;
    const std::size_t q3 = (3 * sorted.size()) / 4;
    // With fewer than two values both positions are 0, and there is no middle part to compare.
    if (q1 >= q3) continue;
    const std::vector<double> middle(sorted.begin() + static_cast<std::ptrdiff_t>(q1),
                                     sorted.begin() + static_cast<std::ptrdiff_t>(q3));
    const plx_test::Wide_moments iq = plx_test::wide_moments(middle);
    plx_test::expect_close_to_wide(s.iqm, iq.mean, iq.mean_abs, what + " iqm");
  }
}

TEST(Data_stats_equality, compares_the_bytes_of_the_record_form) {
  math::Data_stats a, b;
  EXPECT_TRUE(a == b);
  // With the comparison of doubles these two records would differ, since NaN is never equal to
  // NaN.
  a.iqm = b.iqm = nan;
  EXPECT_TRUE(a == b);  // same NaN bits
  b.iqm = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1);
  EXPECT_FALSE(a == b);  // another NaN payload
  b.iqm = nan;
  // 0.0 and -0.0 are equal as numbers but differ in the sign bit.
  a.min = 0.0;
  b.min = -0.0;
  EXPECT_FALSE(a == b);
  // Each difference is undone before the next one is made, so every unequal result has a single
  // cause.
  b.min = 0.0;
  b.datatype = 1;
  EXPECT_FALSE(a == b);
  b.datatype = a.datatype;
  b.zeros = 1;
  EXPECT_FALSE(a == b);
}

}  // namespace data_stats_test
