/*
 * Checks column evaluation where a value depends on other rows: delays, moving windows, history
 * forms on a variable, and statistics over a series. The typed tests run each case in double and
 * in float against hand-computed columns, and also cover calls and structural queries below a lag.
 * Later tests look at the statistics caches shared by both precisions and at the instances that
 * take current values from a column table. The last test compares columns with the row walker, row
 * by row. Tests change the context and programs of their fixture before evaluating, and the
 * evaluation uses whatever is set at that moment.
 */
#include "call_test_support.hpp"
#include "math/row/row_source.hpp"
#include "math/series/statistics_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lagged_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

// A positive `k` looks back and a negative one ahead: over x0 = 1..5, k = 2 gives NaN, NaN, 1, 2,
// 3 and k = -1 gives 2, 3, 4, 5, NaN.
Expression delay(Expression e, std::int32_t k) { return history(op::DELAY, k, 0, {std::move(e)}); }
Expression window(op::OP_ID id, Expression e, std::int32_t n) { return history(id, n, 0, {std::move(e)}); }

// A stored column near `expected`: exact in double, within float rounding in float.
template <class T>
::testing::AssertionResult near_column(const Vec<T>& v, const std::vector<double>& expected) {
  if (std::is_same_v<T, double>) return is_column(v, expected);
  // A broadcast or a wrong length goes to `is_column` for the verdict, so the loop below can index
  // both vectors safely up to `expected.size()`.
  if (v.count != 0 || v.data.size() != expected.size()) return is_column(v, expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double got = v.data[i];
    // The tolerance is relative: an expected 2 allows a deviation of 2e-6, an expected 0 allows
    // none.
    if (std::isnan(expected[i]) ? !std::isnan(got) : std::fabs(got - expected[i]) > 1e-6 * std::fabs(expected[i]))
      return ::testing::AssertionFailure() << "element " << i << " is " << got << ", expected " << expected[i];
  }
  return ::testing::AssertionSuccess();
}

template <class T>
class Lagged_test : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so changes to the context or programs do
  // not reach the next one. Column x0 is 1 to 5 and x1 is 10, 20, NaN, 40, 50.
  Column_fixture f{f1_columns()};
};

using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Lagged_test, Precisions);

