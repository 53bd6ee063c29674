/*
 * Turns a call written once in a template into one of four differently named members of Expression
 * or Bytecode, using overload resolution alone. The element type is picked by the Vec<T> of the
 * stack, operands and output, and the data source by View_rows or Column_rows, so a float stack
 * with a double output does not compile. Each overload forwards its arguments unchanged and
 * unchecked, and holds no state, so the preconditions are those of the member it calls. A new
 * element type or source needs an overload in all three families.
 */
#pragma once
// The routes out of a column walker: the operator dispatch, the lagged evaluator at a row lag
// and a nested function's program at a call site, by element type and data source, so that one
// walker template reaches the instance of its own instantiation.

#include "math/column/column_rows.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"

#include <cstdint>
#include <vector>

namespace math::column {

// The source pointer's type takes part in the choice: a bare nullptr there would match both the
// View_rows and the Column_rows form and be ambiguous, so callers must pass a typed pointer.
inline void lagged(const Expression& node, const Data_set_view* view, int series, const Index<Vec<double>>* rows,
            const View_rows* source, const Context* context, const std::vector<Bytecode>& functions,
            std::int32_t lag, Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Expression::evaluate_column_lagged_double_set(node, view, series, rows, source, context, functions, lag, stack, out);
}
inline void lagged(const Expression& node, const Data_set_view* view, int series, const Index<Vec<float>>* rows,
            const View_rows* source, const Context* context, const std::vector<Bytecode>& functions,
            std::int32_t lag, Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Expression::evaluate_column_lagged_float_set(node, view, series, rows, source, context, functions, lag, stack, out);
}
// Differs from the first overload only in the source type; rows, stack and out have the same types
// in both.
inline void lagged(const Expression& node, const Data_set_view* view, int series, const Index<Vec<double>>* rows,
            const Column_rows* source, const Context* context, const std::vector<Bytecode>& functions,
            std::int32_t lag, Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Expression::evaluate_column_lagged_double_columns(node, view, series, rows, source, context, functions, lag, stack,
                                                    out);
}
inline void lagged(const Expression& node, const Data_set_view* view, int series, const Index<Vec<float>>* rows,
            const Column_rows* source, const Context* context, const std::vector<Bytecode>& functions,
            std::int32_t lag, Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Expression::evaluate_column_lagged_float_columns(node, view, series, rows, source, context, functions, lag, stack,
                                                   out);
}

// The program dereferences rows, site, context, stack and out without a test, so none may be null.
// A null view is allowed by the program itself: its history forms then give the NaN column.
inline void run_program(const Bytecode& program, const Data_set_view* view, int series, const Index<Vec<double>>* rows,
         const Call_site<double, View_rows>* site, const Context* context, Value_stack<Vec<double>>* stack,
         Vec<double>* out) {
  // The program is const here, yet the run may refresh its live flags, so two threads must not run
  // the same one at once.
  program.evaluate_column_double_set(view, series, rows, site, context, stack, out);
}
inline void run_program(const Bytecode& program, const Data_set_view* view, int series, const Index<Vec<float>>* rows,
         const Call_site<float, View_rows>* site, const Context* context, Value_stack<Vec<float>>* stack,
         Vec<float>* out) {
  program.evaluate_column_float_set(view, series, rows, site, context, stack, out);
}
// Two contexts meet here: arguments are evaluated under the one inside site, while the context
// parameter governs the program's own history forms.
inline void run_program(const Bytecode& program, const Data_set_view* view, int series, const Index<Vec<double>>* rows,
         const Call_site<double, Column_rows>* site, const Context* context, Value_stack<Vec<double>>* stack,
         Vec<double>* out) {
  program.evaluate_column_double_columns(view, series, rows, site, context, stack, out);
}
// A program of 3 instructions takes 3 slots of stack and hands over slot 2 as the result; an empty
// one gives the NaN column.
inline void run_program(const Bytecode& program, const Data_set_view* view, int series, const Index<Vec<float>>* rows,
         const Call_site<float, Column_rows>* site, const Context* context, Value_stack<Vec<float>>* stack,
         Vec<float>* out) {
  program.evaluate_column_float_columns(view, series, rows, site, context, stack, out);
}

// The operator dispatch of each instantiation.
inline void dispatch(const Expression& node, const Data_set_view* view, int series, const Index<Vec<double>>& rows,
              const View_rows& source, const Context& context, const Stack_slots<Vec<double>>& operands,
              Vec<double>& out) {
  // Operands arrive as stack slots, so they must be filled before the dispatch.
  Expression::apply_column_op_double_set(node, view, series, rows, source, context, operands, out);
}
inline void dispatch(const Expression& node, const Data_set_view* view, int series, const Index<Vec<float>>& rows,
              const View_rows& source, const Context& context, const Stack_slots<Vec<float>>& operands,
              Vec<float>& out) {
  Expression::apply_column_op_float_set(node, view, series, rows, source, context, operands, out);
}
inline void dispatch(const Expression& node, const Data_set_view* view, int series, const Index<Vec<double>>& rows,
              const Column_rows& source, const Context& context, const Stack_slots<Vec<double>>& operands,
              Vec<double>& out) {
  Expression::apply_column_op_double_columns(node, view, series, rows, source, context, operands, out);
}
// Source is a reference here but a pointer in lagged, so a walker holding a pointer must
// dereference it first.
inline void dispatch(const Expression& node, const Data_set_view* view, int series, const Index<Vec<float>>& rows,
              const Column_rows& source, const Context& context, const Stack_slots<Vec<float>>& operands,
              Vec<float>& out) {
  Expression::apply_column_op_float_columns(node, view, series, rows, source, context, operands, out);
}

}  // namespace math::column
