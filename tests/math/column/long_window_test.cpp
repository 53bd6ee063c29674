// Moving windows and delays cost the rows they can reach, not their stored length, and give
// the same values as when every position was evaluated: a table recorded from the position-by-
// position evaluation (tests/data/history_window_values.txt) is compared bit for bit, and the
// longest windows a formula or file can hold finish through every evaluator.

#include "window_values_support.hpp"

#include "math/row/window_runs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace long_window_test {

using namespace plx_test::windows;

math::Expression parsed(const std::string& text, const Window_data& d) {
  math::Expression e;
  EXPECT_EQ(math::parse_expression(text, d.context, e), -1) << text;
  return e;
}

// Equal bits, or NaN for NaN (the payload of a NaN is no value).
bool same_value(double expected, double got) {
  if (std::isnan(expected)) return std::isnan(got);
  return std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(got);
}

std::uint64_t parse_bits(const std::string& text) { return std::stoull(text, nullptr, 16); }

// Every line of a recorded table: formula, evaluator, the 8 values' bits.
void expect_table(const std::string& file, const Window_data& d) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/" + file);
  ASSERT_TRUE(in.good()) << file;
  std::map<std::string, Evaluator> by_name;
  for (const auto& [name, f] : evaluators()) by_name[name] = f;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text, name, cell;
    std::getline(fields, text, '\t');
    std::getline(fields, name, '\t');
    std::vector<double> expected;
    while (std::getline(fields, cell, '\t')) expected.push_back(std::bit_cast<double>(parse_bits(cell)));
    ASSERT_TRUE(by_name.count(name)) << name;
    const std::vector<double> got = by_name[name](parsed(text, d), d);
    ASSERT_EQ(got.size(), expected.size()) << text << " " << name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(same_value(expected[i], got[i]))
          << text << " through " << name << " at row " << i << ": " << got[i] << " instead of " << expected[i];
    ++checked;
  }
  EXPECT_GT(checked, 0) << file;
}

// Windows and delays over expressions, under a history limit of 3.
TEST(LongWindow, ExpressionFormsMatchThePositionByPositionTable) {
  expect_table("history_window_values.txt", Window_data());
}

// The forms on raw variables under a history limit of 1000, so that the entries' direct forms
// take their windows unwrapped.
TEST(LongWindow, VariableFormsMatchThePositionByPositionTable) {
  expect_table("history_variable_window_values.txt", Window_data(1000));
}

// A context from a file may allow history as long as int32 does: the direct forms then cost
// the rows they reach as well.
TEST(LongWindow, VariableFormsUnderTheLargestHistoryLimitFinish) {
  const Window_data d(std::numeric_limits<std::int32_t>::max());
  for (const char* text : {"sma(x, 2147483646)", "wma(x, 2147483646)", "mma(x, 2147483646)", "smm(x, 2147483646)",
                           "delay(x, 2147483646)", "smm(x, 13) + sma(y, 9) * 0"}) {
    const math::Expression e = parsed(text, d);
    for (const auto& [name, f] : evaluators())
      for (const double v : f(e, d)) EXPECT_TRUE(std::isnan(v)) << text << " through " << name << ": " << v;
  }
}

