#pragma once
// The unweighted moments of a list of doubles restated in long double (whose range holds any
// total of doubles), and fuzzed lists that reach both ends of the range of doubles: zeros,
// subnormals, values near the largest double of both signs, single values, repeats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace plx_test {

static_assert(std::numeric_limits<long double>::max_exponent > 1100, "the restatement needs a wider range");

struct Wide_moments {
  long double mean = 0;
  long double mean_abs = 0;  // the mean of |v|: the scale a mean's rounding is measured on
  long double mean_abs_deviation = 0;
  long double std_dev = 0;  // population form
};

inline Wide_moments wide_moments(const std::vector<double>& values) {
  Wide_moments m;
  if (values.empty()) return m;
  const auto n = static_cast<long double>(values.size());
  long double sum = 0;
  long double abs_sum = 0;
  for (const double v : values) {
    sum += v;
    abs_sum += std::fabs(static_cast<long double>(v));
  }
  m.mean = sum / n;
  m.mean_abs = abs_sum / n;
  long double absolute = 0;
  long double squared = 0;
  for (const double v : values) {
    const long double d = static_cast<long double>(v) - m.mean;
    absolute += std::fabs(d);
    squared += d * d;
  }
  m.mean_abs_deviation = absolute / n;
  m.std_dev = std::sqrt(squared / n);
  return m;
}

// got within 1e-12 of `scale` (and of the true value itself where that is larger) of the true
// value, or within the smallest subnormal where the true value lies between two doubles there.
inline void expect_close_to_wide(double got, long double want, long double scale, const std::string& what) {
  const long double bound =
      1e-12L * std::max(std::fabs(want), scale) + std::numeric_limits<double>::denorm_min();
  ASSERT_TRUE(std::isfinite(got)) << what << ": " << got << ", true value " << static_cast<double>(want);
  EXPECT_LE(std::fabs(static_cast<long double>(got) - want), bound)
      << what << ": " << got << ", true value " << static_cast<double>(want);
}

// `count` lists of 1 to 40 values, each drawn from a mix of kinds the list chooses.
inline std::vector<std::vector<double>> edge_value_lists(std::uint32_t seed, int count) {
  std::mt19937_64 random(seed);
  const auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
  const double largest = std::numeric_limits<double>::max();
  std::vector<std::vector<double>> lists;
  for (int l = 0; l < count; ++l) {
    const int n = l % 7 == 0 ? 1 : 1 + static_cast<int>(random() % 40);
    const unsigned kinds = 1 + static_cast<unsigned>(random() % 31);  // which kinds this list draws
    const bool one_sign = random() % 3 == 0;
    std::vector<double> values;
    while (static_cast<int>(values.size()) < n) {
      const unsigned kind = static_cast<unsigned>(random() % 5);
      if ((kinds & (1u << kind)) == 0) continue;
      double v = 0;
      switch (kind) {
        case 0: v = 0.0; break;
        case 1: v = std::numeric_limits<double>::denorm_min() * static_cast<double>(1 + random() % 100000); break;
        case 2: v = largest * (1.0 - 0.5 * uniform() * uniform()); break;
        case 3: v = std::ldexp(uniform() + 0.5, static_cast<int>(random() % 200) - 100); break;
        default: v = values.empty() ? largest : values[random() % values.size()]; break;
      }
      if (!one_sign && random() % 2 == 0) v = -v;
      values.push_back(v);
    }
    lists.push_back(std::move(values));
  }
  return lists;
}

inline std::string list_text(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", v);
    text += (text.empty() ? "" : ", ") + std::string(number);
  }
  return "{" + text + "}";
}

}  // namespace plx_test
