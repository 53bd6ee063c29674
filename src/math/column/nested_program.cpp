// A nested function's register program run over whole columns at the call site the column entry
// met: one kernel call per live instruction, the registers one block of the caller's value
// stack. Input Variable instructions evaluate the call's arguments through the caller's entry,
// in the caller's setting, each time they run; nothing is cached between instructions.
//
// Programs never start programs: a call instruction, like every operator that has no program
// form (derivative, expression history forms, queries, statistics, custom operators), is the
// NaN column, so evaluations nest only through arguments, each level one block deeper.
//
// Operands are checked where they are used: a program from a damaged file or a peer may name
// any register. A live instruction whose operands are not earlier instructions gives the NaN
// column; operand fields beyond the operator's arity are never read.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/kernel_table.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/series/history_window.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <cstdint>
#include <type_traits>

namespace math {

namespace {

using column::nan_broadcast;

// What differs between the four instantiations: the entry that evaluates an argument, and the
// series operators of the variable history forms.
template <class T, class Source>
struct Program_calls;

template <>
struct Program_calls<double, View_rows> {
  static constexpr auto& entry = Expression::evaluate_column_double_set;
  static constexpr auto& delay = kernel_delay_double_set_program;
  static constexpr auto& sma = kernel_sma_double_set_program;
  static constexpr auto& wma = kernel_wma_double_set_program;
  static constexpr auto& mma = kernel_mma_double_set_program;
  static constexpr auto& smm = kernel_smm_double_set_program;
};
template <>
struct Program_calls<float, View_rows> {
  static constexpr auto& entry = Expression::evaluate_column_float_set;
  static constexpr auto& delay = delayed_variable_column<float>;
  static constexpr auto& sma = kernel_sma_float_set_program;
  static constexpr auto& wma = kernel_wma_float_set_program;
  static constexpr auto& mma = kernel_mma_float_set_program;
  static constexpr auto& smm = kernel_smm_float_set_program;
};
template <>
struct Program_calls<double, Column_rows> {
  static constexpr auto& entry = Expression::evaluate_column_double_columns;
  static constexpr auto& delay = delayed_variable_column<double>;
  static constexpr auto& sma = kernel_sma_double_columns_program;
  static constexpr auto& wma = kernel_wma_double_columns_program;
  static constexpr auto& mma = kernel_mma_double_columns_program;
  static constexpr auto& smm = kernel_smm_double_columns_program;
};
template <>
struct Program_calls<float, Column_rows> {
  static constexpr auto& entry = Expression::evaluate_column_float_columns;
  static constexpr auto& delay = delayed_variable_column<float>;
  static constexpr auto& sma = kernel_sma_float_columns_program;
  static constexpr auto& wma = kernel_wma_float_columns_program;
  static constexpr auto& mma = kernel_mma_float_columns_program;
  static constexpr auto& smm = kernel_smm_float_columns_program;
};

// The two-operand kernels that the tree dispatch reaches through its slot forms; a program
// step calls the explicit kernel on its registers, which computes the same values.
template <class T>
struct Register_kernels;
template <>
struct Register_kernels<double> {
  static constexpr auto& subtract = kernel_subtract_double;
  static constexpr auto& multiply = kernel_multiply_double;
  static constexpr auto& pow = kernel_pow_double;
  static constexpr auto& min = kernel_min_double;
  static constexpr auto& max = kernel_max_double;
};
template <>
struct Register_kernels<float> {
  static constexpr auto& subtract = kernel_subtract_float;
  static constexpr auto& multiply = kernel_multiply_float;
  static constexpr auto& pow = kernel_pow_float;
  static constexpr auto& min = kernel_min_float;
  static constexpr auto& max = kernel_max_float;
};

// Op 2: argument k of the call, evaluated by the caller's entry into the register.
template <class T, class Source>
void bind_argument(std::int32_t k, const Index<Vec<T>>& rows, const Call_site<T, Source>& call, Vec<T>& out) {
  const Expression& node = *call.call;
  if (k < 0 || static_cast<std::size_t>(k) >= node.args.size()) return nan_broadcast(rows, out);
  Program_calls<T, Source>::entry(node.args[static_cast<std::size_t>(k)], call.view, call.series, call.rows,
                                  call.source, call.context, *call.functions, call.stack, &out);
}

template <class T, class Source, class Kernel>
void history_form(Kernel& kernel, const Op& op, const Data_set_view* view, std::int32_t series,
                  const Index<Vec<T>>& rows, const Context& context, Vec<T>& out) {
  if (view == nullptr) return nan_broadcast(rows, out);
  kernel(*view, series, rows, context, op.misc_index, op.integer, out);
}

// One instruction over whole columns; a, b and c are valid up to the operator's arity.
template <class T, class Source>
void program_step(const RegisterOp& instruction, const Data_set_view* view, std::int32_t series,
                  const Index<Vec<T>>& rows, const Call_site<T, Source>& call, const Context& context, Vec<T>* a,
                  Vec<T>* b, Vec<T>* c, Vec<T>& d) {
  using K = column::Kernels<T>;
  using R = Register_kernels<T>;
  using P = Program_calls<T, Source>;
  const Op& op = instruction.op;
  switch (op.id) {
    case op::CONSTANT: return K::constant(rows, op.real, d);
    case op::INTEGER_CONSTANT: return K::integer(rows, op.integer, d);
    case op::INPUT_VARIABLE: return bind_argument(op.x_index, rows, call, d);
    case op::ADD: return K::add(*a, *b, d);
    case op::SUBTRACT: return R::subtract(*a, *b, d);
    case op::MULTIPLY: return R::multiply(*a, *b, d);
    case op::DIVIDE: return K::divide(*a, *b, d);
    case op::SIN: return K::sin(*a, d);
    case op::COS: return K::cos(*a, d);
    case op::NEGATE: return K::negate(*a, d);
    case op::FACTORIAL: return K::factorial(*a, d);
    case op::POW: return R::pow(*a, *b, d);
    case op::EXP: return K::exp(*a, d);
    case op::LOG: return K::log(*a, d);
    case op::ABS: return K::abs(*a, d);
    case op::IF: return K::if_then_else(*a, *b, *c, d);
    case op::EQUATION_EQUAL:
    case op::EQUAL: return K::equal(*a, *b, d);
    case op::LOGISTIC: return K::logistic(*a, d);
    case op::STEP: return K::step(*a, d);
    case op::SGN: return K::sgn(*a, d);
    case op::GAUSS: return K::gauss(*a, d);
    case op::MIN: return R::min(*a, *b, d);
    case op::MAX: return R::max(*a, *b, d);
    case op::MOD: return K::mod(*a, *b, d);
    case op::FLOOR: return K::floor(*a, d);
    case op::CEIL: return K::ceil(*a, d);
    case op::ROUND: return K::round(*a, d);
    case op::TAN: return K::tan(*a, d);
    case op::LESS: return K::less(*a, *b, d);
    case op::LESS_OR_EQUAL: return K::less_or_equal(*a, *b, d);
    case op::GREATER: return K::greater(*a, *b, d);
    case op::GREATER_OR_EQUAL: return K::greater_or_equal(*a, *b, d);
    case op::AND: return K::logical_and(*a, *b, d);
    case op::OR: return K::logical_or(*a, *b, d);
    case op::XOR: return K::logical_xor(*a, *b, d);
    case op::NOT: return K::logical_not(*a, d);
    case op::TANH: return K::tanh(*a, d);
    case op::SQRT: return K::sqrt(*a, d);
    case op::ASIN: return K::asin(*a, d);
    case op::ACOS: return K::acos(*a, d);
    case op::ATAN: return K::atan(*a, d);
    case op::ATAN2: return K::atan2(*a, *b, d);
    case op::REQUIRE: return K::require(*a, d);
    case op::BETWEEN: return K::between(*a, *b, *c, d);
    case op::CONSTRAIN: return K::constrain(*a, *b, *c, d);
    case op::ERF: return K::erf(*a, d);
    case op::ERFC: return K::erfc(*a, d);
    case op::SINH: return K::sinh(*a, d);
    case op::COSH: return K::cosh(*a, d);
    case op::ASINH: return K::asinh(*a, d);
    case op::ACOSH: return K::acosh(*a, d);
    case op::ATANH: return K::atanh(*a, d);
    // The history forms on a raw variable read the caller's view and rows under the
    // function's own context (its history limits and allowed raw variables).
    case op::DELAYED_VARIABLE: return history_form<T, Source>(P::delay, op, view, series, rows, context, d);
    case op::SMA_VARIABLE: return history_form<T, Source>(P::sma, op, view, series, rows, context, d);
    case op::WMA_VARIABLE: return history_form<T, Source>(P::wma, op, view, series, rows, context, d);
    case op::MMA_VARIABLE: return history_form<T, Source>(P::mma, op, view, series, rows, context, d);
    case op::SMM_VARIABLE: return history_form<T, Source>(P::smm, op, view, series, rows, context, d);
    // Unknown ids and every operator without a program form.
    default: return nan_broadcast(rows, d);
  }
}

// The step as each instantiation names it: the double view form runs it in its own loop, the
// other three through their RegisterOp members.
void apply_step(const RegisterOp& instruction, const Data_set_view* view, std::int32_t series,
                const Index<Vec<double>>& rows, const Call_site<double, View_rows>& call, const Context& context,
                Vec<double>* a, Vec<double>* b, Vec<double>* c, Vec<double>& d) {
  program_step(instruction, view, series, rows, call, context, a, b, c, d);
}
void apply_step(const RegisterOp& instruction, const Data_set_view* view, std::int32_t series,
                const Index<Vec<float>>& rows, const Call_site<float, View_rows>& call, const Context& context,
                Vec<float>* a, Vec<float>* b, Vec<float>* c, Vec<float>& d) {
  instruction.apply_column_op_float_set(view, series, rows, call, context, a, b, c, d);
}
void apply_step(const RegisterOp& instruction, const Data_set_view* view, std::int32_t series,
                const Index<Vec<double>>& rows, const Call_site<double, Column_rows>& call,
                const Context& context, Vec<double>* a, Vec<double>* b, Vec<double>* c, Vec<double>& d) {
  instruction.apply_column_op_double_columns(view, series, rows, call, context, a, b, c, d);
}
void apply_step(const RegisterOp& instruction, const Data_set_view* view, std::int32_t series,
                const Index<Vec<float>>& rows, const Call_site<float, Column_rows>& call, const Context& context,
                Vec<float>* a, Vec<float>* b, Vec<float>* c, Vec<float>& d) {
  instruction.apply_column_op_float_columns(view, series, rows, call, context, a, b, c, d);
}

template <class T, class Source>
void run_program(const Bytecode& program, const Data_set_view* view, std::int32_t series,
                 const Index<Vec<T>>& rows, const Call_site<T, Source>& call, const Context& context,
                 Value_stack<Vec<T>>& stack, Vec<T>& out) {
  // The flags are refreshed in place; a program is never shared between threads.
  if (program.dirty || program.live.size() != program.ops.size()) program.update_live();
  const std::size_t n = program.ops.size();
  if (n == 0) return nan_broadcast(rows, out);
  const Stack_slots<Vec<T>> registers(stack, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!program.live[i]) continue;
    const RegisterOp& instruction = program.ops[i];
    const std::int32_t arity = op::arity(instruction.op.id);
    // Slot values never move, so the register addresses stay valid while an argument's
    // evaluation grows the stack's table of slots.
    Vec<T>* operand[3] = {nullptr, nullptr, nullptr};
    bool valid = true;
    for (std::int32_t k = 0; k < arity; ++k) {
      const std::int32_t r = instruction.r[static_cast<std::size_t>(k)];
      if (r >= 0 && static_cast<std::size_t>(r) < i)
        operand[k] = registers.ptr(static_cast<std::uint64_t>(r));
      else
        valid = false;
    }
    Vec<T>& d = *registers.ptr(i);
    if (!valid) {
      nan_broadcast(rows, d);
      continue;
    }
    apply_step(instruction, view, series, rows, call, context, operand[0], operand[1], operand[2], d);
  }
  // Exchanges buffers rather than freeing the register's: the slot keeps one for the next use.
  out.take(*registers.ptr(n - 1));
}

}  // namespace

