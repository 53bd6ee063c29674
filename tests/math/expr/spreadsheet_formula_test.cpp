/*
 * Checks the translation of an expression into a spreadsheet formula for one row. The row number
 * and the column letters are passed in, and history operators turn into references to other rows.
 * An empty string means that no formula can be formed, and such a failure in an operand empties
 * the whole result. The tests compare exact text, including the brackets that keep a translated
 * quotient or sum intact inside a larger formula.
 */
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace plx_test;

const Expression x0 = var(0), x1 = var(1), x2 = var(2);

Expression delayed(std::int32_t raw, std::int32_t rows) {
  return var_history(op::DELAYED_VARIABLE, raw, rows);
}

TEST(SpreadsheetFormula, TranslatesEveryFormForOneRow) {
  const math::Context ctx = context_of({"x0", "x1", "x2"});
  const std::vector<std::string> columns = {"A", "B", "C"};
  // Rows count from 1: a delay of 3 at row 4 reads B1, while at row 3 it would need row 0 and
  // gives "". A moving average over 4 at row 10 covers rows 7 to 10. Weighted averages give the
  // newest row the largest weight, and for 3 rows the divisor is 3 + 2 + 1 = 6. Nested delays of 3
  // and 2 at row 10 reach row 5.
  const struct {
    Expression tree;
    std::int32_t row;
    const char* formula;
  } cases[] = {
      {add(x0, mul(c(2), x1)), 12, "=A12 + 2*B12"},
      {delayed(1, 3), 12, "=B9"},
      {delayed(1, 3), 3, ""},
      {delayed(1, 3), 4, "=B1"},
      {var(5), 12, ""},
      {var(-1), 12, ""},
      {unary(op::LOGISTIC, x0), 2, "=1 / (1 + EXP(-(A2)))"},
      {var_history(op::SMA_VARIABLE, 0, 4), 10, "=SUM(A7:A10)/4"},
      {var_history(op::SMM_VARIABLE, 0, 4), 10, "=MEDIAN(A7:A10)"},
      {var_history(op::MMA_VARIABLE, 0, 0), 10, "=SUM()"},
      {history(op::MMA, x0, -2), 10, "=SUM()"},
      {history(op::SMA, add(x0, x1), 3), 10, "=(A8 + B8 + A9 + B9 + A10 + B10)/3"},
      {history(op::SMM, add(x0, x1), 2), 5, "=MEDIAN(A4 + B4, A5 + B5)"},
      {var_history(op::WMA_VARIABLE, 1, 3), 5, "=(3*(B5) + 2*(B4) + 1*(B3))/6"},
      {var_history(op::MMA_VARIABLE, 0, 3), 5,
       "=SUM(0.9*(A5), 0.9*(1-0.9)*(A4), 0.9*(1-0.9)^2*(A3))"},
      {c(1e-05), 1, "=1e-5"},
      {c(std::numeric_limits<double>::quiet_NaN()), 1, "=(nan)"},
      {history(op::DELAY, delayed(0, 2), 3), 10, "=A5"},
      {history(op::DELAY, x0, -1), 10, "=A11"},
      // numbers, products and calls by the general rule
      {mul(x0, x0), 3, "=A3*A3"},
      {mul(c(2.5), unary(op::MEAN, x2)), 3, "=2.5*mean(C3)"},
      {node(op::NUM_POINTS), 3, "=N()"},
      {pow(x0, n(2)), 3, "=A3^2"},
      // windows that cannot be formed
      {history(op::SMA, x0, 0), 10, ""},
      {history(op::WMA, x0, 0), 10, ""},
      {history(op::SMM, x0, 11), 10, ""},
      {history(op::SMA, add(x0, x1), 2000000000), 10, ""},
      {var_history(op::WMA_VARIABLE, 0, 11), 10, ""},
      {history(op::MMA, x0, std::numeric_limits<std::int32_t>::max()), 10, ""},
      {node(op::DELAY), 10, ""},
      {node(op::LOGISTIC), 10, ""},
      {history(op::DELAY, x0, std::numeric_limits<std::int32_t>::min()), 10, ""},
      // translations that are sums or quotients keep their meaning as operands
      {div(c(2), var_history(op::SMA_VARIABLE, 0, 4)), 10, "=2/(SUM(A7:A10)/4)"},
      {mul(history(op::DELAY, add(x0, x1), 1), c(2)), 12, "=(A11 + B11)*2"},
      {div(c(2), history(op::DELAY, var_history(op::SMA_VARIABLE, 0, 4), 1)), 10,
       "=2/(SUM(A6:A9)/4)"},
      {sub(c(1), unary(op::LOGISTIC, x0)), 4, "=1 - (1 / (1 + EXP(-(A4))))"},
      {mul(history(op::DELAY, x1, 1), c(2)), 12, "=B11*2"},
      {mul(var_history(op::SMM_VARIABLE, 0, 2), c(2)), 12, "=MEDIAN(A11:A12)*2"},
      {history(op::DELAY, add(x0, x1), 1), 12, "=A11 + B11"},
      {unary(op::ABS, var_history(op::SMA_VARIABLE, 0, 2)), 12, "=abs(SUM(A11:A12)/2)"},
  };
  // The rows with huge or extreme lengths expect "" like any window that starts before row 1, so
  // the range has to be rejected without overflow and before terms are written out.
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.tree.print_spreadsheet_formula(ctx, tc.row, columns), tc.formula)
        << tc.tree.to_string(ctx, "%.15g") << " at row " << tc.row;
  }
}

TEST(SpreadsheetFormula, HistoryVariablesWrapByTheRawVariableCount) {
  math::Context ctx = context_of({"x0", "x1", "x2"});
  // The wrapped number picks the column, while the delay of 3 is subtracted from row 12 unwrapped.
  ctx.num_raw_variables = 3;
  // |-4| mod 3 = 1: column B.
  EXPECT_EQ(delayed(-4, 3).print_spreadsheet_formula(ctx, 12, {"A", "B", "C"}), "=B9");
}

TEST(SpreadsheetFormula, NestedShiftsAddUpAndFailuresReachTheRoot) {
  const math::Context ctx = context_of({"x0", "x1"});
  const std::vector<std::string> columns = {"A", "B"};
  // The delay of 2 inside a window of 3 reaches row 10 - 2 - 2 = 6.
  const Expression tree = history(op::SMA, history(op::DELAY, x1, 2), 3);
  EXPECT_EQ(tree.print_spreadsheet_formula(ctx, 10, columns), "=(B6 + B7 + B8)/3");
  // Row 5 is the first that works: the window covers rows 3 to 5, and the delay shifts it to rows
  // 1 to 3. One row earlier it would need row 0.
  EXPECT_EQ(tree.print_spreadsheet_formula(ctx, 5, columns), "=(B1 + B2 + B3)/3");
  EXPECT_EQ(tree.print_spreadsheet_formula(ctx, 4, columns), "");
  // A failure deep in one operand abandons the whole formula.
  EXPECT_EQ(add(x0, history(op::SMA, add(x0, var(7)), 2)).print_spreadsheet_formula(ctx, 10, columns), "");
}

}  // namespace
