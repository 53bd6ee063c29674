/*
 * Checks the derivative of an expression at one data row with respect to one variable. Each test
 * builds one or more Point objects, which hold a one-row data set with its view and context, and
 * asks them for a derivative or a value. Expected slopes come from a table of closed forms and,
 * independently, from central differences of the row values. The remaining tests cover a pole,
 * nodes with too few children, the index wrapping of history operators, and evaluation on a stack
 * supplied by the caller.
 */
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/value_stack.hpp"
#include "metric_support.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using math::Expression;

// One row of x (variable 0) and z (variable 1), viewed in raw mode; x is the variable of
// differentiation.
struct Point {
  math::Data_set data;
  std::shared_ptr<math::Data_set_view> view;
  // Variable 0 is column x and variable 1 is column z, the same order in which the constructor
  // fills the columns. The history test changes this context after construction, so it must stay
  // writable.
  math::Context context = context_of({"x", "z"});

  // The default z = 2 is built into the table's expected values: x z has slope 2, x / z has slope
  // 0.5, and atan2(x, z) at x = 1 has z / (x^2 + z^2) = 2 / 5 = 0.4.
  explicit Point(double x, double z = 2.0) {
    math::Data_series s;
    s.x.resize(2);
    s.x[0].push_back(x);
    s.x[1].push_back(z);
    data.series.push_back(std::move(s));
    data.update_stats();
    view = math::make_data_set_view(data);
    view->weights.clear();
    view->value_mode = math::Data_set_view::raw_mode;
  }

  // Series 0, position 0 is the only row there is. The variable is an index into the context, so 1
  // differentiates by z.
  double derivative(const Expression& e, std::int32_t variable = 0) const {
    return e.row_derivative(*view, 0, 0, context, variable);
  }
  // Reads the same row through the same view and context as derivative(), so a difference of
  // values can be compared with it directly.
  double value(const Expression& e) const { return e.evaluate_row_at_double(*view, 0, 0, context); }
};

Expression x() { return var(0); }
Expression z() { return var(1); }
// Its slope of 2 makes a forgotten inner derivative visible: exp(2x) must give 2 exp(2) at x = 1,
// not exp(2).
Expression two_x() { return mul(c(2), x()); }

