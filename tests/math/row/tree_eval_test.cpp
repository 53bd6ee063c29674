#include "math/data/data_series.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/row/node_operation.hpp"
#include "row_eval_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tree_eval_test {

using namespace plx_test;
using math::Expression;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

enum class Form { search, interface };

// Evaluates at `row` through an entry and checks that every stack block was given back.
double at_row(Row_fixture& f, const Expression& e, int row, Form form = Form::search,
              const std::vector<math::Bytecode>* programs = nullptr) {
  math::Value_stack<double> stack;
  f.row = row;
  double out = -12345;
  if (form == Form::search)
    e.evaluate_row_double_set(&f.view, 0, &f.row, &f.source, &f.context, programs, stack, &out);
  else
    e.evaluate_row_double(&f.view, 0, &f.row, &f.source, &f.context, programs, stack, &out);
  EXPECT_EQ(stack.top, 0u);
  EXPECT_TRUE(stack.frames.empty());
  return out;
}

double deep_at_row(Row_fixture& f, const Expression& e, int row, int depth, Form form = Form::search) {
  math::Value_stack<double> stack;
  f.row = row;
  double out = -12345;
  if (form == Form::search)
    e.walk_row_double_set(&f.view, 0, &f.row, &f.source, &f.context, nullptr, depth, stack, &out);
  else
    e.evaluate_deep_row_double(&f.view, 0, &f.row, &f.source, &f.context, nullptr, depth, stack, &out);
  EXPECT_EQ(stack.top, 0u);
  return out;
}

// Fixture S: x = 1 .. 5 as variable 0.
struct Fixture_s : Row_fixture {
  Fixture_s() : Row_fixture({{1, 2, 3, 4, 5}}) {}
};

TEST(Tree_row_evaluation, NaryNodesFoldFromTheLeftAndShortNodesAreNan) {
  Fixture_s f;
  struct Case {
    const char* what;
    Expression e;
    double expected;
  };
  const Case cases[] = {
      {"add(1, 2, 3, 4)", node(op::ADD, {num(1), num(2), num(3), num(4)}), 10},
      {"subtract(10, 3, 2)", node(op::SUBTRACT, {num(10), num(3), num(2)}), 5},
      {"divide(8, 2, 2)", node(op::DIVIDE, {num(8), num(2), num(2)}), 2},
      // A right fold or a sum of the tail first would give 1e16 + 2.
      {"add(1e16, 1, 1)", node(op::ADD, {num(1e16), num(1), num(1)}), 1e16},
      {"add(x, x, x) at row 2", node(op::ADD, {var(0), var(0), var(0)}), 9},
      {"add(1)", node(op::ADD, {num(1)}), nan},
      {"sin()", node(op::SIN), nan},
      {"if(1, 5, 7)", node(op::IF, {num(1), num(5), num(7)}), 5},
      {"if(0, 5, 7)", node(op::IF, {num(0), num(5), num(7)}), 7},
      {"between(2, 1, 3)", node(op::BETWEEN, {num(2), num(1), num(3)}), 1},
      // Three-operand nodes and leaves have no fold.
      {"if(1, 5, 7, 9)", node(op::IF, {num(1), num(5), num(7), num(9)}), nan},
      {"constant with an argument", Expression(math::Op(op::CONSTANT), {num(1)}), nan},
      {"add(NaN, 1, 2, 3)", node(op::ADD, {num(nan), num(1), num(2), num(3)}), nan},
      {"id 83", Expression(math::Op(static_cast<op::OP_ID>(83)), {num(1)}), nan},
      {"id -1", Expression(math::Op(static_cast<op::OP_ID>(-1))), nan},
      {"D(x)", node(op::DERIVATIVE, {var(0)}), nan},
      {"custom1(x)", node(op::CUSTOM1, {var(0)}), nan},
      {"x1 with one view variable", var(1), nan},
      {"x-1", var(-1), nan},
      {"sqrt(x * x + 7) at row 2", node(op::SQRT, {node(op::ADD, {node(op::MULTIPLY, {var(0), var(0)}), num(7)})}), 4},
  };
  for (const Case& c : cases) {
    expect_value(c.expected, at_row(f, c.e, 2), std::string("search ") + c.what);
    expect_value(c.expected, at_row(f, c.e, 2, Form::interface), std::string("interface ") + c.what);
  }
}

TEST(Tree_row_evaluation, UnaryNodesWithExtraArgumentsFoldThroughTwoSlots) {
  Fixture_s f;
  // negate(2, 5, 7): negate(2) = -2 with 5 beside it, then negate(-2) with 7 beside it.
  EXPECT_EQ(at_row(f, node(op::NEGATE, {num(2), num(5), num(7)}), 0), 2);
  EXPECT_EQ(at_row(f, node(op::NEGATE, {num(2), num(5)}), 0), -2);
}