// The longest lengths a formula can name finish through every evaluator (ctest's time-out is
// the guard) with the values the arithmetic gives position by position.
TEST(LongWindow, LongestLengthsFinishEverywhere) {
  Window_data d;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> all_nan(rows, nan);
  // sma(1, n): n ones added one by one; in float the sum stops growing at 2^24.
  const double float_sum = 16777216.0 / 2147483648.0;
  struct Case {
    std::string text;
    std::vector<double> column_double, column_float, deep;
  };
  const std::vector<double> y = {0.5, -1.25, 3, 0.1, 7, nan, 2.5, -4};
  // The variable form at an entry wraps its delay into the history limit: 2147483647 mod 4.
  std::vector<double> y_delayed(rows, nan);
  for (int r = 3; r < rows; ++r) y_delayed[static_cast<std::size_t>(r)] = y[static_cast<std::size_t>(r - 3)];
  std::vector<double> y_delayed_float = y_delayed;
  for (double& v : y_delayed_float) v = static_cast<double>(static_cast<float>(v));
  const std::vector<Case> cases = {
      {"sma(1, 2147483647)", std::vector<double>(rows, 1.0), std::vector<double>(rows, float_sum),
       std::vector<double>(rows, 1.0)},
      {"sma(y + 1, 2147483647)", all_nan, all_nan, all_nan},
      {"wma(sma(y + 1, 2147483647), 2147483647)", all_nan, all_nan, all_nan},
      {"delay(y, 2147483647)", y_delayed, y_delayed_float, all_nan},
      {"smm(y + 1, 2147483647)", all_nan, all_nan, all_nan},
      {"mma(x + 1, 2147483647)", all_nan, all_nan, all_nan},
      {"sma(sma(sma(x, 2147483647), 2147483647), 2147483647)", all_nan, all_nan, all_nan},
      {"smm(3, 2147483647)", std::vector<double>(rows, 3.0), std::vector<double>(rows, 3.0),
       std::vector<double>(rows, 3.0)},
  };
  for (const Case& c : cases) {
    const math::Expression e = parsed(c.text, d);
    for (const auto& [name, f] : evaluators()) {
      const std::vector<double> got = f(e, d);
      const bool is_float = name.find("float") != std::string::npos;
      const bool entry = name == "column_double" || name == "column_float" || name == "row_entry" || name == "display";
      const bool ones = c.text.rfind("sma(1,", 0) == 0;
      // At lag 2 the oldest position's lag leaves int32: it reads nothing and is NaN.
      const std::vector<double>& expected =
          entry ? (is_float ? c.column_float : c.column_double)
                : (ones && name == "lagged_double_lag2" ? all_nan : (is_float && ones ? c.column_float : c.deep));
      ASSERT_EQ(got.size(), expected.size()) << c.text << " " << name;
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_value(expected[i], got[i])) << c.text << " through " << name << " at row " << i << ": " << got[i];
    }
  }
}

template <class T>
std::uint64_t bits(T x) {
  if constexpr (sizeof(T) == 8)
    return std::bit_cast<std::uint64_t>(x);
  else
    return std::bit_cast<std::uint32_t>(x);
}

// The same arithmetic over a run of one value as addition by addition, on values where ties,
// sign changes, the subnormal range and infinities meet.
template <class T>
T added_one_by_one(T s, T c, std::int64_t m) {
  for (std::int64_t k = 0; k < m; ++k) s = s + c;
  return s;
}

template <class T>
void check_repeat_add() {
  using L = std::numeric_limits<T>;
  std::mt19937_64 gen(7);
  const T denorm = L::denorm_min();
  const std::vector<std::pair<T, T>> fixed = {
      {T(0), T(1)},          {T(0), T(0.1)},          {T(-0.0), T(0)},        {T(1), T(-0.3)},
      {T(-5), T(0.7)},       {T(1e6), T(1e-3)},       {T(1), L::epsilon() * T(0.75)},
      {T(1), L::epsilon() * T(1.5)}, {T(3), L::epsilon() * T(2.5)}, {T(0), denorm},
      {denorm * T(5), -denorm * T(3)}, {L::max() / T(2), L::max() / T(7)}, {T(2), L::infinity()},
      {T(1), L::quiet_NaN()}, {L::min() * T(3), -L::min() * T(0.3)}, {T(1e-30), T(1e-31)},
  };
  for (const auto& [s, c] : fixed)
    for (const std::int64_t m : {0, 1, 2, 3, 17, 1000, 100000}) {
      const T want = added_one_by_one(s, c, m);
      const T got = math::window::repeat_add(s, c, m);
      EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : bits(want) == bits(got))
          << s << " + " << c << " x " << m << ": " << got << " instead of " << want;
    }
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 400; ++i) {
    const T s = static_cast<T>(std::ldexp(unit(gen), exponent(gen)));
    // Small steps, some exact multiples of a power of two (ties on every grid they meet).
    T c = static_cast<T>(std::ldexp(unit(gen), exponent(gen) - 8));
    if (i % 3 == 0) c = static_cast<T>(std::ldexp(std::round(unit(gen) * 64) + 0.5, exponent(gen) - 20));
    const std::int64_t m = 1 + static_cast<std::int64_t>(gen() % 20000);
    const T want = added_one_by_one(s, c, m);
    const T got = math::window::repeat_add(s, c, m);
    EXPECT_EQ(bits(want), bits(got))
        << s << " + " << c << " x " << m << ": " << got << " instead of " << want;
  }
}

