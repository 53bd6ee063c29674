#include "math/expr/bytecode.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/statistics_cache.hpp"
#include "row_eval_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace float_walk_test {

using namespace plx_test;
using math::Expression;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Expression integer(std::int32_t v) {
  math::Op o(op::INTEGER_CONSTANT);
  o.integer = v;
  return Expression(o);
}

// The float walker at `row`, depth `depth`; every stack block must be given back.
float float_at(Row_fixture& f, const Expression& e, int row, int depth = 0,
               const std::vector<math::Bytecode>* programs = nullptr) {
  math::Value_stack<float> stack;
  f.row = row;
  float out = -12345;
  e.walk_row_float(&f.view, 0, &f.row, &f.source, &f.context, programs, depth, stack, &out);
  EXPECT_EQ(stack.top, 0u);
  EXPECT_TRUE(stack.frames.empty());
  return out;
}

double double_at(Row_fixture& f, const Expression& e, int row, int depth = 0) {
  math::Value_stack<double> stack;
  f.row = row;
  double out = -12345;
  e.walk_row_double_set(&f.view, 0, &f.row, &f.source, &f.context, nullptr, depth, stack, &out);
  return out;
}

struct Rounding_case {
  const char* what;
  Expression e;
  int row;
  double in_float;   // what the float walker gives, widened exactly
  double in_double;  // what the double search walker gives for the same node
};

// The points where single precision enters: each case differs between the two walkers.
TEST(Float_row_walk, RoundsWhereValuesEnterAndSumsInFloat) {
  Row_fixture f({{1, 1, 16777216, 1e39}});
  const Rounding_case cases[] = {
      {"constant 0.1", num(0.1), 0, 0.10000000149011612, 0.1},
      {"integer 16777217", integer(16777217), 0, 16777216, 16777217},
      {"stored 1e39", var(0), 3, inf, 1e39},
      // From the current row backwards the float sum stays at 2^24; from the oldest row it
      // would reach 2^24 + 2.
      {"sma window 3 at row 2", history(op::SMA, 3, 0, {var(0)}), 2, 5592405.5, 5592406},
      {"factorial(34)", node(op::FACTORIAL, {num(34)}), 0, static_cast<double>(std::tgamma(35.0f)),
       std::tgamma(35.0)},
      // Gamma(36) is beyond the largest float: an overflow, so NaN rather than infinity.
      {"factorial(35)", node(op::FACTORIAL, {num(35)}), 0, nan, std::tgamma(36.0)},
  };
  for (const Rounding_case& c : cases) {
    expect_value(c.in_float, float_at(f, c.e, c.row), c.what);
    expect_value(c.in_double, double_at(f, c.e, c.row), std::string(c.what) + " (double)");
  }
  EXPECT_NEAR(float_at(f, node(op::FACTORIAL, {num(34)}), 0), 2.952328e38, 1e32);
}

TEST(Float_row_walk, WindowsOfAnExpression) {
  Row_fixture f({{1, 3, 1, 2, nan, nan, 1}});
  f.view.value_mode = math::Data_set_view::raw_mode;  // stored NaNs stay missing
  struct Case {
    const char* what;
    Expression e;
    int row;
    double expected;
  };
  const Case cases[] = {
      {"wma window 2 over 1, 3", history(op::WMA, 2, 0, {var(0)}), 1, 2.3333332538604736},
      // The coefficient 1 - exp(ln 0.001) weighs even a single row.
      {"mma window 1 of 1", history(op::MMA, 1, 0, {num(1)}), 0, 0.9990000128746033},
      {"smm window 3 over 1, 2, NaN", history(op::SMM, 3, 0, {var(0)}), 4, 2},
      {"smm window 3 over NaN, NaN, 1", history(op::SMM, 3, 0, {var(0)}), 6, nan},
      {"smm window 2 over 1, 2", history(op::SMM, 2, 0, {var(0)}), 3, 1.5},
      {"smm window 0", history(op::SMM, 0, 0, {var(0)}), 3, nan},
      {"sma window 0", history(op::SMA, 0, 0, {var(0)}), 3, nan},
      {"wma window 0", history(op::WMA, 0, 0, {var(0)}), 3, nan},
      {"mma window 0", history(op::MMA, 0, 0, {var(0)}), 3, nan},
      {"sma window -3 as 3", history(op::SMA, -3, 0, {var(0)}), 3, 2},
      {"sma reaching before row 0", history(op::SMA, 3, 0, {var(0)}), 1, nan},
      {"delay -1 reads the next row", history(op::DELAY, -1, 0, {var(0)}), 0, 3},
      {"delay 2", history(op::DELAY, 2, 0, {var(0)}), 3, 3},
      {"sma window -2^31", history(op::SMA, std::numeric_limits<std::int32_t>::min(), 0, {var(0)}), 3, nan},
      {"smm window -2^31", history(op::SMM, std::numeric_limits<std::int32_t>::min(), 0, {var(0)}), 3, nan},
  };
  for (const Case& c : cases) expect_value(c.expected, float_at(f, c.e, c.row), c.what);
}

