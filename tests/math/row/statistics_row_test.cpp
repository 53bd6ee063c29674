/*
 * Evaluates statistics and expression queries at single rows and compares the search walker with
 * the interface walker. Most tests build a fixture, evaluate a node through entry_at for a chosen
 * family, and compare the value or the change in cache counters. The two families keep separate
 * statistics caches, and they differ on calls: the search side looks at the inlined body, the
 * interface side at the call as written. Some tests also run walk_row_float, which has to agree
 * with the search side after rounding to float. Counter checks depend on call order, since an
 * earlier evaluation turns a later one into a hit.
 */
#include "instance_support.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace statistics_row_test {

using namespace plx_test;
using math::Expression;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Expression unary(op::OP_ID id, Expression a) { return node(id, {std::move(a)}); }

// The row matters only to queries such as OCCURRENCES that look at the current value; a column
// statistic has the same result at whichever row it is asked.
struct Row_case {
  const char* what;
  Expression e;
  int row;
  double expected;
};

// Fixture T, x = [2, 1, 2, NaN, 2.00000001]: the same values in the search and interface
// walkers (each from its own statistics set).
TEST(Statistics_at_one_row, QueriesAndStatisticsOverFixtureT) {
  const Expression x = var(0);
  // An expected NaN accepts any NaN, as expect_value defines it. The iqr entry is the gap between
  // the second and fourth of the five sorted values, 2 and 2.00000001.
  const Row_case cases[] = {
      // Float rounding makes 2.00000001 equal 2; NaN matches no row; the current row counts.
      {"occurrences(x) row 0", unary(op::OCCURRENCES, x), 0, 3},
      {"occurrences(x) row 1", unary(op::OCCURRENCES, x), 1, 1},
      {"occurrences(x) row 2", unary(op::OCCURRENCES, x), 2, 3},
      {"occurrences(x) row 3", unary(op::OCCURRENCES, x), 3, 0},
      {"occurrences(x) row 4", unary(op::OCCURRENCES, x), 4, 3},
      {"occurrences(x + 1) row 1", unary(op::OCCURRENCES, node(op::ADD, {x, num(1)})), 1, 1},
      {"N", node(op::NUM_POINTS), 2, 5},
      {"mean(x) with a NaN row", unary(op::MEAN, x), 0, nan},
      {"std(x) with a NaN row", unary(op::STD, x), 0, nan},
      {"sum(x) with a NaN row", unary(op::SUM, x), 0, nan},
      // Sorted 1, 2, 2, 2.00000001, NaN: NaN sorts last.
      {"median(x)", unary(op::MEDIAN, x), 4, 2},
      {"iqr(x)", unary(op::IQR, x), 1, 2.00000001 - 2},
      {"iqm(x)", unary(op::IQM, x), 3, 2},
      {"mean(2)", unary(op::MEAN, num(2)), 3, 2},
      {"variables(x * x)", unary(op::NUM_VARIABLES, node(op::MULTIPLY, {x, x})), 0, 1},
      {"constants(x + 2 + 3)", unary(op::NUM_CONSTANTS, node(op::ADD, {x, num(2), num(3)})), 0, 2},
      {"contains(x + 1, x)", node(op::CONTAINS, {node(op::ADD, {x, num(1)}), x}), 0, 1},
      {"contains(x + 1, 2)", node(op::CONTAINS, {node(op::ADD, {x, num(1)}), num(2)}), 0, 0},
      {"contains_op(x + sin(2x), sin(y))",
       node(op::CONTAINS_OP, {node(op::ADD, {x, unary(op::SIN, node(op::MULTIPLY, {num(2), x}))}),
                              unary(op::SIN, var(1))}),
       0, 1},
      {"contains_op(x + cos(x), sin(y))",
       node(op::CONTAINS_OP, {node(op::ADD, {x, unary(op::COS, x)}), unary(op::SIN, var(1))}), 0, 0},
      // Fewer children than the operator reads.
      {"mean()", node(op::MEAN), 0, nan},
      {"occurrences()", node(op::OCCURRENCES), 0, nan},
      {"contains(x)", node(op::CONTAINS, {x}), 0, nan},
      {"variables()", node(op::NUM_VARIABLES), 0, nan},
  };
  for (const Family family : {Family::search, Family::interface}) {
    // A fresh fixture for each family, used for all of its cases.
    Fixture_t f;
    for (const Row_case& c : cases)
      expect_value(c.expected, entry_at(family, f, c.e, c.row), std::string(family_name(family)) + ": " + c.what);
  }
}