TYPED_TEST(Lagged_test, DelaysAndWindowsOverAnExpression) {
  using T = TypeParam;
  // The base class depends on the type parameter, so `f` is found only through `this->`.
  const Column_fixture& f = this->f;
  const struct {
    // A window that starts before row 0 gives NaN, and its sign does not matter, as sizes 3 and -3
    // show. WMA weights the newest row most: at row 1 it is (1 * 1 + 2 * 2) / 3 = 1.667. The MMA
    // weights sum to 0.999, so its values rise by 0.999 when x0 rises by 1.
    Expression tree;
    std::vector<double> expected;
  } cases[] = {
      {delay(var(0), 2), {nan, nan, 1, 2, 3}},
      {delay(var(0), -1), {2, 3, 4, 5, nan}},
      {delay(var(0), 0), {1, 2, 3, 4, 5}},
      {window(op::SMA, var(0), 3), {nan, nan, 2, 3, 4}},
      {window(op::SMA, var(0), -3), {nan, nan, 2, 3, 4}},
      {window(op::WMA, var(0), 2), {nan, 1.6666666666666667, 2.6666666666666665, 3.6666666666666665, 4.666666666666667}},
      {window(op::MMA, var(0), 2),
       {nan, 1.9673772233983162, 2.9663772233983163, 3.9653772233983164, 4.9643772233983166}},
      {window(op::SMM, var(0), 2), {nan, 1.5, 2.5, 3.5, 4.5}},
      // A NaN in a window makes the row NaN; the lag of a leaf is the sum along its path.
      {window(op::SMA, var(1), 2), {nan, 15, nan, nan, 45}},
      {delay(window(op::SMA, var(0), 2), 1), {nan, nan, 1.5, 2.5, 3.5}},
  };
  for (const auto& c : cases) EXPECT_TRUE(near_column(f.eval<T>(c.tree, r5), c.expected)) << c.tree.dump_text();

  // Windows over a row-independent child stay broadcasts, except the median.
  for (std::int32_t n : {1, -1}) {
    // With a window of one row, the constant 1 becomes the MMA weight itself, 0.999, for either
    // sign. The broadcast's `count` is the number of rows asked for.
    const Vec<T> v = f.eval<T>(window(op::MMA, num(1), n), r5);
    EXPECT_EQ(v.count, 5);
    EXPECT_EQ(v.value, static_cast<T>(0.999));
  }
  for (op::OP_ID id : {op::SMA, op::WMA}) {
    const Vec<T> v = f.eval<T>(window(id, num(7), 3), r5);
    EXPECT_EQ(v.count, 5);
    EXPECT_EQ(v.value, T(7));
  }
  // `is_column` expects stored elements here, one 7 for each row, even though the child is
  // constant.
  EXPECT_TRUE(is_column(f.eval<T>(window(op::SMM, num(7), 3), r5), {7, 7, 7, 7, 7}));
  // A window of 0 is NaN over every row (0 / 0 for the two averages, with the hardware's bits).
  for (op::OP_ID id : {op::SMA, op::WMA}) {
    const Vec<T> v = f.eval<T>(window(id, var(0), 0), r5);
    EXPECT_EQ(v.count, 5);
    EXPECT_TRUE(std::isnan(v.value));
  }
  for (op::OP_ID id : {op::MMA, op::SMM}) EXPECT_TRUE(is_nan_broadcast(f.eval<T>(window(id, var(0), 0), r5), 5));

  Column_fixture g({{5, 1, 3}});
  // Only row 2 is requested, yet the window reads rows 0 to 2, which are not in the list. The
  // median of 5, 1, 3 is 3, whereas the element in the middle position is 1.
  const std::vector<std::int32_t> rows = {2};
  EXPECT_TRUE(is_column(g.eval<T>(window(op::SMM, var(0), 3), rows), {3}));
}

TYPED_TEST(Lagged_test, LagsOutsideInt32ReadNoRow) {
  using T = TypeParam;
  const Column_fixture& f = this->f;
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // The lags add up to 2147483648, one more than int32 holds, and the result is a NaN broadcast.
  // The next line does the same below the minimum.
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(delay(var(0), max), 1), r5), 5));
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(delay(var(0), min), -1), r5), 5));
  // This lag still fits int32, so the result is a stored column. Row 0 would read row 2147483648,
  // which int32 cannot hold, so the row arithmetic must not wrap back into the series.
  EXPECT_TRUE(is_column(f.eval<T>(delay(var(0), min), r5), {nan, nan, nan, nan, nan}));
  // The range applies to the sum of the lags along the path: max and -max cancel to 0, and each
  // row reads itself.
  EXPECT_TRUE(is_column(f.eval<T>(delay(delay(var(0), max), -max), r5), {1, 2, 3, 4, 5}));
}

TYPED_TEST(Lagged_test, HistoryFormsOnAVariableAreCheckedThenReadAsTheirInputVariable) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  // Below a deep operator: raw variable 1 is input position 1, windows and delays as stored.
  EXPECT_TRUE(is_column(f.eval<T>(delay(history(op::SMA_VARIABLE, 2, 1), 0), r5), {nan, 15, nan, nan, 45}));
  // The variable's own delay of 1 and the outer 1 add up to 2.
  EXPECT_TRUE(is_column(f.eval<T>(delay(history(op::DELAYED_VARIABLE, 1, 0), 1), r5), {nan, nan, 1, 2, 3}));
  // A delay of -11 looks eleven rows ahead, to rows 11 to 15 of a series with five.
  EXPECT_TRUE(is_column(f.eval<T>(delay(history(op::DELAYED_VARIABLE, -11, 0), 0), r5), {nan, nan, nan, nan, nan}));
  EXPECT_TRUE(near_column(f.eval<T>(delay(history(op::WMA_VARIABLE, 2, 0), 0), r5),
                          {nan, 1.6666666666666667, 2.6666666666666665, 3.6666666666666665, 4.666666666666667}));
  // Rejected: a variable outside allowed_raw_vars, or no history in the context.
  for (const op::OP_ID id :
       {op::DELAYED_VARIABLE, op::SMA_VARIABLE, op::WMA_VARIABLE, op::MMA_VARIABLE, op::SMM_VARIABLE}) {
    // The context is rebuilt for each operator because the second half of the loop body replaces
    // it.
    f.context = history_context();
    f.context.allowed_raw_vars = {0};
    // The form names raw variable 1 while only 0 is allowed.
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(history(id, 1, 1), 0), r5), 5)) << id;
    f.context = history_context(0);
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(history(id, 1, 0), 0), r5), 5)) << id;
  }
}

