#include "evo/engine/computed_variables.hpp"

#include "math/data/spline.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/fit/view_column_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace evo {

namespace {

// Derivative orders beyond this are not kept by the splines.
constexpr std::int32_t max_derivative_order = 10;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

math::Expression variable_node(std::int32_t index) {
  math::Op op(math::op::INPUT_VARIABLE);
  op.x_index = index;
  return math::Expression(op);
}

// Brings a buffer to n elements; elements it gains get `fill`, so that no row is ever read
// uninitialised (rows that the view leaves out are never evaluated).
void bring_to(hv::aligned_vector<double>& buffer, int n, double fill) {
  const int old = buffer.size();
  buffer.resize(n);
  if (old < n) std::fill(buffer.begin() + old, buffer.end(), fill);
}

}  // namespace

Computed_var_creator::Computed_var_creator(math::Data_set& data_set_, math::Context& context_,
                                           std::vector<Variable_options>& variable_options_, bool reuse_only_)
    : data_set(&data_set_),
      context(&context_),
      variable_options(&variable_options_),
      reuse_only(reuse_only_),
      view(data_set_) {
  // The constructor bound the view in plain mode and rebuilt it over every series and row.
  // Normalisation stays as the settings have it; row filters would leave rows without values.
  view.set_variable_options(*variable_options, context, true, false);
}

bool Computed_var_creator::previsit(math::Expression& node) {
  return node.op.id != math::op::CONTAINS && node.op.id != math::op::CONTAINS_OP;
}

void Computed_var_creator::postvisit(math::Expression& node) {
  const std::int32_t id = node.op.id;
  if (id < math::op::ADD || id == math::op::EQUATION_EQUAL) return;
  // The searched part of a relation stays; its arguments were visited already.
  if (node.contains_function_call()) return;

  // The text is compared with variable names: the printer writes numbers without the
  // process locale, so the same sub-expression always finds the same variable.
  const std::string text = node.to_string(*context, "%.15g");
  const std::string paren = "(" + text + ")";
  const std::int32_t n = context->num_inputs;
  const std::size_t names =
      std::min(static_cast<std::size_t>(std::max(n, 0)), context->variable_names.size());
  for (std::size_t b = 0; b < names; ++b) {
    const std::string& name = context->variable_names[b];
    if (name == text || name == paren) {
      math::Expression reused = variable_node(static_cast<std::int32_t>(b));
      node.swap(reused);
      changed = true;
      return;
    }
  }

  if (id == math::op::DERIVATIVE) {
    add_computed_variable(paren, n);
    compute_derivative(node, n);
  } else {
    if (reuse_only) return;
    add_computed_variable(paren, n);
    compute_plain(node, n);
  }
  finish(node, n);
}

void Computed_var_creator::add_computed_variable(const std::string& name, std::int32_t n) {
  // Every place must gain index n; a new column elsewhere would be read under another name.
  const auto index = static_cast<std::size_t>(n);
  bool in_step = n >= 0 && context->variable_names.size() == index &&
                 data_set->x_stats.size() == index && variable_options->size() == index &&
                 view.variable_options.size() == index;
  for (const math::Data_series& series : data_set->series) in_step = in_step && series.x.size() == index;
  if (!in_step) {
    throw std::logic_error("Computed variable " + name +
                           ": the context, the data set and the variable options are out of step");
  }

  context->num_inputs += 1;
  context->variable_names.push_back(name);
  context->allowed_raw_vars.push_back(n);
  if (context->num_raw_variables < n + 1) context->num_raw_variables = n + 1;

  for (math::Data_series& series : data_set->series) {
    const int e = series.x.empty() ? 0 : series.x.front().size();
    // A missing weight counts as 1, as the views read it.
    if (!series.w.empty()) bring_to(series.w, e, 1.0);
    series.x.emplace_back();
    for (hv::aligned_vector<double>& column : series.x) bring_to(column, e, nan);
  }

  data_set->x_stats.push_back(math::Data_stats{});

  variable_options->push_back(Variable_options::unprepared());
  view.append_variable(variable_options->back());
}

void Computed_var_creator::compute_plain(const math::Expression& node, std::int32_t n) {
  node.evaluate_all_double(view, *context, [&](int s, math::Vec<double>& values) {
    math::store_view_column(values, *data_set, view, s, n);
  });
}

void Computed_var_creator::compute_derivative(const math::Expression& node, std::int32_t n) {
  const math::Expression y = node.args.empty() ? math::Expression() : node.args[0];
  // Without a second argument: along the row number, which the settings place first.
  const math::Expression x = node.args.size() >= 2 ? node.args[1] : variable_node(0);
  const std::int32_t k = node.args.size() >= 3 ? derivative_order(node.args[2].op) : 1;

  math::Op one(math::op::CONSTANT);
  one.real = 1.0;
  // One fit over the whole view; the rows are then only looked up in it.
  const std::shared_ptr<math::Spline_set> splines =
      math::make_auto_spline_set(view, x, y, math::Expression(one), *context, k + 1);

  x.evaluate_all_double(view, *context, [&](int s, math::Vec<double>& at) {
    at.expand();
    for (double& value : at.data) value = splines->derivative(k, value);
    math::store_view_column(at, *data_set, view, s, n);
  });
}

void Computed_var_creator::finish(math::Expression& node, std::int32_t n) {
  data_set->update_column_stats(n);
  view.data_set_hash = data_set->hash;
  math::Expression replacement = variable_node(n);
  node.swap(replacement);
  changed = true;
}

std::int32_t derivative_order(const math::Op& third) {
  if (third.id == math::op::CONSTANT) {
    // Clamped before the conversion: an infinite or huge value has no int.
    if (std::isnan(third.real)) return 1;
    return static_cast<std::int32_t>(std::clamp(third.real, 1.0, double(max_derivative_order)));
  }
  return std::clamp(third.integer, 1, max_derivative_order);
}

math::Vec<double> evaluate_over_series(const math::Data_set_view& view, const math::Expression& expression,
                                       std::int32_t s, const math::Context& context) {
  math::Vec<double> values;
  expression.evaluate_series_double_standalone(view, s, context, values);
  return values;
}

}  // namespace evo