void RegisterOp::apply_column_op_float_set(const Data_set_view* view, int series,
                                           const std::vector<std::int32_t>& rows,
                                           const Call_site<float, View_rows>& call, const Context& context,
                                           Vec<float>* a, Vec<float>* b, Vec<float>* c, Vec<float>& out) const {
  program_step(*this, view, series, rows, call, context, a, b, c, out);
}

void RegisterOp::apply_column_op_double_columns(const Data_set_view* view, int series,
                                                const std::vector<std::int32_t>& rows,
                                                const Call_site<double, Column_rows>& call, const Context& context,
                                                Vec<double>* a, Vec<double>* b, Vec<double>* c,
                                                Vec<double>& out) const {
  program_step(*this, view, series, rows, call, context, a, b, c, out);
}

void RegisterOp::apply_column_op_float_columns(const Data_set_view* view, int series,
                                               const std::vector<std::int32_t>& rows,
                                               const Call_site<float, Column_rows>& call, const Context& context,
                                               Vec<float>* a, Vec<float>* b, Vec<float>* c, Vec<float>& out) const {
  program_step(*this, view, series, rows, call, context, a, b, c, out);
}

void Bytecode::evaluate_column_double_set(const Data_set_view* view, int series,
                                          const std::vector<std::int32_t>* rows,
                                          const Call_site<double, View_rows>* call, const Context* context,
                                          Value_stack<Vec<double>>* stack, Vec<double>* out) const {
  run_program(*this, view, series, *rows, *call, *context, *stack, *out);
}

void Bytecode::evaluate_column_float_set(const Data_set_view* view, int series,
                                         const std::vector<std::int32_t>* rows,
                                         const Call_site<float, View_rows>* call, const Context* context,
                                         Value_stack<Vec<float>>* stack, Vec<float>* out) const {
  run_program(*this, view, series, *rows, *call, *context, *stack, *out);
}

void Bytecode::evaluate_column_double_columns(const Data_set_view* view, int series,
                                              const std::vector<std::int32_t>* rows,
                                              const Call_site<double, Column_rows>* call, const Context* context,
                                              Value_stack<Vec<double>>* stack, Vec<double>* out) const {
  run_program(*this, view, series, *rows, *call, *context, *stack, *out);
}

void Bytecode::evaluate_column_float_columns(const Data_set_view* view, int series,
                                             const std::vector<std::int32_t>* rows,
                                             const Call_site<float, Column_rows>* call, const Context* context,
                                             Value_stack<Vec<float>>* stack, Vec<float>* out) const {
  run_program(*this, view, series, *rows, *call, *context, *stack, *out);
}

}  // namespace math
