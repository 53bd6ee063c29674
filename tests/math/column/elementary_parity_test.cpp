// Every evaluator gives a formula with elementary functions the same value: the column entry
// in double and float (over a long run in blocks and over a scattered list), the row walker in
// double, the single-precision row walker, the constant-folding instance and the display
// evaluation.

#include "column_test_support.hpp"
#include "math/row/row_source.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace elementary_parity_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

// Grows a tree from elementary functions and arithmetic only, so no evaluator needs history,
// functions or statistics. The depth limit ends the recursion, and one draw in five ends it early.
Expression random_tree(hv::Random_state& g, int depth) {
  static const op::OP_ID unary[] = {op::SIN,  op::COS,  op::TAN,  op::ASIN, op::ACOS,     op::ATAN, op::SINH,
                                    op::COSH, op::TANH, op::EXP,  op::LOG,  op::LOGISTIC, op::GAUSS};
  static const op::OP_ID binary[] = {op::ADD, op::SUBTRACT, op::MULTIPLY, op::DIVIDE, op::POW};
  if (depth == 0 || hv::random_int(g, 0, 4) == 0) {
    // Constants run from -3 to 3 in steps of 0.375, which float and double both hold exactly.
    if (hv::random_int(g, 0, 5) == 0) return num(hv::random_int(g, -8, 8) * 0.375);
    return var(hv::random_int(g, 0, 2));
  }
  if (hv::random_coin(g)) {
    const op::OP_ID id = unary[hv::random_int(g, 0, static_cast<int>(std::size(unary)) - 1)];
    return Expression(math::Op(id), {random_tree(g, depth - 1)});
  }
  const op::OP_ID id = binary[hv::random_int(g, 0, static_cast<int>(std::size(binary)) - 1)];
  // Separate statements fix which child draws from the generator first.
  Expression a = random_tree(g, depth - 1);
  Expression b = random_tree(g, depth - 1);
  return Expression(math::Op(id), {std::move(a), std::move(b)});
}

// The same number, or both NaN: the NaN of two NaN operands of an arithmetic operation is
// the processor's choice of operand.
template <class T>
::testing::AssertionResult same(T got, T expected) {
  // Numbers must agree in every bit, so 0.0 and -0.0 differ, while one NaN matches another.
  if (std::isnan(expected) ? std::isnan(got) : bits(got) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " vs " << expected;
}

TEST(Elementary_parity, EveryEvaluatorGivesTheSameBits) {
  hv::Random_state g(42);
  constexpr int length = 5000;  // two column blocks or more in either precision
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < length; ++r) {
    for (int v = 0; v < 3; ++v) {
      const int pick = hv::random_int(g, 0, 19);
      // Exact 0 and 1 are mixed in as edge values. The rest spreads with the column: -1.2 to 1.8
      // for column 0, -3.6 to 5.4 for column 2, so logarithms and inverse sines meet arguments
      // inside and outside their domain.
      columns[v].push_back(pick == 0 ? 0.0 : pick == 1 ? 1.0 : (hv::random_uniform01(g) - 0.4) * (v + 1) * 3);
    }
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> all(length);
  for (int r = 0; r < length; ++r) all[r] = r;
  std::vector<std::int32_t> scattered;
  // Descends from 4999 in steps of 29 to row 11, which gives 173 rows with no two adjacent.
  for (int r = length - 1; r >= 0; r -= 29) scattered.push_back(r);
  math::Value_stack<Vec<double>> stack;
  math::Value_stack<Vec<float>> float_stack;
  math::Value_stack<double> row_stack;
  math::Value_stack<float> float_row_stack;
  for (const auto* rows : {&all, &scattered}) {
    // The long run costs 5000 rows per column evaluation, so it gets fewer trees.
    const int trees = rows == &all ? 12 : 150;
    for (int t = 0; t < trees; ++t) {
      const Expression tree = random_tree(g, 5);
      const Vec<double> column = f.eval<double>(tree, *rows, stack);
      const Vec<float> float_column = f.eval<float>(tree, *rows, float_stack);
      const math::View_rows source{&f.view, 0, rows};
      Vec<double> display;
      tree.evaluate_column_double_view(&f.view, 0, rows, &source, &f.context, &stack, &display);
      ASSERT_EQ(column.row_count(), rows->size());
      // Over the long run only each seventh row is compared, 715 per tree; the scattered list is
      // checked in full.
      for (std::size_t i = 0; i < rows->size(); i += (rows == &all ? 7 : 1)) {
        int row = (*rows)[i];
        const math::View_row at{&f.view, 0, &row};
        double expected = 0;
        tree.evaluate_row_double_set(&f.view, 0, &row, &at, &f.context, &f.programs, row_stack, &expected);
        const std::vector<double> values = {columns[0][row], columns[1][row], columns[2][row]};
        double folded = 0;
        // This instance gets neither a view nor programs; its variables come from `values`, which
        // must therefore hold the same row of each column.
        tree.evaluate_row_double_folding(nullptr, 0, &row, &values, &f.context, nullptr, row_stack, &folded);
        float expected_float = 0;
        // The float column is held against this walker, not against a rounded double result, since
        // rounding at each step can give another number.
        tree.walk_row_float(&f.view, 0, &row, &at, &f.context, &f.programs, 0, float_row_stack, &expected_float);
        // Reads element `i` from either form of result, as a constant tree yields a broadcast
        // without `data`.
        const auto at_row = [&](const auto& v) { return v.count != 0 ? v.value : v.data[i]; };
        ASSERT_TRUE(same(at_row(column), expected)) << tree.dump_text() << " row " << row;
        ASSERT_TRUE(same(at_row(display), expected)) << tree.dump_text() << " row " << row << " (display)";
        ASSERT_TRUE(same(folded, expected)) << tree.dump_text() << " row " << row << " (folding)";
        ASSERT_TRUE(same(at_row(float_column), expected_float)) << tree.dump_text() << " row " << row << " (float)";
      }
    }
  }
}

}  // namespace elementary_parity_test
