// A nested function's register program run at one data row, in double precision. The search's
// tree entry starts a run for each call it meets; the program's Input Variable instructions
// read the call's arguments back through that entry, in the caller's setting.
//
// A run holds one register per instruction as one block of the caller's value stack, skips
// dead instructions, and yields the last register. Programs never start programs: a call
// instruction is NaN, so runs nest only through arguments, each level one block deeper.
//
// Operands are checked where they are used: a program from a damaged file or a peer may name
// any register. A live instruction whose operands are not earlier instructions gives NaN; the
// other operand fields are never read and are not looked up outside the program.

#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"
#include "math/row/call_frame.hpp"
#include "math/row/history_row.hpp"
#include "math/row/node_switch.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>

namespace math {

void RegisterOp::apply_row_double_set(const Data_set_view* view, int series, const int* row,
                                      const Call_frame* frame, const Context* context, const double* a,
                                      const double* b, const double* c, double* out) const {
  const std::int32_t id = op.id;
  if (id == math::op::INPUT_VARIABLE) {
    const Expression& call = *frame->call;
    const std::int32_t x = op.x_index;
    if (x < 0 || static_cast<std::size_t>(x) >= call.args.size()) {
      *out = quiet_nan<double>;
      return;
    }
    call.args[static_cast<std::size_t>(x)].evaluate_row_double_set(frame->view, frame->series, frame->row,
                                                                  frame->source, frame->context,
                                                                  frame->functions, *frame->stack, out);
    return;
  }
  if (math::op::is_variable_history(id)) {
    *out = variable_history_row_double(op, *view, series, row, *context);
    return;
  }
  // Calls, derivatives, expression history forms and statistics have no row form here.
  if (!math::op::has_column_kernel(id)) {
    *out = quiet_nan<double>;
    return;
  }
  // The operator formulas read their operands from consecutive slots.
  const std::int32_t arity = math::op::arity(id);
  const Stack_slots<double> operands(*frame->stack, static_cast<std::uint64_t>(arity));
  const double* registers[3] = {a, b, c};
  for (std::int32_t k = 0; k < arity; ++k) operands[static_cast<std::uint64_t>(k)] = *registers[k];
  *out = node_value<double>(op, operands, [](std::int32_t) { return quiet_nan<double>; });
}

void Bytecode::evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                                       const Call_frame* frame, const Context* context,
                                       Value_stack<double>* stack, double* out) const {
  // The flags are refreshed in place; a program is never shared between threads.
  if (dirty || live.size() != ops.size()) update_live();
  const std::size_t n = ops.size();
  if (n == 0) {
    *out = quiet_nan<double>;
    return;
  }
  const Stack_slots<double> registers(*stack, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    const RegisterOp& instruction = ops[i];
    const std::int32_t arity = op::arity(instruction.op.id);
    // Looked up afresh for every instruction: an argument's evaluation may grow the stack's
    // slot table (the slot values themselves never move).
    const double* operand[3] = {nullptr, nullptr, nullptr};
    bool valid = true;
    for (std::int32_t k = 0; k < 3; ++k) {
      const std::int32_t r = instruction.r[static_cast<std::size_t>(k)];
      const std::size_t limit = k < arity ? i : n;
      if (r >= 0 && static_cast<std::size_t>(r) < limit)
        operand[k] = registers.ptr(static_cast<std::uint64_t>(r));
      else if (k < arity)
        valid = false;
    }
    double* result = registers.ptr(i);
    if (!valid) {
      *result = quiet_nan<double>;
      continue;
    }
    instruction.apply_row_double_set(view, series, row, frame, context, operand[0], operand[1], operand[2], result);
  }
  *out = registers[n - 1];
}

}  // namespace math
