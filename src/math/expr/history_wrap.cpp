// Wrapping of history parameters into the range a context allows.

#include "math/expr/history_wrap.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <cstdlib>
#include <limits>

namespace math {

namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

std::int32_t zero_if_extreme(std::int64_t v) {
  return v == int32_max || v == int32_min ? 0 : static_cast<std::int32_t>(v);
}

std::int64_t magnitude(std::int32_t v) { return std::llabs(std::int64_t(v)); }

}  // namespace

std::int32_t wrapped_history_length(std::int32_t length, std::int32_t max_history_offset) {
  const std::int64_t divisor = max_history_offset < 0 ? 1 : std::int64_t(max_history_offset) + 1;
  return zero_if_extreme(magnitude(length) % divisor);
}

std::int32_t Context::wrap_raw_variable(std::int32_t i) const {
  const std::int64_t count = history_variable_modulus();
  if (count == 0) return 0;
  // The remainder keeps the sign of the non-negative dividend, so a negative count (a
  // negative num_raw_variables from a file) still gives a value in [0, |count|).
  return zero_if_extreme(magnitude(i) % count);
}

void wrap_history_fields(Op& node, const Context& context) {
  if (!op::is_history(node.id)) return;
  node.integer = wrapped_history_length(node.integer, context.max_history_offset);
  if (op::is_variable_history(node.id)) node.misc_index = context.wrap_raw_variable(node.misc_index);
}

void Expression::wrap_history_parameters(const Context& context) {
  wrap_history_fields(op, context);
  for (Expression& arg : args) arg.wrap_history_parameters(context);
}

}  // namespace math
