// The history operators reached through the whole-column evaluators give exactly the columns
// of the direct kernel calls, in every source and precision.

#include "history_test_support.hpp"
#include "math/column/column_rows.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/history_window.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using plx_test::History_fixture;
using plx_test::nan_d;

// One operator id with the kernel of each precision that its result is checked against.
struct Direct {
  math::op::OP_ID id;
  math::History_kernel<double>* as_double;
  math::History_kernel<float>* as_float;
};

// Both operands are fields of the op itself, so the node has no children. The window or delay
// comes first here and the column second, the reverse of the kernels' argument order.
math::Expression history_node(math::op::OP_ID id, std::int32_t integer, std::int32_t misc_index) {
  math::Op op(id);
  op.integer = integer;
  op.misc_index = misc_index;
  return math::Expression(op);
}

// The form has to agree as well as the values. A nonzero count marks a broadcast, where only value
// is meaningful; a zero count means stored rows, which are compared one by one, or an empty
// column.
template <class T>
void expect_same_column(const math::Vec<T>& a, const math::Vec<T>& b) {
  ASSERT_EQ(a.count, b.count);
  if (a.count != 0) {
    EXPECT_TRUE(plx_test::same_bits(a.value, b.value));
    return;
  }
  plx_test::expect_rows(a, plx_test::rows_of(b));
}

// T picks the precision and columns picks the row source: the series itself, or the view together
// with a series number. Both read series 0, so the same kernel call is the reference for either.
template <class T>
void evaluate(const math::Expression& e, const History_fixture& f, const math::Index<T>& rows, bool columns,
              math::Vec<T>& out) {
  const std::vector<math::Bytecode> programs;
  math::Value_stack<math::Vec<T>> stack;
  if (columns) {
    const math::Column_rows source{&f.data->series[0], &rows};
    if constexpr (std::is_same_v<T, double>) {
      math::Expression::evaluate_column_double_columns(e, &f.view, 0, &rows, &source, &f.context, programs, &stack,
                                                       &out);
    } else {
      math::Expression::evaluate_column_float_columns(e, &f.view, 0, &rows, &source, &f.context, programs, &stack,
                                                      &out);
    }
  } else {
    const math::View_rows source{&f.view, 0, &rows};
    if constexpr (std::is_same_v<T, double>) {
      math::Expression::evaluate_column_double_set(e, &f.view, 0, &rows, &source, &f.context, programs, &stack, &out);
    } else {
      math::Expression::evaluate_column_float_set(e, &f.view, 0, &rows, &source, &f.context, programs, &stack, &out);
    }
  }
}

TEST(HistoryColumnEvaluation, TheEvaluatorsGiveTheDirectKernelColumns) {
  const std::vector<Direct> kernels = {
      {math::op::DELAYED_VARIABLE, math::delayed_variable_column<double>, math::delayed_variable_column<float>},
      {math::op::SMA_VARIABLE, math::kernel_sma_double_set, math::kernel_sma_float_set},
      {math::op::WMA_VARIABLE, math::kernel_wma_double_set, math::kernel_wma_float_set},
      {math::op::MMA_VARIABLE, math::kernel_mma_double_set, math::kernel_mma_float_set},
      {math::op::SMM_VARIABLE, math::kernel_smm_double_set, math::kernel_smm_float_set},
  };
  // The NaN, the negative zero and values such as 0.1 that float cannot hold exactly make a
  // bitwise comparison sensitive to a different order of steps or an extra rounding.
  History_fixture f({{0.1, 2.5, nan_d, -4, 8.25, 1e-3, 7, -0.0, 3, 9.5, 2, 6}});
  // Every row in order, then an unordered list with -2 and 14 outside the twelve rows, then no
  // rows.
  const std::vector<math::Index<double>> row_lists = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {9, 3, -2, 11, 14}, {}};
  for (const Direct& k : kernels) {
    // With a history limit of 10 the integer wraps by magnitude modulo 11, so 12 acts as 1 and -3
    // as 3.
    for (const std::int32_t integer : {0, 1, 2, 4, -3, 12}) {
      // Five raw variables make -7 select column 2 and 6 select column 1, so each column is
      // reached both directly and by wrapping.
      for (const std::int32_t misc : {2, -7, 1, 6}) {
        for (const auto& rows : row_lists) {
          for (const bool columns : {false, true}) {
            SCOPED_TRACE("op " + std::to_string(k.id) + " integer " + std::to_string(integer) + " misc " +
                         std::to_string(misc) + (columns ? " columns" : " set"));
            const math::Expression e = history_node(k.id, integer, misc);
            math::Vec<double> direct_d, through_d;
            k.as_double(f.view, 0, rows, f.context, misc, integer, direct_d);
            evaluate(e, f, rows, columns, through_d);
            expect_same_column(through_d, direct_d);
            math::Vec<float> direct_f, through_f;
            k.as_float(f.view, 0, rows, f.context, misc, integer, direct_f);
            evaluate(e, f, rows, columns, through_f);
            expect_same_column(through_f, direct_f);
          }
        }
      }
    }
  }
}

}  // namespace