TEST(Tree_row_evaluation, CallsWithoutAProgramAreNan) {
  Fixture_s f;
  const std::vector<math::Bytecode>* none = nullptr;
  for (std::int32_t index : {-1, 0, 1, 7}) {
    EXPECT_TRUE(std::isnan(at_row(f, call(index, {var(0)}), 2, Form::interface, none))) << index;
    // Below a deep operator as well.
    EXPECT_TRUE(std::isnan(at_row(f, history(op::DELAY, 0, 0, {call(index, {var(0)})}), 2, Form::interface, none)))
        << index;
  }
}

TEST(Tree_row_evaluation, EntryBoundsVariablesByTheViewListAndTheWalkerByTheColumns) {
  Row_fixture f({{1, 2, 3}, {10, 20, 30}}, 1);
  EXPECT_TRUE(std::isnan(at_row(f, var(1), 1)));
  EXPECT_EQ(deep_at_row(f, var(1), 1, 0), 20);
  // The same variable below a delay of 0 is read by the walker.
  EXPECT_EQ(at_row(f, history(op::DELAY, 0, 0, {var(1)}), 1), 20);
  EXPECT_TRUE(std::isnan(deep_at_row(f, var(2), 1, 0)));
}

TEST(Tree_row_evaluation, TheDeepWalkerReadsVariablesDepthRowsBack) {
  Fixture_s f;
  expect_value(nan, deep_at_row(f, var(0), 0, 1), "depth 1 at row 0");
  expect_value(2, deep_at_row(f, var(0), 0, -1), "depth -1 at row 0");
  expect_value(nan, deep_at_row(f, var(0), 4, -1), "depth -1 at the last row");
  expect_value(3, deep_at_row(f, node(op::ADD, {var(0), num(0)}), 4, 2, Form::interface), "x + 0 two rows back");
  // A depth that would leave int32 reads nothing.
  expect_value(nan, deep_at_row(f, var(0), 4, std::numeric_limits<std::int32_t>::min()), "depth INT_MIN");
}

// (operator, integer, raw variable, row) -> value over fixture S; the variable forms are direct
// at the entry, the expression forms are over x.
TEST(History_operators, WindowsAndDelaysOverFixtureS) {
  Fixture_s f;
  const double mma1 = (1 - std::exp(-6.907755278982137)) * 5;
  struct Case {
    const char* what;
    Expression e;
    int row;
    double expected;
  };
  const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {"delay(x, 1) at 0", history(op::DELAY, 1, 0, {var(0)}), 0, nan},
      {"delay(x, 1) at 3", history(op::DELAY, 1, 0, {var(0)}), 3, 3},
      {"delay(x, -1) at 3", history(op::DELAY, -1, 0, {var(0)}), 3, 5},
      {"delay(x, -1) at 4", history(op::DELAY, -1, 0, {var(0)}), 4, nan},
      {"sma(x0, 3) at 4", history(op::SMA_VARIABLE, 3, 0), 4, 4},
      {"sma(x0, 3) at 1", history(op::SMA_VARIABLE, 3, 0), 1, nan},
      {"wma(x0, 3) at 4", history(op::WMA_VARIABLE, 3, 0), 4, 26.0 / 6.0},
      {"mma(x0, 1) at 4", history(op::MMA_VARIABLE, 1, 0), 4, mma1},
      {"smm(x0, 3) at 1", history(op::SMM_VARIABLE, 3, 0), 1, 2},
      {"smm(x0, 2) at 0", history(op::SMM_VARIABLE, 2, 0), 0, nan},
      {"delay(x0, 2) at 4", history(op::DELAYED_VARIABLE, 2, 0), 4, 3},
      {"sma(x0, 0) at 4", history(op::SMA_VARIABLE, 0, 0), 4, nan},
      // Windows beyond max_history_offset 5 wrap: 7 mod 6 = 1.
      {"delay(x0, 7) at 4", history(op::DELAYED_VARIABLE, 7, 0), 4, 4},
      {"mma(x0, 7) at 4", history(op::MMA_VARIABLE, 7, 0), 4, (1 - std::exp(-6.907755278982137 / 7)) * 5},
      {"sma(x0, -2) at 4", history(op::SMA_VARIABLE, -2, 0), 4, 4.5},
      // |INT_MIN| = 2^31 and 2^31 mod 6 = 2.
      {"sma(x0, INT_MIN) at 4", history(op::SMA_VARIABLE, int_min, 0), 4, 4.5},
      // The raw variable wraps too: |-1| mod 1 = 0.
      {"sma(x-1, 3) at 4", history(op::SMA_VARIABLE, 3, -1), 4, 4},
      // The nested forms take the window as stored.
      {"delay(delay(x0, 7), 0) at 4", history(op::DELAY, 0, 0, {history(op::DELAYED_VARIABLE, 7, 0)}), 4, nan},
      {"delay(delay(x0, 2), 0) at 4", history(op::DELAY, 0, 0, {history(op::DELAYED_VARIABLE, 2, 0)}), 4, 3},
      {"delay(delay(x0, -2), 0) at 1", history(op::DELAY, 0, 0, {history(op::DELAYED_VARIABLE, -2, 0)}), 1, 4},
      {"delay(sma(x0, 3), 1) at 4", history(op::DELAY, 1, 0, {history(op::SMA_VARIABLE, 3, 0)}), 4, 3},
      {"delay(sma(x0, -2), 0) at 4", history(op::DELAY, 0, 0, {history(op::SMA_VARIABLE, -2, 0)}), 4, 4.5},
      {"sma(x, 3) at 4", history(op::SMA, 3, 0, {var(0)}), 4, 4},
      {"sma(x, 7) at 4", history(op::SMA, 7, 0, {var(0)}), 4, nan},
      {"wma(x, 3) at 4", history(op::WMA, 3, 0, {var(0)}), 4, 26.0 / 6.0},
      {"wma(x, 0) at 4", history(op::WMA, 0, 0, {var(0)}), 4, nan},
      {"mma(x, 1) at 4", history(op::MMA, 1, 0, {var(0)}), 4, mma1},
      {"mma(x, 0) at 4", history(op::MMA, 0, 0, {var(0)}), 4, nan},
      {"smm(x, 3) at 1", history(op::SMM, 3, 0, {var(0)}), 1, 2},
      {"smm(x, -3) at 4", history(op::SMM, -3, 0, {var(0)}), 4, 4},
      {"sma(x, INT_MIN) at 4", history(op::SMA, int_min, 0, {var(0)}), 4, nan},
      {"delay(x, INT_MIN) at 4", history(op::DELAY, int_min, 0, {var(0)}), 4, nan},
      {"delay without argument", history(op::DELAY, 0, 0), 4, nan},
      // Windows of windows: sma over rows 4 and 3 of sma(x, 2) = (4.5 + 3.5) / 2.
      {"sma(sma(x, 2), 2) at 4", history(op::SMA, 2, 0, {history(op::SMA, 2, 0, {var(0)})}), 4, 4},
  };
  for (const Case& c : cases) {
    expect_value(c.expected, at_row(f, c.e, c.row), std::string("search ") + c.what);
    expect_value(c.expected, at_row(f, c.e, c.row, Form::interface), std::string("interface ") + c.what);
  }
}

