/*
 * Reduces a list to its mean, extremes, deviations and a capped count of distinct values, then
 * derives one spread figure from them. The first pass fixes the count and the mean; the second
 * measures deviations from that mean, so it must apply the same skips. A third pass, over the
 * squares alone, runs only when their sum reports underflow.
 */
#include "evo/analysis/value_summary.hpp"

#include "math/series/compensated_sum.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace evo {

namespace {

// NaN fails the comparison, so it counts as not finite along with both infinities.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

}  // namespace

Value_summary summarize_values(const std::vector<double>& values, double scale) {
  // Scaled sums: a mean or a deviation that is a number stays one also where the totals
  // would overflow (values near the largest double).
  math::Scaled_sum<1> total;
  std::int64_t n = 0;
  for (const double v : values) {
    if (!finite(v)) continue;
    const double s = scale * v;
    if (!finite(s)) continue;
    total.add([s](double f) { return s * f; });
    ++n;
  }
  Value_summary summary;
  // Leaves before a mean over zero values is asked for; the summary keeps its zeros.
  if (n == 0) return summary;

  const double count = static_cast<double>(n);
  const double mean = total.mean(count);
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  math::Scaled_sum<1> absolute;
  math::Scaled_sum<2> squared;
  std::array<double, 3> distinct{};
  std::int32_t num_distinct = 0;
  for (const double v : values) {
    if (!finite(v)) continue;
    const double s = scale * v;
    if (!finite(s)) continue;
    if (min > s) min = s;
    if (s > max) max = s;
    absolute.add([s, mean](double f) { return std::fabs(math::scaled_difference(s, mean, f)); });
    squared.add([s, mean](double f) {
      const double e = math::scaled_difference(s, mean, f);
      return e * e;
    });
    if (num_distinct < 3) {
      bool seen = false;
      for (std::int32_t k = 0; k < num_distinct; ++k) seen = seen || distinct[static_cast<std::size_t>(k)] == s;
      if (!seen) distinct[static_cast<std::size_t>(num_distinct++)] = s;
    }
  }
  // Squares of tiny deviations can vanish to zero although the deviations themselves do not, so
  // they are summed again into a fresh, magnified sum.
  if (squared.underflowed(count, mean)) {
    squared = math::Scaled_sum<2>{};
    squared.magnify();
    for (const double v : values) {
      const double s = scale * v;
      if (!finite(v) || !finite(s)) continue;
      squared.add([s, mean](double f) {
        const double e = math::scaled_difference(s, mean, f);
        return e * e;
      });
    }
  }
  summary.mean = mean;
  summary.min = min;
  summary.max = max;
  summary.mean_abs_deviation = absolute.mean(count);
  summary.std_dev = squared.root_mean(count);
  summary.distinct_values = num_distinct;
  summary.finite_count = static_cast<std::int32_t>(n);
  return summary;
}

double value_spread(const std::vector<double>& values) {
  const Value_summary s = summarize_values(values, 1.0);
  if (s.distinct_values == 1) return 1.0;
  const double range = s.max - s.min;
  const double cut = 4.0 * s.mean_abs_deviation;
  // Eight 0s, a 10 and a 90 have mean 10 and mean absolute deviation 16, so the range 90 is cut to
  // 64.
  return range > cut && s.distinct_values != 2 ? cut : range;
}

}  // namespace evo
