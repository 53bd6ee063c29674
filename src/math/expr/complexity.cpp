// The complexity measure the search weighs against the error of every candidate.

#include "math/data/data_set_view.hpp"
#include "math/data/data_stats.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace math {

namespace {

// Operator complexities are indexed by id; a context whose list is short (a caller shrank
// it) or an id outside it costs nothing rather than reading past the list.
double cost(const Context& context, std::int32_t id) {
  if (id < 0 || static_cast<std::size_t>(id) >= context.op_complexities.size()) return 0.0;
  return context.op_complexities[static_cast<std::size_t>(id)];
}

double round_half_away(double v) { return v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5); }

}  // namespace

double Context::op_complexity(const Expression& e) const {
  double sum = cost(*this, e.op.id);
  for (const Expression& a : e.args) sum += op_complexity(a);
  return sum;
}

double Context::weighted_variable_complexity(const Expression& e, const Data_set_view& view) const {
  double total = 0.0;
  for (const Expression& term : e.additive_terms()) {
    std::int64_t booleans = 0;
    std::int64_t continuous = 0;
    // A history variable outside allowed_raw_vars has the key -1 and no column; variable_kind
    // answers numeric for it, as for a negative raw column.
    for (const auto& [position, count] : term.variable_use_counts(*this)) {
      if (variable_kind(position, view) == Data_stats::boolean_type) booleans += count;
      else continuous += count;
    }
    if (continuous > 0) {
      total += num_continuous_variable_weight_ * double(continuous - 1) +
               num_boolean_variable_weight_ * double(booleans);
    } else {
      total += num_boolean_variable_weight_ * double(std::max<std::int64_t>(0, booleans - 1));
    }
  }
  total += nest_depth_weight_ * double(std::max(0, e.nest_depth() - 1));
  return round_half_away(total);
}

double Context::complexity(const Expression& e, const Data_set_view& view) const {
  const double operators = op_complexity(e);
  // The term splitting and counting are skipped entirely while every weight is 0 (a NaN
  // weight is not 0).
  if (num_continuous_variable_weight_ == 0.0 && num_boolean_variable_weight_ == 0.0 &&
      nest_depth_weight_ == 0.0)
    return operators;
  return operators + weighted_variable_complexity(e, view);
}

double Expression::complexity(const Context& context, const Data_set_view& view) const {
  return context.complexity(*this, view);
}

namespace {

// The per-use total of instruction i, each instruction's total computed once: a short program
// can use an instruction along 2^64 paths. With live flags (those of the last instruction,
// i the last), the instructions it does not reach are passed over: no live one uses them.
double program_complexity(const Context& context, const Bytecode& program, std::int32_t i,
                          const std::uint8_t* live) {
  // Every candidate of the search is measured, so the totals of the usual short programs live
  // on the stack and longer ones in a buffer the thread reuses.
  constexpr std::int32_t stack_totals = 128;
  double on_stack[stack_totals];
  double* total = on_stack;
  if (i >= stack_totals) {
    thread_local std::vector<double> buffer;
    if (buffer.size() <= static_cast<std::size_t>(i)) buffer.resize(static_cast<std::size_t>(i) + 1);
    total = buffer.data();
  }
  for (std::int32_t k = 0; k <= i; ++k) {
    if (live && !live[k]) continue;
    const RegisterOp& ins = program.ops[static_cast<std::size_t>(k)];
    double sum = cost(context, ins.op.id);
    for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
      const std::int32_t o = detail::operand(ins, k, s);
      if (o >= 0) sum += total[o];
    }
    total[k] = sum;
  }
  return total[i];
}

}  // namespace

double Context::instruction_complexity(const Bytecode& program, std::int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= program.ops.size()) return 0.0;
  return program_complexity(*this, program, i, nullptr);
}

double Context::bytecode_complexity(const Bytecode& program) const {
  if (program.ops.empty()) return 0.0;
  return program_complexity(*this, program, static_cast<std::int32_t>(program.ops.size()) - 1, program.live_flags());
}

}  // namespace math