// The sma of a raw variable follows the float column kernel (wrapped variable and window),
// which agrees with the expression form over the listed variable in the common region.
TEST(Float_row_walk, SmaOfARawVariableIsTheColumnKernelsValueAtTheRow) {
  Row_fixture f({{1, 2, 4, 8, 16, 32}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}}, 2);
  f.context.allowed_raw_vars = {0, 1};
  f.context.max_history_offset = 3;
  for (std::int32_t v = 0; v < 2; ++v) {
    for (std::int32_t window = 0; window <= 3; ++window) {
      for (int row = 3; row < 6; ++row) {
        const std::string what = "sma var " + std::to_string(v) + " window " + std::to_string(window) +
                                 " row " + std::to_string(row);
        const float direct = float_at(f, history(op::SMA_VARIABLE, window, v), row);
        expect_value(float_at(f, history(op::SMA, window, 0, {var(v)}), row), direct, what);
      }
    }
  }
  // Outside it the window wraps into the history limit: 7 mod 4 = 3, where the expression form
  // averages 7 rows (and reaches before row 0).
  expect_value((32.0f + 16.0f + 8.0f) / 3.0f, float_at(f, history(op::SMA_VARIABLE, 7, 0), 5), "window 7");
  EXPECT_TRUE(std::isnan(float_at(f, history(op::SMA, 7, 0, {var(0)}), 5)));
  // |-2^31| wraps like any other window (2^31 mod 4 = 0, an empty window).
  EXPECT_TRUE(std::isnan(
      float_at(f, history(op::SMA_VARIABLE, std::numeric_limits<std::int32_t>::min(), 0), 5)));
  f.context.max_history_offset = 5;  // 2^31 mod 6 = 2
  EXPECT_EQ(float_at(f, history(op::SMA_VARIABLE, std::numeric_limits<std::int32_t>::min(), 0), 5), 24.0f);
  // An enclosing delay moves the window with every other variable read.
  EXPECT_EQ(float_at(f, history(op::DELAY, 2, 0, {history(op::SMA_VARIABLE, 2, 0)}), 5), 6.0f);
  EXPECT_EQ(float_at(f, history(op::SMA_VARIABLE, 2, 0), 5, 2), 6.0f);
}

TEST(Float_row_walk, InvalidNodesGiveTheFloatQuietNan) {
  Row_fixture f({{1, 2}});
  const std::vector<math::Bytecode> programs;
  const Expression cases[] = {
      node(op::ADD, {num(1)}),
      node(op::DERIVATIVE, {var(0)}),
      Expression(math::Op(static_cast<op::OP_ID>(83)), {num(1)}),
      call(0, {var(0)}),   // index equal to the number of programs
      call(-1, {var(0)}),
      var(1),              // beyond the data set's columns
  };
  for (const Expression& e : cases) {
    const float v = float_at(f, e, 0, 0, &programs);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0x7FC00000u) << e.dump_text();
  }
  EXPECT_EQ(float_at(f, node(op::ADD, {num(1), num(2), num(3), num(4)}), 0), 10.0f);
}

TEST(Float_row_walk, CountsAndStatisticsEnterAsFloats) {
  // N over 2^24 + 1 usable rows is rounded to the nearest float.
  Row_fixture big(std::vector<std::vector<double>>{{}});
  big.view.rows[0].resize(16777217);
  big.context.max_history_offset = 0;
  EXPECT_EQ(float_at(big, node(op::NUM_POINTS), 0), 16777216.0f);

  // mean(x) is the double statistic rounded once; the double walker computed it first, so the
  // float walker is served from the same search-side entry.
  Row_fixture f({{0.1, 0.2, 0.4}});
  f.context.max_history_offset = 0;
  const Expression mean = node(op::MEAN, {var(0)});
  math::Statistics_cache& cache = math::search_statistics_caches().mean;
  const std::int64_t misses = cache.misses();
  const std::int64_t hits = cache.hits();
  const double d = double_at(f, mean, 0);
  EXPECT_EQ(cache.misses(), misses + 1);
  EXPECT_EQ(float_at(f, mean, 2), static_cast<float>(d));
  EXPECT_EQ(cache.misses(), misses + 1);
  EXPECT_EQ(cache.hits(), hits + 1);
  EXPECT_NE(static_cast<double>(static_cast<float>(d)), d);
}

}  // namespace float_walk_test
