/*
 * Computes the offset and scale of normalised variables from their option texts and rewrites
 * expression trees between stored and normalised units. Data_set::compute_normalization puts the
 * effective numbers into the variable options, and the rewriting members of Engine_settings later
 * read them from there through normalization_numbers. The numbers therefore have to be computed
 * before a tree is rewritten.
 */
#include "evo/settings/normalization.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/walkers.hpp"
#include "math/row/evaluator_instances.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace math {

void Data_set::compute_normalization(std::vector<evo::Variable_options>& options, const Context& context) const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The tests run from the outside in, so an empty data set or a series without columns is never
  // indexed.
  const bool has_row = !series.empty() && !series[0].x.empty() && series[0].x[0].size() > 0;
  // Every row of every series, no options: the statistics see the values as stored.
  const Data_set_view view(*this);
  Value_stack<double> stack;
  std::int32_t row = 0;
  // The source holds the addresses of the first series and of `row`, so both have to outlive the
  // evaluations below.
  const Series_row source{has_row ? &series[0] : nullptr, &row};
  // Parses the text as an expression and evaluates it on row 0 of the first series. Without a row
  // the result is NaN, which normalization_numbers later turns into the neutral number.
  const auto value_of = [&](const std::string& text) {
    if (!has_row) return nan;
    const Expression e = Expression::from_string(text, context);
    double out = nan;
    evo::evaluate_expression_row(e, &view, 0, &row, &source, &context, nullptr, stack, &out);
    return out;
  };
  for (evo::Variable_options& o : options) {
    // The effective numbers of other variables keep their old values, which normalization_numbers
    // ignores while `normalized` is off.
    if (!o.normalized) continue;
    o.normalized_offset_effective = value_of(o.normalized_offset);
    o.normalized_scale_effective = value_of(o.normalized_scale);
  }
}

}  // namespace math

namespace evo {
namespace {

namespace op = math::op;

bool reads_variable(op::OP_ID id) { return id == op::INPUT_VARIABLE || op::is_variable_history(id); }

math::Expression constant(double value) {
  math::Op record(op::CONSTANT);
  record.real = value;
  return math::Expression(record);
}

}  // namespace

void normalization_numbers(const Variable_options& o, double& scale, double& offset) {
  scale = o.normalized && std::isfinite(o.normalized_scale_effective) ? o.normalized_scale_effective : 1.0;
  offset = o.normalized && std::isfinite(o.normalized_offset_effective) ? o.normalized_offset_effective : 0.0;
}

// The subtraction is built first so that it ends up inside the division: with offset 10 and scale
// 2, a stored 14 becomes (14 - 10) / 2 = 2.
void normalize_value(math::Expression& e, double scale, double offset) {
  if (offset != 0.0) e = math::Expression::make_binary(math::Op(op::SUBTRACT), std::move(e), constant(offset));
  if (scale != 1.0) e = math::Expression::make_binary(math::Op(op::DIVIDE), std::move(e), constant(scale));
}

// Undoes normalize_value in reverse order: 2 * 2 + 10 = 14 for offset 10 and scale 2.
void denormalize_value(math::Expression& e, double scale, double offset) {
  if (scale != 1.0) e = math::Expression::make_binary(math::Op(op::MULTIPLY), std::move(e), constant(scale));
  if (offset != 0.0) e = math::Expression::make_binary(math::Op(op::ADD), std::move(e), constant(offset));
}

bool variable_normalization(const math::Expression& node, const std::vector<Variable_options>& options,
                            const math::Context& context, double& scale, double& offset) {
  if (!reads_variable(node.op.id)) return false;
  const std::int32_t v = context.node_variable_index(node.op);
  // A variable can lie past the end of the options, and it then counts as not normalised.
  if (v < 0 || static_cast<std::size_t>(v) >= options.size()) return false;
  const Variable_options& o = options[static_cast<std::size_t>(v)];
  if (!o.normalized) return false;
  normalization_numbers(o, scale, offset);
  return true;
}

void Expression_denormalizer::postvisit(math::Expression& node) {
  double scale = 1.0;
  double offset = 0.0;
  if (!variable_normalization(node, *options, *context, scale, offset)) return;
  normalize_value(node, scale, offset);
  changed = true;
}

bool Engine_settings::denormalize_expression(math::Expression& e) const {
  Expression_denormalizer denormalizer(&variable_options, &context);
  e.accept_mutator(denormalizer);
  return denormalizer.changed;
}

bool Engine_settings::denormalize_search_relation() {
  math::Expression& r = search_relation;
  double scale = 1.0;
  double offset = 0.0;
  // With a bare normalised variable on the left, the left side stays as it is and the right side
  // is scaled back instead. For offset 10 and scale 2, y = f becomes y = f * 2 + 10, with the
  // reads inside f rewritten too. Other relations have their reads rewritten in place.
  if (r.op.id == op::EQUATION_EQUAL && r.args.size() == 2 && r.args[0].op.id == op::INPUT_VARIABLE &&
      variable_normalization(r.args[0], variable_options, context, scale, offset)) {
    math::Expression& right = r.args[1];
    denormalize_expression(right);
    denormalize_value(right, scale, offset);
    return true;
  }
  return denormalize_expression(r);
}

// Checks the variables of the displayed expression, not the raw text. `solution` is the caller's
// and is filled by the parse; a text that fails to parse also gives false.
bool Engine_settings::uses_normalized_variable(const std::string& text, Solution& solution) const {
  if (!solution.parse_for_settings(text, *this, false)) return false;
  const math::Expression shown = solution.display_expression(*this, false);
  for (const int v : math::find_variables(shown, context)) {
    if (v >= 0 && static_cast<std::size_t>(v) < variable_options.size() &&
        variable_options[static_cast<std::size_t>(v)].normalized) {
      return true;
    }
  }
  return false;
}

}  // namespace evo