TEST(Statistics_at_one_row, NCountsOnlyRowsPastTheHistoryLimit) {
  Fixture_t f;
  f.context.max_history_offset = 3;
  // Five rows less a history limit of 3 leaves 2; a limit equal to the row count leaves none.
  EXPECT_EQ(entry_at(Family::search, f, node(op::NUM_POINTS), 4), 2);
  f.context.max_history_offset = 5;
  EXPECT_EQ(entry_at(Family::search, f, node(op::NUM_POINTS), 4), 0);
}

TEST(Statistics_at_one_row, MeanIsCachedPerDepthAndPerSet) {
  Fixture_t f({1, 2, 3, 4, 5, 6});
  const Expression mean = unary(op::MEAN, var(0));
  // Counts are taken relative to this point, so earlier use of the process-wide caches does not
  // matter.
  const Counts search(math::search_statistics_caches().mean);
  const Counts display(math::display_statistics_caches().mean);
  for (int row = 0; row < 6; ++row) EXPECT_EQ(entry_at(Family::search, f, mean, row), 3.5);
  // The key does not depend on the current row: row 0 computes the mean and rows 1 to 5 find it.
  EXPECT_EQ(search.misses(), 1);
  EXPECT_EQ(search.hits(), 5);
  // Under a delay of 3 the rows are read 3 back: another key, another miss.
  expect_value(nan, entry_at(Family::search, f, history(op::DELAY, 3, 0, {mean}), 5), "delayed mean");
  EXPECT_EQ(search.misses(), 2);
  // The interface walker asks its own set: computed once more there, not found in the search's.
  EXPECT_EQ(entry_at(Family::interface, f, mean, 2), 3.5);
  EXPECT_EQ(entry_at(Family::interface, f, mean, 3), 3.5);
  EXPECT_EQ(display.misses(), 1);
  EXPECT_EQ(display.hits(), 1);
  // The interface evaluations left the search set's counter where it was.
  EXPECT_EQ(search.misses(), 2);
}

TEST(Statistics_at_one_row, DensityWithoutArgumentsSharesTheEntriesOfAllVariablesWritten) {
  Fixture_t f({1, 2, 4, 8});
  const Counts density(math::search_statistics_caches().density);
  std::vector<double> implicit;
  for (int row = 0; row < 4; ++row) implicit.push_back(entry_at(Family::search, f, node(op::DENSITY), row));
  // Unlike the mean, a density belongs to its row, so four rows need four entries.
  EXPECT_EQ(density.misses(), 4);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(entry_at(Family::search, f, node(op::DENSITY, {var(0)}), row), implicit[row]) << row;
    EXPECT_TRUE(std::isfinite(implicit[row]));
  }
  // No new misses: naming the only variable explicitly finds the entries stored by the form
  // without arguments.
  EXPECT_EQ(density.misses(), 4);
  EXPECT_EQ(density.hits(), 4);
  // k = 2 nearest of 4 rows; without column statistics the scale is 1: 2 / (0 + 1), 2 / (0 + 1),
  // 2 / (0 + 2), 2 / (0 + 4).
  EXPECT_EQ(implicit, (std::vector<double>{2, 2, 1, 0.5}));
}

TEST(Statistics_at_one_row, DensityOfNoSpreadOrNoRowsIsInfinite) {
  // With identical values each distance is 0, so the quotient has a zero denominator.
  Fixture_t same({5, 5, 5});
  for (const Family family : {Family::search, Family::interface}) {
    EXPECT_EQ(entry_at(family, same, node(op::DENSITY, {var(0)}), 1), inf) << family_name(family);
  }
  Fixture_t none({1, 2});
  // A history limit equal to the row count leaves no row to measure against.
  none.context.max_history_offset = 2;
  EXPECT_EQ(entry_at(Family::search, none, node(op::DENSITY), 1), inf);
}