TYPED_TEST(Lagged_test, OrdinaryOperatorsUnderALag) {
  using T = TypeParam;
  const Column_fixture& f = this->f;
  // The sum is 2 * x0 + 1 = 3, 5, 7, 9, 11, then moved down by one row.
  EXPECT_TRUE(is_column(f.eval<T>(delay(node(op::ADD, {var(0), num(1), var(0)}), 1), r5), {nan, 3, 5, 7, 9}));
  // A missing operand, a custom operator, a derivative and an IF with four operands each make the
  // whole column NaN, as a broadcast and not as stored elements.
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(node(op::SIN), 1), r5), 5));
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(node(op::CUSTOM2, {var(0), var(1)}), 1), r5), 5));
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(node(op::DERIVATIVE, {var(0)}), r5), 5));
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(node(op::IF, {num(1), num(2), num(3), num(4)}), 0), r5), 5));
  math::Op unknown(op::CONSTANT);
  unknown.id = static_cast<op::OP_ID>(83);
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(Expression(unknown, {var(0)}), 0), r5), 5));
  // A constant is the same in every row, so the delay does not turn the first three rows into NaN
  // and the broadcast survives.
  const Vec<T> c = f.eval<T>(delay(num(2.5), 3), r5);
  EXPECT_EQ(c.count, 5);
  EXPECT_EQ(c.value, T(2.5));
}

TYPED_TEST(Lagged_test, CallsUnderALagAreInlinedUnderTheFunctionsContext) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.context = with_functions(history_context(), 1);
  // The operands 0 and 1 of the last instruction refer to the results of the first two, so the
  // function returns 2 * argument 0.
  f.programs = {program({argument_ins(0), real_ins(2), ins(op::MULTIPLY, 0, 1)})};
  EXPECT_TRUE(is_column(f.eval<T>(delay(call(0, {var(0)}), 1), r5), {nan, 2, 4, 6, 8}));
  // The function index must name a program, a function context and one of num_functions.
  f.context.num_functions = 0;
  // The program and its function context are still present; the lower `num_functions` alone
  // rejects index 0.
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(call(0, {var(0)}), 1), r5), 5));
  // Now the count admits index 0 but the new context has no function context. The call is NaN both
  // on its own and below a lag.
  f.context = history_context();
  f.context.num_functions = 1;
  const Expression plain = call(0, {var(0)});
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(plain, r5), 5));
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(delay(plain, 0), r5), 5));
}