TEST(History_operators, TheModifiedAverageRecurrenceAndTheEvenMedian) {
  Row_fixture f({{2, 1, 4, 7, 9}});
  // mma(x0, 3) at row 4: c = 1 - q, s = c x(2), then s = c x(k) + (1 - c) s for k = 1, 0.
  const double q = std::exp(-6.907755278982137 / 3);
  const double c = 1.0 - q;
  double s = c * 4;
  s = c * 7 + (1.0 - c) * s;
  s = c * 9 + (1.0 - c) * s;
  EXPECT_EQ(at_row(f, history(op::MMA_VARIABLE, 3, 0), 4), s);
  EXPECT_EQ(at_row(f, history(op::MMA, 3, 0, {var(0)}), 4), s);
  // smm of the values {4, 1, 2, NaN} (the oldest before the series) sorts to {1, 2, 4, NaN}.
  EXPECT_EQ(at_row(f, history(op::SMM, 4, 0, {var(0)}), 2), 3);
  // Window 2 at row 4: (9 + 7) / 2; window 4 at row 4: {9, 7, 4, 1} -> (4 + 7) / 2.
  EXPECT_EQ(at_row(f, history(op::SMM_VARIABLE, 2, 0), 4), 8);
  EXPECT_EQ(at_row(f, history(op::SMM_VARIABLE, 4, 0), 4), 5.5);
  EXPECT_EQ(at_row(f, history(op::WMA, 2, 0, {var(0)}), 1), (2 * 1 + 1 * 2) / 3.0);
}