TEST(WindowRuns, RepeatedAdditionIsAdditionByAddition) {
  check_repeat_add<double>();
  check_repeat_add<float>();
}

TEST(WindowRuns, WeightedRunsAndRecurrencesAreStepByStep) {
  for (const double c : {0.0, -0.0, 1.0, 0.7, -3.25, std::numeric_limits<double>::infinity()}) {
    for (const double s0 : {0.0, -0.0, 2.5, -1e300}) {
      double want = s0;
      for (std::int64_t g = 500; g > 0; --g) want = want + static_cast<double>(g) * c;
      const double got = math::window::add_weighted(s0, c, 500, 500);
      EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got))
          << s0 << " " << c;
    }
  }
  // Sums formed at once where nothing rounds, and step by step where something does.
  const auto weighted_by_steps = [](auto s, auto c, std::int64_t first, std::int64_t m) {
    for (std::int64_t k = 0; k < m; ++k) s = s + static_cast<decltype(s)>(first - k) * c;
    return s;
  };
  for (const std::int64_t first : {5000, 5793, 6000, 20000}) {
    for (const float c : {1.0f, -2.0f, 0.75f, 3.0f}) {
      for (const float s0 : {0.0f, 0.5f, -7.0f, 1.0f / 3.0f}) {
        const float want = weighted_by_steps(s0, c, first, first);
        EXPECT_EQ(bits(want), bits(math::window::add_weighted(s0, c, first, first))) << s0 << " " << c << " " << first;
      }
    }
  }
  for (const double c : {1.0, -0.375, 3.0, 0.1}) {
    const double want = weighted_by_steps(0.5, c, 3000000, 3000000);
    EXPECT_EQ(bits(want), bits(math::window::add_weighted(0.5, c, 3000000, 3000000))) << c;
    const double weights = weighted_by_steps(0.0, 1.0, 3000000, 2999000);
    EXPECT_EQ(bits(weights), bits(math::window::add_weights(0.0, 3000000, 2999000)));
  }
  // Long runs are remembered per call site: a repeated run gives its result again, and runs that
  // differ in any part give their own.
  for (int pass = 0; pass < 2; ++pass)
    for (const double c : {0.7, std::nextafter(0.7, 1.0), -0.7})
      for (const std::int64_t m : {5000, 5001})
        EXPECT_EQ(bits(weighted_by_steps(0.1, c, 6000, m)), bits(math::window::add_weighted(0.1, c, 6000, m)))
            << c << " " << m;
  for (int pass = 0; pass < 2; ++pass)
    for (const double c : {0.3, 0.30000000000000004}) {
      double want = 0.25;
      for (int k = 0; k < 6000; ++k) want = want * 0.999 + c * 0.001;
      EXPECT_EQ(bits(want), bits(math::window::iterate(0.25, 6000, [&](double v) { return v * 0.999 + c * 0.001; },
                                                        9, 0, bits(c))));
    }
  float w = 0.0f;
  for (std::int64_t g = 100000000; g > 0; --g) w = w + static_cast<float>(g);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(math::window::add_weights(0.0f, 100000000, 100000000)));
  const double a = 0.003, b = 1.0 - a;
  double want = 0.25;
  for (int k = 0; k < 5000; ++k) want = want * b + 0.6 * a;
  EXPECT_EQ(want, math::window::iterate(0.25, 5000, [&](double v) { return v * b + 0.6 * a; }));
}

}  // namespace long_window_test