TYPED_TEST(Lagged_test, QueriesAreConstantColumns) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.context = with_functions(history_context(0), 1);
  f.context.num_inputs = 2;
  // The function is argument 0 plus 1 and ignores a second argument. That is why a call with x0
  // and x1 counts one variable and does not contain x1.
  f.programs = {program({argument_ins(0), real_ins(1), ins(op::ADD, 0, 1)})};
  const struct {
    Expression tree;
    double value;
  } cases[] = {
      {node(op::NUM_VARIABLES, {node(op::ADD, {var(0), var(1)})}), 2},
      {node(op::NUM_CONSTANTS, {node(op::ADD, {var(0), num(2), num(3)})}), 2},
      {node(op::CONTAINS_OP, {node(op::SIN, {var(0)}), node(op::SIN, {num(1)})}), 1},
      {node(op::CONTAINS_OP, {var(0), node(op::SIN, {num(1)})}), 0},
      // The call is answered on its inlined body, which reads input 0 only.
      {node(op::NUM_VARIABLES, {call(0, {var(0), var(1)})}), 1},
      {node(op::CONTAINS, {call(0, {var(0), var(1)}), var(1)}), 0},
      {node(op::CONTAINS, {call(0, {var(1)}), var(1)}), 1},
  };
  for (const auto& c : cases) {
    // Queries look at the structure of their operands, not at row values, so one broadcast covers
    // all five rows. CONTAINS_OP compares the operator only: sin(x0) contains the operator of
    // sin(1).
    const Vec<T> v = f.eval<T>(c.tree, r5);
    EXPECT_EQ(v.count, 5) << c.tree.dump_text();
    EXPECT_EQ(v.value, static_cast<T>(c.value)) << c.tree.dump_text();
  }
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(node(op::CONTAINS, {var(0)}), r5), 5));
  const Expression sum = node(op::ADD, {var(0), node(op::SIN, {var(1)})});
  // The expected number comes from `complexity` under the same context and view, so the test ties
  // the two together without fixing the number itself.
  EXPECT_EQ(f.eval<T>(node(op::COMPLEXITY, {sum}), r5).value, static_cast<T>(sum.complexity(f.context, f.view)));
}

TYPED_TEST(Lagged_test, StatisticsOverTheUsableRowsWhateverTheRowList) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.context = history_context(0);
  const Expression mean = node(op::MEAN, {var(0)});
  // The mean of x0 over the series is 3 for each list. Averaging only the listed rows would give 5
  // for {4} and 1 for {0, 0}.
  const std::vector<std::vector<std::int32_t>> lists = {r5, {4}, {0, 0}};
  for (const auto& rows : lists) {
    const Vec<T> v = f.eval<T>(mean, rows);
    EXPECT_EQ(v.count, static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(v.value, T(3));
  }
  // A new lag is a new entry.
  math::Statistics_cache& cache = math::search_statistics_caches().mean;
  // Read after the loop, which has already cached the mean without a lag, so the one new miss
  // belongs to lag 1.
  const std::int64_t misses = cache.misses();
  f.eval<T>(delay(mean, 1), r5);
  EXPECT_EQ(cache.misses(), misses + 1);
  // Every statistic and window gives a column of the row list's length, empty for no rows.
  const std::vector<std::int32_t> none;
  std::vector<Expression> trees;
  // Relies on the ids from NUM_VARIABLES to DENSITY being consecutive. Each node gets two operands
  // whatever its arity, since an empty row list must give an empty column even for a malformed
  // node.
  for (std::int32_t id = op::NUM_VARIABLES; id <= op::DENSITY; ++id)
    trees.push_back(node(static_cast<op::OP_ID>(id), {var(0), var(0)}));
  for (op::OP_ID id : {op::SMA, op::WMA, op::MMA, op::SMM}) trees.push_back(window(id, var(0), 3));
  trees.push_back(delay(num(1), 2));
  for (const Expression& e : trees) {
    const Vec<T> v = f.eval<T>(e, none);
    EXPECT_EQ(v.count, 0) << e.dump_text();
    EXPECT_TRUE(v.data.empty()) << e.dump_text();
  }
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(node(op::MEAN), r5), 5));
}