::testing::AssertionResult close(double actual, double expected, double tolerance) {
  // An expected NaN is met only by NaN. The tolerance is relative, so an expected 0 leaves no
  // margin and the actual value must be exactly zero.
  if (std::isnan(expected) ? std::isnan(actual)
                           : (actual == expected || std::fabs(actual - expected) <= tolerance * std::fabs(expected)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " expected " << expected;
}

// Holds only x, so z keeps Point's default of 2 in every case.
struct Derivative_case {
  std::string name;
  Expression e;
  double x;
  double expected;
};

// One row per rule of the table, at a point where the rule's branch is the one named.
std::vector<Derivative_case> derivative_cases() {
  const double nan = qnan;
  // acos(-1) is pi; the slope of erf is 2 exp(-x^2) / sqrt(pi).
  const double sqrt_pi = std::sqrt(std::acos(-1.0));
  // The points select the branch. The IF condition x - 1 is -0.5 at x = 0.5, giving the slope 3 of
  // 3x, and 1 at x = 2, giving 2x = 4. Constraining 3x to at most 2x at x = 1 yields the bound 2,
  // hence slope 2. With lower bound x = 0.5 above the upper bound -1, the lower one decides and
  // the slope is 1. History operators are expected to have the slope of their operand, whatever
  // the length.
  std::vector<Derivative_case> cases = {
      {"x", x(), 1, 1},
      {"z", z(), 1, 0},
      {"constant", c(4), 1, 0},
      {"integer", n(4), 1, 0},
      {"x + 3x + z", add({x(), mul(c(3), x()), z()}), 1, 4},
      {"x - x - 2x", node(op::SUBTRACT, {x(), x(), two_x()}), 1, -2},
      {"x*x*x as one node", mul({x(), x(), x()}), 1, 3},
      {"x z", mul(x(), z()), 1, 2},
      {"x / z", div(x(), z()), 1, 0.5},
      {"1 / x", div(c(1), x()), 2, -0.25},
      {"sin", unary(op::SIN, x()), 1, std::cos(1.0)},
      {"cos", unary(op::COS, x()), 1, -std::sin(1.0)},
      {"negation", neg(two_x()), 1, -2},
      // digamma(2) tgamma(2) = 1 - Euler's constant
      {"factorial", unary(op::FACTORIAL, x()), 1, 0.42278433509846713},
      {"pow(x, 2)", pow(x(), c(2)), 1, 2},
      {"pow(2, x)", pow(c(2), x()), 1, 1.3862943611198906},
      {"pow(x - 3, 2), negative base", pow(sub(x(), c(3)), c(2)), 1, -4},
      {"pow(x, x)", pow(x(), x()), 2, 4 * (std::log(2.0) + 1)},
      {"exp", unary(op::EXP, two_x()), 1, 2 * std::exp(2.0)},
      {"log", unary(op::LOG, x()), 4, 0.25},
      {"abs, negative", unary(op::ABS, x()), -2, -1},
      {"abs, zero", unary(op::ABS, x()), 0, 0},
      {"if, else branch", node(op::IF, {sub(x(), c(1)), mul(x(), x()), mul(c(3), x())}), 0.5, 3},
      {"if, then branch", node(op::IF, {sub(x(), c(1)), mul(x(), x()), mul(c(3), x())}), 2, 4},
      {"if, NaN condition", node(op::IF, {c(nan), mul(x(), x()), mul(c(3), x())}), 2, 3},
      {"logistic", unary(op::LOGISTIC, x()), 0, 0.25},
      {"gauss", unary(op::GAUSS, x()), 1, -0.7357588823428847},
      {"min, first smaller", node(op::MIN, {x(), c(5)}), 1, 1},
      {"min, second smaller", node(op::MIN, {x(), c(0)}), 1, 0},
      {"min, NaN takes the second", node(op::MIN, {x(), c(nan)}), 1, 0},
      {"max, first larger", node(op::MAX, {x(), c(0)}), 1, 1},
      {"max, second larger", node(op::MAX, {x(), c(5)}), 1, 0},
      {"max, NaN takes the second", node(op::MAX, {c(nan), x()}), 1, 1},
      {"tan", unary(op::TAN, x()), 0.5, 1 + std::tan(0.5) * std::tan(0.5)},
      {"tanh", unary(op::TANH, x()), 0.5, 1 - std::tanh(0.5) * std::tanh(0.5)},
      {"sqrt", unary(op::SQRT, x()), 4, 0.25},
      {"delayed x", var_history(op::DELAYED_VARIABLE, 0, 3), 1, 1},
      {"delayed z", var_history(op::DELAYED_VARIABLE, 1, 3), 1, 0},
      {"sma of x", var_history(op::SMA_VARIABLE, 0, 3), 1, 1},
      {"wma of x", var_history(op::WMA_VARIABLE, 0, 3), 1, 1},
      {"mma of x", var_history(op::MMA_VARIABLE, 0, 3), 1, 1},
      {"smm of x", var_history(op::SMM_VARIABLE, 0, 3), 1, 1},
      {"delay of 2x", history(op::DELAY, two_x(), 2), 1, 2},
      {"sma of 2x", history(op::SMA, two_x(), 2), 1, 2},
      {"wma of 2x", history(op::WMA, two_x(), 2), 1, 2},
      {"mma of 2x", history(op::MMA, two_x(), 2), 1, 2},
      {"smm of 2x", history(op::SMM, two_x(), 2), 1, 2},
      {"asin", unary(op::ASIN, x()), 0.5, 1 / std::sqrt(0.75)},
      {"acos", unary(op::ACOS, x()), 0.5, -1 / std::sqrt(0.75)},
      {"atan", unary(op::ATAN, x()), 1, 0.5},
      {"atan2", node(op::ATAN2, {x(), z()}), 1, 0.4},
      {"constrain above", node(op::CONSTRAIN, {x(), c(0), c(1)}), 2, 0},
      {"constrain inside", node(op::CONSTRAIN, {x(), c(0), c(1)}), 0.5, 1},
      {"constrain to the upper bound's slope", node(op::CONSTRAIN, {mul(c(3), x()), c(0), two_x()}), 1, 2},
      {"constrain, the lower bound wins", node(op::CONSTRAIN, {c(0), x(), c(-1)}), 0.5, 1},
      {"erf", unary(op::ERF, x()), 0.5, 2 * std::exp(-0.25) / sqrt_pi},
      {"erfc", unary(op::ERFC, x()), 0.5, -2 * std::exp(-0.25) / sqrt_pi},
      {"sinh", unary(op::SINH, x()), 1, std::cosh(1.0)},
      {"cosh", unary(op::COSH, x()), 1, std::sinh(1.0)},
      {"asinh", unary(op::ASINH, x()), 1, 1 / std::sqrt(2.0)},
      {"acosh", unary(op::ACOSH, x()), 2, 1 / std::sqrt(3.0)},
      {"atanh", unary(op::ATANH, x()), 0.5, 4.0 / 3.0},
      {"mod", node(op::MOD, {x(), c(3)}), 1, nan},
      {"call", call(0, {x()}), 1, nan},
      {"derivative", node(op::DERIVATIVE, {x(), x()}), 1, nan},
      {"require", node(op::REQUIRE, {x(), x()}), 1, nan},
      {"density", node(op::DENSITY, {x()}), 1, nan},
      {"unknown id 83", Expression(math::Op(static_cast<op::OP_ID>(83)), {x()}), 1, nan},
      {"negative id", Expression(math::Op(static_cast<op::OP_ID>(-1)), {x()}), 1, nan},
  };
  // The loop relies on the ids from CUSTOM0 to CUSTOM3 being consecutive. The id goes into the
  // name because the name is all that a failure message shows of the case.
  for (std::int32_t id = op::CUSTOM0; id <= op::CUSTOM3; ++id)
    cases.push_back({"custom " + std::to_string(id), node(static_cast<op::OP_ID>(id), {x()}), 1, nan});
  // Piecewise constant, comparisons, logic and the statistics: 0, whatever their arguments.
  for (const std::int32_t id : {16, 24, 25, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 54, 56, 57, 58, 59, 60,
                                61, 62, 63, 64, 65, 66, 67, 68})
    cases.push_back({std::string("zero rule of ") + op::identifier(id), node(static_cast<op::OP_ID>(id), {x(), x(), x()}),
                     1, 0});
  return cases;
}

// A relative 1e-14 is about 45 times the double epsilon, which leaves room for rounding in the
// library functions but not for an approximated slope.
TEST(Row_derivative, each_rule_of_the_table) {
  for (const Derivative_case& t : derivative_cases()) {
    const Point point(t.x);
    EXPECT_TRUE(close(point.derivative(t.e), t.expected, 1e-14)) << t.name;
  }
}

// Catches a wrong sign or factor that restating a rule would not: the derivative of each
// smooth operator, and of compositions, against a central difference of its row values.
TEST(Row_derivative, agrees_with_a_central_difference) {
  // Each point must keep both neighbours at distance h inside the operator's domain and off its
  // kinks and poles: acosh starts at 1.2, atanh stays within 0.7 of zero, and abs(x - 1) is not
  // sampled at 1.
  struct Smooth {
    std::string name;
    Expression e;
    std::vector<double> points;
  };
  const std::vector<Smooth> cases = {
      {"sin(x^2)", unary(op::SIN, mul(x(), x())), {-1.3, 0.4, 2.1}},
      {"cos(3x)", unary(op::COS, mul(c(3), x())), {-0.7, 0.2, 1.9}},
      {"exp(-x) z", mul(unary(op::EXP, neg(x())), z()), {-1, 0.5, 2}},
      {"log(x^2 + 1)", unary(op::LOG, add(mul(x(), x()), c(1))), {-2, 0.3, 3}},
      {"x / (1 + x^2)", div(x(), add(c(1), mul(x(), x()))), {-1.5, 0.1, 2.5}},
      {"pow(x, 2.5)", pow(x(), c(2.5)), {0.5, 1.7, 3}},
      {"pow(x, x)", pow(x(), x()), {0.6, 1.4, 2.2}},
      {"pow(3, sin x)", pow(c(3), unary(op::SIN, x())), {-1, 0.4, 2}},
      {"factorial", unary(op::FACTORIAL, x()), {-0.5, 0.7, 3.2}},
      {"logistic(2x)", unary(op::LOGISTIC, two_x()), {-1, 0.3, 1.5}},
      {"gauss", unary(op::GAUSS, x()), {-1.2, 0.4, 1.1}},
      {"tan", unary(op::TAN, x()), {-1, 0.3, 1.2}},
      {"tanh", unary(op::TANH, x()), {-1.5, 0.3, 2}},
      {"sqrt(x + 2)", unary(op::SQRT, add(x(), c(2))), {-1.5, 0.3, 4}},
      {"asin", unary(op::ASIN, x()), {-0.8, 0.1, 0.6}},
      {"acos", unary(op::ACOS, x()), {-0.8, 0.1, 0.6}},
      {"atan", unary(op::ATAN, x()), {-3, 0.4, 2}},
      {"atan2(x, z)", node(op::ATAN2, {x(), z()}), {-3, 0.4, 2}},
      {"atan2(z, x)", node(op::ATAN2, {z(), x()}), {-3, 0.4, 2}},
      {"erf", unary(op::ERF, x()), {-1, 0.2, 1.3}},
      {"erfc", unary(op::ERFC, x()), {-1, 0.2, 1.3}},
      {"sinh", unary(op::SINH, x()), {-1, 0.2, 1.3}},
      {"cosh", unary(op::COSH, x()), {-1, 0.2, 1.3}},
      {"asinh", unary(op::ASINH, x()), {-1, 0.2, 1.3}},
      {"acosh", unary(op::ACOSH, x()), {1.2, 2, 4}},
      {"atanh", unary(op::ATANH, x()), {-0.7, 0.2, 0.6}},
      {"abs(x - 1) x", mul(unary(op::ABS, sub(x(), c(1))), x()), {-1, 0.5, 2}},
      {"x y x as one product", mul({x(), z(), x(), unary(op::SIN, x())}), {-1, 0.5, 2}},
  };
  // The truncation error of a central difference shrinks with h squared, about 1e-12 here, while
  // rounding adds about 1e-16 / h = 1e-10. Both stay far below the tolerance of 1e-5; a much
  // smaller h would let rounding take over.
  const double h = 1e-6;
  for (const Smooth& t : cases) {
    for (const double at : t.points) {
      // All three points use the same z, since the difference must vary x alone.
      const double d = Point(at, 1.7).derivative(t.e);
      const double difference = (Point(at + h, 1.7).value(t.e) - Point(at - h, 1.7).value(t.e)) / (2 * h);
      // The tolerance is absolute for slopes up to 1, where a relative one would become too strict
      // near zero, and relative above that: a slope of 50 allows 5e-4.
      EXPECT_NEAR(d, difference, 1e-5 * std::max(1.0, std::fabs(difference))) << t.name << " at " << at;
    }
  }
}

// The factorial is tgamma(x + 1), so x = -1 lands on the pole of tgamma at 0.
TEST(Row_derivative, factorial_at_a_pole_is_nan_without_throwing) {
  const Point point(-1.0);
  // Starts as a number, so the NaN check below cannot pass unless the call has assigned its
  // result.
  double d = 0.0;
  EXPECT_NO_THROW(d = point.derivative(unary(op::FACTORIAL, x())));
  EXPECT_TRUE(std::isnan(d));
}

// An invalid node (a parser can build pow(x)) gives NaN instead of reading past its children.
TEST(Row_derivative, a_node_missing_children_is_nan) {
  const Point point(1.0);
  // Each node has fewer children than its operator needs, from none for SIN to two of three for
  // IF. ADD with a single child counts as short too, although a one-term sum would have an obvious
  // slope.
  const std::vector<Expression> short_nodes = {
      node(op::POW, {x()}),       node(op::DIVIDE, {x()}),      node(op::SIN),
      node(op::IF, {x(), x()}),   node(op::CONSTRAIN, {x(), x()}), node(op::ADD, {x()}),
      node(op::MULTIPLY),         node(op::SUBTRACT),           node(op::ATAN2, {x()}),
      node(op::DELAY),            node(op::MIN, {x()}),         node(op::FACTORIAL),
  };
  for (const Expression& e : short_nodes) EXPECT_TRUE(std::isnan(point.derivative(e))) << e.dump_text();
}

TEST(Row_derivative, history_forms_follow_the_wrapped_raw_variable) {
  Point point(1.0);
  // Context variable 0 now stands for raw variable 3 and variable 1 for raw variable 1. History
  // nodes store a raw index, which is wrapped as its magnitude modulo the count of 5.
  point.context.allowed_raw_vars = {3, 1};
  point.context.num_raw_variables = 5;
  // |-2^31| mod 5 = 3 in 64 bits; in 32 bits the magnitude would overflow.
  Expression wrapped = var_history(op::DELAYED_VARIABLE, std::numeric_limits<std::int32_t>::min(), 2);
  // history_refers_to takes a raw variable number, while derivative() takes a context variable and
  // goes through allowed_raw_vars. Raw 3 therefore corresponds to variable 0 below, with slope 1,
  // and variable 1 gets 0.
  EXPECT_TRUE(point.context.history_refers_to(wrapped, 3));
  EXPECT_FALSE(point.context.history_refers_to(wrapped, 1));
  EXPECT_EQ(point.derivative(wrapped, 0), 1.0);
  EXPECT_EQ(point.derivative(wrapped, 1), 0.0);
  EXPECT_EQ(point.derivative(var_history(op::SMA_VARIABLE, 8, 2), 0), 1.0);  // 8 mod 5
  // A variable outside allowed_raw_vars reads raw variable -1, which no wrapped index is.
  EXPECT_EQ(point.derivative(wrapped, 2), 0.0);
  // A negative variable is outside the list as well and must give 0 rather than index before its
  // start.
  EXPECT_EQ(point.derivative(wrapped, -1), 0.0);

  // Without a count, the index itself names the raw variable.
  math::Context bare;
  // The sign counts here, because no magnitude is taken: -1 matches -1, but -3 does not match 3.
  EXPECT_TRUE(bare.history_refers_to(var_history(op::DELAYED_VARIABLE, -1, 2), -1));
  EXPECT_FALSE(bare.history_refers_to(var_history(op::DELAYED_VARIABLE, -3, 2), 3));
  // A list holding only -1 supplies no usable modulus, so index 7 stays 7.
  bare.allowed_raw_vars = {-1};
  EXPECT_TRUE(bare.history_refers_to(var_history(op::DELAYED_VARIABLE, 7, 2), 7));
  // The modulus 4 is one more than the largest entry, 3, and the index is wrapped by magnitude
  // again: -7 becomes 7, then 3.
  bare.allowed_raw_vars = {1, 3};
  EXPECT_TRUE(bare.history_refers_to(var_history(op::DELAYED_VARIABLE, -7, 2), 3));  // 7 mod 4
}

TEST(Row_derivative, values_on_a_shared_stack_are_the_same_and_stacks_are_given_back) {
  const Point point(0.7, 1.3);
  // The slope of a product needs the values of its other factors, so this nested product uses
  // values and slopes together.
  const Expression e = mul({unary(op::SIN, x()), pow(z(), x()), unary(op::GAUSS, sub(x(), z()))});
  // Read after the point and the expression exist, so that only the derivative call lies between
  // the two readings.
  const std::uint64_t before = stack_values_counted();
  const double alone = point.derivative(e);
  EXPECT_EQ(stack_values_counted(), before);
  math::Value_stack<double> stack;
  // Repeating the call on one stack would expose values left behind by an earlier run. The
  // comparison is exact because a shared stack must not change the arithmetic.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.row_derivative(*point.view, 0, 0, point.context, 0, stack), alone);
  // Switching to z on the used stack checks that nothing from the runs for x carries over.
  EXPECT_EQ(e.row_derivative(*point.view, 0, 0, point.context, 1, stack), point.derivative(e, 1));
}

}  // namespace
