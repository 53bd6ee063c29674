#include "math/row/history_row.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/op_formulas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

namespace {

std::int64_t magnitude(std::int32_t i) { return i < 0 ? -std::int64_t{i} : std::int64_t{i}; }

}  // namespace

double variable_history_row_double(const Op& node, const Data_set_view& view, std::int32_t series,
                                   const std::int32_t* row, const Context& context) {
  if (!op::is_variable_history(node.id)) return quiet_nan<double>;
  const std::int64_t modulus = raw_variable_modulus(context);
  if (modulus <= 0 || context.max_history_offset <= 0) return quiet_nan<double>;
  const std::int32_t v = context.wrap_raw_variable(node.misc_index);
  if (static_cast<std::size_t>(v) >= view.variables.size() || !context.is_allowed_raw_variable(v))
    return quiet_nan<double>;
  // |INT_MIN| wraps like any other window: 2^31 mod (m + 1), in 64 bits.
  const std::int64_t length = magnitude(node.integer) % (std::int64_t{context.max_history_offset} + 1);
  const std::int32_t now = *row;
  const auto x = [&](std::int64_t k) {
    const std::int64_t r = std::int64_t{now} - k;
    if (r < std::numeric_limits<std::int32_t>::min()) return quiet_nan<double>;
    double value;
    view.get_value(series, static_cast<std::int32_t>(r), v, &value);
    return value;
  };
  // Positions before the series' first row read NaN: a history limit from a file may allow
  // windows far longer than any series, and they cost the rows they reach.
  window::Tail<double> tail;
  tail.head = std::clamp<std::int64_t>(std::int64_t{now} + 1, 0, length);
  switch (node.id) {
    case op::DELAYED_VARIABLE: return x(length);
    case op::SMA_VARIABLE: return window::mean<double>(length, x, tail);
    case op::WMA_VARIABLE: return window::weighted_mean<double>(length, x, tail);
    case op::MMA_VARIABLE:
      // The coefficient follows the stored window, not the wrapped one.
      return window::modified_mean<double>(
          length, std::exp(mma_log_weight / static_cast<double>(magnitude(node.integer))), x, tail);
    default: return window::median<double>(length, x, tail);
  }
}

Expression Expression::expand_variable_history_op(const Expression& node, const Context& context) {
  op::OP_ID id;
  switch (node.op.id) {
    case op::DELAYED_VARIABLE: id = op::DELAY; break;
    case op::SMA_VARIABLE: id = op::SMA; break;
    case op::WMA_VARIABLE: id = op::WMA; break;
    case op::MMA_VARIABLE: id = op::MMA; break;
    case op::SMM_VARIABLE: id = op::SMM; break;
    default: return node;
  }
  Op variable(op::INPUT_VARIABLE);
  variable.x_index = context.raw_variable_position(node.op.misc_index);
  Op form = node.op;
  form.id = id;
  return Expression(form, {Expression(variable)});
}

}  // namespace math