TYPED_TEST(Lagged_test, NumberOfPointsAndOccurrences) {
  using T = TypeParam;
  math::Data_set data;
  data.series.push_back(series_of({std::vector<double>(10, 1.0)}));
  data.series.push_back(series_of({std::vector<double>(3, 1.0)}));
  math::Data_set_view view;
  view.data_set = &data;
  view.series = {0, 1};
  view.rows = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2}};
  view.variables = {0};
  view.value_mode = math::Data_set_view::raw_mode;
  // NUM_POINTS must return the 5 given here, not the 10 rows of series 0 or the 13 rows of the
  // view.
  math::Context context = history_context(5);
  const math::View_rows source{&view, 0, &r5};
  math::Value_stack<Vec<T>> stack;
  Vec<T> n;
  // The entries take `Vec` pointers of one precision, so the branch for the other type must be
  // discarded at compile time; a plain `if` would not compile.
  if constexpr (std::is_same_v<T, double>) {
    Expression::evaluate_column_double_set(node(op::NUM_POINTS), &view, 0, &r5, &source, &context, {}, &stack, &n);
  } else {
    Expression::evaluate_column_float_set(node(op::NUM_POINTS), &view, 0, &r5, &source, &context, {}, &stack, &n);
  }
  EXPECT_EQ(n.count, 5);
  EXPECT_EQ(n.value, T(5));

  Column_fixture f({{1, 1, 2, 1, 3}});
  f.context = history_context(0);
  // The value 1 stands in rows 0, 1 and 3, so each of these rows reports 3; the values 2 and 3
  // occur once.
  EXPECT_TRUE(is_column(f.eval<T>(node(op::OCCURRENCES, {var(0)}), r5), {3, 3, 1, 3, 1}));
  // A broadcast argument counts as that many equal values (the constant equals itself in
  // every usable row).
  EXPECT_TRUE(is_column(f.eval<T>(node(op::OCCURRENCES, {num(1)}), {0, 1}), {5, 5}));
}

TEST(Lagged_caches, MeanIsSharedBetweenPrecisions) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  const Expression mean = node(op::MEAN, {node(op::ADD, {var(0), num(0.125)})});
  math::Statistics_cache& cache = math::search_statistics_caches().mean;
  const Vec<double> d = f.eval<double>(mean, r5);
  // The counters are read between the two evaluations. The double run has filled the entry, so the
  // float run must add one hit and no miss.
  const std::int64_t hits = cache.hits();
  const std::int64_t misses = cache.misses();
  const Vec<float> s = f.eval<float>(mean, r5);
  EXPECT_EQ(cache.hits(), hits + 1);
  EXPECT_EQ(cache.misses(), misses);
  EXPECT_EQ(s.value, static_cast<float>(d.value));
  // The mean is 3 + 0.125, which float holds exactly, so sharing the double entry costs no
  // rounding here.
  EXPECT_EQ(s.value, 3.125f);
}

TEST(Lagged_caches, DensityComputedInFloatIsReturnedToDouble) {
  Column_fixture f({{0.1, 0.7, 1.3, 2.9, 3.3, 5.05}, {1, 2, 2, 3, 5, 8}});
  f.context = history_context(0);
  const Expression density = node(op::DENSITY, {var(0), var(1)});
  const std::vector<std::int32_t> rows = {0, 2, 3, 5};
  // The float evaluation must come first, because it fills the cache entry that the double
  // evaluation then returns.
  const Vec<float> s = f.eval<float>(density, rows);
  const Vec<double> d = f.eval<double>(density, rows);
  ASSERT_EQ(s.count, 0);
  ASSERT_EQ(d.count, 0);
  ASSERT_EQ(s.data.size(), rows.size());
  ASSERT_EQ(d.data.size(), rows.size());
  // Exact equality with the widened float shows that the density was not computed again in double.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(d.data[i], static_cast<double>(s.data[i])) << i;
}

