#include "math/data/data_stats.hpp"

#include "math/data/data_test_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace data_stats_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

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
  const math::Data_stats defaults;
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
    EXPECT_EQ(math::compute_data_stats(v).sd, c.sd) << c.values[0];
  }
}

TEST(Data_stats_equality, compares_the_bytes_of_the_record_form) {
  math::Data_stats a, b;
  EXPECT_TRUE(a == b);
  a.iqm = b.iqm = nan;
  EXPECT_TRUE(a == b);  // same NaN bits
  b.iqm = std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1);
  EXPECT_FALSE(a == b);  // another NaN payload
  b.iqm = nan;
  a.min = 0.0;
  b.min = -0.0;
  EXPECT_FALSE(a == b);
  b.min = 0.0;
  b.datatype = 1;
  EXPECT_FALSE(a == b);
  b.datatype = a.datatype;
  b.zeros = 1;
  EXPECT_FALSE(a == b);
}

}  // namespace data_stats_test