// A query over an argument holding a call answers for the resolved argument in the search
// walker (the body, here the constant 3) and for the argument as written in the interface one.
TEST(Statistics_at_one_row, QueriesOverACallSeeTheInlinedBodyOnlyOnTheSearchSide) {
  Fixture_t f;
  const std::vector<math::Bytecode> programs = constant_three_function(f);
  const Expression variables = unary(op::NUM_VARIABLES, call(0, {var(2)}));
  const Expression constants = unary(op::NUM_CONSTANTS, call(0, {var(2)}));
  // The argument var(2) appears in the call as written but not in the constant body, which is why
  // the two walkers disagree below.
  const Expression contains = node(op::CONTAINS, {call(0, {var(2)}), var(2)});
  EXPECT_EQ(entry_at(Family::search, f, variables, 0, &programs), 0);
  EXPECT_EQ(entry_at(Family::interface, f, variables, 0, &programs), 1);
  EXPECT_EQ(entry_at(Family::search, f, constants, 0, &programs), 1);
  EXPECT_EQ(entry_at(Family::interface, f, constants, 0, &programs), 0);
  EXPECT_EQ(entry_at(Family::search, f, contains, 0, &programs), 0);
  EXPECT_EQ(entry_at(Family::interface, f, contains, 0, &programs), 1);

  math::Value_stack<float> stack;
  f.row = 0;
  float out = -1;
  variables.walk_row_float(&f.view, 0, &f.row, &f.source, &f.context, &programs, 0, stack, &out);
  // The float walker sides with the search walker: the inlined body holds no variable.
  EXPECT_EQ(out, 0.0f);
}

TEST(Statistics_at_one_row, ComplexityOfTheArgumentRoundedOnceInFloat) {
  Fixture_t f;
  const std::vector<math::Bytecode> programs = constant_three_function(f);
  // Starting from zero gives the call operator itself no weight, which the last check of this test
  // relies on.
  f.context.op_complexities.assign(math::op::num_ops, 0.0);
  f.context.op_complexities[op::ADD] = 2;
  f.context.op_complexities[op::INPUT_VARIABLE] = 3;
  f.context.op_complexities[op::CONSTANT] = 0.1;
  const Expression sum = unary(op::COMPLEXITY, node(op::ADD, {var(0), num(1)}));
  // ADD 2, the variable 3 and the constant 0.1 add up to 5.1.
  EXPECT_EQ(entry_at(Family::search, f, sum, 0), 5.1);
  math::Value_stack<float> stack;
  f.row = 0;
  float out = -1;
  sum.walk_row_float(&f.view, 0, &f.row, &f.source, &f.context, nullptr, 0, stack, &out);
  // The sum is formed in double and converted once; adding in float could round at each step and
  // end elsewhere.
  EXPECT_EQ(out, static_cast<float>(5.1));
  // The search side measures the inlined body (the constant 3), the interface the call as written.
  const Expression of_call = unary(op::COMPLEXITY, call(0, {var(2)}));
  EXPECT_EQ(entry_at(Family::search, f, of_call, 0, &programs), 0.1);
  // The call weighs 0 and its argument, a variable, weighs 3; the body's constant is not counted.
  EXPECT_EQ(entry_at(Family::interface, f, of_call, 0, &programs), 3);
}

TEST(Statistics_at_one_row, FloatWalkerCountsOccurrencesInFloat) {
  Fixture_t f;
  const Expression occurrences = unary(op::OCCURRENCES, var(0));
  // The NaN in row 3 matches nothing, not even itself, while the three rows holding 2 as a float
  // each count all three.
  const float expected[] = {3, 1, 3, 0, 3};
  const Counts counts(math::search_statistics_caches().occurrences);
  for (int row = 0; row < 5; ++row) {
    math::Value_stack<float> stack;
    f.row = row;
    // A count cannot be negative, so -1 marks a result that was not written.
    float out = -1;
    occurrences.walk_row_float(&f.view, 0, &f.row, &f.source, &f.context, nullptr, 0, stack, &out);
    EXPECT_EQ(out, expected[row]) << row;
  }
  // Rows 0, 2 and 4 hold the same float: one pass over the view each for 2, 1 and NaN.
  EXPECT_EQ(counts.misses(), 3);
  EXPECT_EQ(counts.hits(), 2);
}

}  // namespace statistics_row_test