TEST(Lagged_columns, TheColumnTableInstancesReadHistoryThroughTheView) {
  Column_fixture f(f1_columns());
  // The table differs from the view on purpose, so each result shows its sources: 201 at row 1 is
  // the delayed 1 from the view plus the current 200 from the table.
  const math::Data_series series = series_of({{100, 200, 300, 400, 500}});
  const math::Column_rows source{&series, &r5};
  const Expression tree = node(op::ADD, {delay(var(0), 1), var(0)});
  math::Value_stack<Vec<double>> stack;
  Vec<double> d;
  Expression::evaluate_column_double_columns(tree, &f.view, 0, &r5, &source, &f.context, f.programs, &stack, &d);
  EXPECT_TRUE(is_column(d, {nan, 201, 302, 403, 504}));
  math::Value_stack<Vec<float>> float_stack;
  Vec<float> s;
  Expression::evaluate_column_float_columns(tree, &f.view, 0, &r5, &source, &f.context, f.programs, &float_stack, &s);
  EXPECT_TRUE(is_column(s, {nan, 201, 302, 403, 504}));
}

// The lagged walker against the row walker, row by row, over rows out of order, repeated and
// outside the series.
TEST(Lagged_parity, EqualsTheRowWalkerBitForBit) {
  // Each column has a NaN at a different row, and x0 repeats the value 3, which matters for
  // OCCURRENCES.
  std::vector<std::vector<double>> columns = {{0.5, 2, -1, 3, 3, 7.25, nan, 4, 0, -2.5, 6, 1},
                                              {1, nan, 2, 2, 5, -3, 8, 0.25, 9, 9, -1, 4}};
  Column_fixture f(columns);
  f.context = with_functions(history_context(2), 1, 2);
  // The function subtracts argument 1 from argument 0, so swapped arguments would change the
  // result.
  f.programs = {program({argument_ins(0), argument_ins(1), ins(op::SUBTRACT, 0, 1)})};
  const Expression x0 = var(0);
  const Expression x1 = var(1);
  const std::vector<Expression> trees = {
      delay(x0, 2),
      delay(x1, -1),
      window(op::SMA, node(op::ADD, {x0, x1}), 3),
      window(op::WMA, node(op::SIN, {x0}), 2),
      window(op::MMA, x1, 3),
      window(op::SMM, x1, 3),
      window(op::SMM, x0, 4),
      delay(window(op::SMA, delay(x0, 1), 2), -1),
      node(op::MEAN, {x1}),
      node(op::STD, {node(op::MULTIPLY, {x0, num(2)})}),
      node(op::MEDIAN, {x0}),
      node(op::IQR, {x0}),
      node(op::IQM, {x1}),
      node(op::SUM, {x0}),
      delay(node(op::MEAN, {x0}), 1),
      node(op::NUM_POINTS),
      node(op::OCCURRENCES, {node(op::FLOOR, {x0})}),
      node(op::DENSITY, {x0, x1}),
      delay(history(op::SMA_VARIABLE, 2, 1), 0),
      delay(history(op::DELAYED_VARIABLE, 1, 0), 1),
      delay(call(0, {x0, delay(x1, 1)}), 1),
      window(op::SMA, call(0, {x1, x0}), 2),
  };
  // The series has rows 0 to 11, so -1 and 12 lie just outside on either side, and row 5 is listed
  // twice.
  const std::vector<std::int32_t> rows = {11, 3, 0, 5, 5, -1, 12, 7, 2};
  math::Value_stack<Vec<double>> stack;
  math::Value_stack<double> row_stack;
  for (const Expression& tree : trees) {
    const Vec<double> column = f.eval<double>(tree, rows, stack);
    // The stack serves all trees in turn, so each evaluation must give back what it took.
    ASSERT_EQ(stack.top, 0u);
    ASSERT_EQ(column.row_count(), rows.size()) << tree.dump_text();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      int row = rows[i];
      const math::View_row source{&f.view, 0, &row};
      double expected = 0;
      tree.evaluate_row_double_set(&f.view, 0, &row, &source, &f.context, &f.programs, row_stack, &expected);
      const double got = at_row(column, i);
      // For a NaN only its presence is compared, not its bits.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << tree.dump_text() << " row " << row << ": " << got;
      } else {
        EXPECT_EQ(bits(got), bits(expected)) << tree.dump_text() << " row " << row << ": " << got << " vs " << expected;
      }
    }
  }
}

}  // namespace lagged_test
