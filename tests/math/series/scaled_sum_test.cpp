// The scaled totals give the plain compensated sum's bits wherever that one stays finite and
// does not lose its squares to the subnormals.

#include "math/series/compensated_sum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(Scaled_sum, ordinary_values_give_the_plain_compensated_bits) {
  std::mt19937_64 random(7);
  for (int list = 0; list < 2000; ++list) {
    std::vector<double> values(1 + random() % 200);
    const int magnitude = static_cast<int>(random() % 600) - 300;
    for (double& v : values)
      v = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random), magnitude + static_cast<int>(random() % 20));
    const double n = static_cast<double>(values.size());
    math::Compensated_sum plain;
    math::Scaled_sum<1> scaled;
    for (const double v : values) {
      plain.add(v);
      scaled.add([v](double f) { return v * f; });
    }
    const double mean = plain.sum / n;
    ASSERT_EQ(scaled.mean(n), mean) << list;
    ASSERT_EQ(scaled.total(), plain.sum) << list;
    math::Compensated_sum plain_squares;
    math::Scaled_sum<2> squares;
    for (const double v : values) {
      plain_squares.add((mean - v) * (mean - v));
      squares.add([mean, v](double f) {
        const double d = math::scaled_difference(mean, v, f);
        return d * d;
      });
    }
    if (squares.underflowed(n, mean)) continue;  // magnified on purpose
    ASSERT_EQ(squares.root_mean(n), std::sqrt(plain_squares.sum / n)) << list;
  }
}

}  // namespace