TEST(History_operators, VariableFormsNeedAnAllowedRawVariableAndHistory) {
  Fixture_s f;
  const Expression direct = history(op::SMA_VARIABLE, 2, 0);
  const Expression nested = history(op::DELAY, 0, 0, {history(op::SMA_VARIABLE, 2, 0)});
  const Expression over_x = history(op::SMA, 2, 0, {var(0)});
  EXPECT_EQ(at_row(f, direct, 4), 4.5);
  EXPECT_EQ(at_row(f, nested, 4), 4.5);

  f.context.max_history_offset = 0;
  EXPECT_TRUE(std::isnan(at_row(f, direct, 4)));
  EXPECT_TRUE(std::isnan(at_row(f, nested, 4)));
  EXPECT_EQ(at_row(f, over_x, 4), 4.5);  // the expression forms still compute

  f.context.max_history_offset = 5;
  f.context.allowed_raw_vars = {};
  EXPECT_TRUE(std::isnan(at_row(f, direct, 4)));
  EXPECT_TRUE(std::isnan(at_row(f, nested, 4)));

  // misc_index 1 is not listed: the direct form wraps it (|1| mod 2 = 1 is not allowed),
  // the nested form finds no position.
  f.context.allowed_raw_vars = {0};
  f.context.num_raw_variables = 2;
  EXPECT_TRUE(std::isnan(at_row(f, history(op::SMA_VARIABLE, 2, 1), 4)));
  EXPECT_TRUE(std::isnan(at_row(f, history(op::DELAY, 0, 0, {history(op::SMA_VARIABLE, 2, 1)}), 4)));
  // misc_index 2 wraps to 0 directly; nested, 2 is neither listed nor below the modulus.
  EXPECT_EQ(at_row(f, history(op::SMA_VARIABLE, 2, 2), 4), 4.5);
  EXPECT_TRUE(std::isnan(at_row(f, history(op::DELAY, 0, 0, {history(op::SMA_VARIABLE, 2, 2)}), 4)));
}

TEST(History_operators, DirectAndNestedFormsReadDifferentColumns) {
  Row_fixture f({{0, 1, 2}, {10, 11, 12}, {20, 21, 22}, {30, 31, 32}}, 4);
  f.context.allowed_raw_vars = {3};
  f.context.num_raw_variables = 4;
  const Expression direct = history(op::DELAYED_VARIABLE, 0, 3);
  EXPECT_EQ(at_row(f, direct, 2), 32);  // column 3 = |3| mod 4
  EXPECT_EQ(at_row(f, history(op::DELAY, 0, 0, {direct}), 2), 2);  // column 0, 3's position
  // The expanded form names the position as its Input Variable.
  const Expression expanded = Expression::expand_variable_history_op(history(op::SMM_VARIABLE, 4, 3), f.context);
  EXPECT_EQ(expanded, history(op::SMM, 4, 3, {var(0)}));
  EXPECT_EQ(expanded.op.misc_index, 3);
  EXPECT_EQ(Expression::expand_variable_history_op(history(op::WMA_VARIABLE, 2, 1), f.context).args[0].op.x_index,
            -1);
  const Expression other = node(op::ADD, {var(0), num(1)});
  EXPECT_EQ(Expression::expand_variable_history_op(other, f.context), other);
}

// Every node operation computes the variable forms from the data view, whatever its row source.
TEST(History_operators, NodeOperationsComputeTheDirectForms) {
  Fixture_s f;
  f.row = 4;
  const Expression sma = history(op::SMA_VARIABLE, 3, 0);
  math::Value_stack<double> stack;
  const math::Stack_slots<double> slots(stack, 3);
  double out = 0;
  math::evaluate_node_row_double(sma, f.view, 0, &f.row, &f.source, f.context, slots, &out);
  EXPECT_EQ(out, 4);
  const math::Series_row series{&f.data.series[0], &f.row};
  out = 0;
  Expression::apply_op_row_double_columns(sma, f.view, 0, &f.row, &series, f.context, slots, &out);
  EXPECT_EQ(out, 4);
  const std::vector<double> values;
  out = 0;
  Expression::apply_op_row_double_folding(history(op::DELAYED_VARIABLE, 1, 0), f.view, 0, &f.row, &values,
                                          f.context, slots, &out);
  EXPECT_EQ(out, 4);
}

Expression negations(int count) {
  Expression e = var(0);
  for (int i = 0; i < count; ++i) {
    Expression parent{math::Op(op::NEGATE)};
    parent.args.push_back(std::move(e));
    e = std::move(parent);
  }
  return e;
}

TEST(Tree_row_evaluation, WalksStopAtTheNestingLimit) {
  Fixture_s f;
  // The leaf sits one level below the deepest negation.
  EXPECT_EQ(at_row(f, negations(math::max_nesting_depth - 1), 2), -3);
  EXPECT_TRUE(std::isnan(at_row(f, negations(math::max_nesting_depth), 2)));
  EXPECT_TRUE(std::isnan(at_row(f, negations(5 * math::max_nesting_depth), 2)));
  EXPECT_TRUE(std::isnan(at_row(f, history(op::DELAY, 0, 0, {negations(5 * math::max_nesting_depth)}), 2)));
  // The limit is per walk: the thread's count is back to zero afterwards.
  EXPECT_EQ(at_row(f, negations(math::max_nesting_depth - 1), 2), -3);
}

}  // namespace tree_eval_test
