// The target relation and the input variables of a search, and the row weights of the
// weight expression.

#include "evo/settings/settings.hpp"

#include "evo/settings/variable_pruning.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/vec.hpp"
#include "utility/log.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace evo {
namespace {

namespace op = math::op;

// The variable of the row number, which a data set built from a sheet carries first.
constexpr const char* row_variable_name = "<row>";

void clear_variables(math::Context& c) {
  c.variable_names.clear();
  c.allowed_raw_vars.clear();
  c.num_inputs = 0;
}

// The inputs "<row>" and then `names`, the k-th of them reading raw column k + 1; one
// options record per input.
void install_variables(math::Context& context, std::vector<Variable_options>& options,
                       const std::vector<std::string>& names) {
  clear_variables(context);
  context.add_variable(row_variable_name, 0);
  for (const std::string& name : names) context.add_variable(name, context.num_inputs);
  options.resize(static_cast<std::size_t>(context.num_inputs));
}

// The weight expression parsed, or the Constant 1 when it does not depend on the row (a text
// that does not parse is the empty node, which is constant too).
math::Expression weight_expression_tree(const std::string& text, const math::Context& context) {
  math::Expression e = math::Expression::from_string(text, context);
  if (e.is_constant()) {
    // The user's text is an argument, never the format.
    HV_DLOG(hv::log_component::CONTROLLER, hv::log_level::DEBUG, "WARNING: bad weight expression: %s", text.c_str());
    math::Op one(op::CONSTANT);
    one.real = 1.0;
    e = math::Expression(one);
  }
  return e;
}

double value_at(const math::Vec<double>& values, std::size_t r) {
  if (values.count != 0) return values.value;
  return r < values.data.size() ? values.data[r] : std::nan("");
}

}  // namespace

bool Base_settings::set_search_relation(math::Expression relation, bool /*refresh*/) {
  search_relation = std::move(relation);
  // A relation that calls no function stays as it is, with no function to search: the start
  // refuses it. Padding it with "+ 0*f()" terms gave a search over a function of nothing
  // whose result counts for nothing, and each later edit kept one more such term.
  if (search_relation.op.id != op::EQUATION_EQUAL) {
    math::Op zero(op::CONSTANT);
    std::vector<math::Expression> sides;
    sides.emplace_back(zero);
    sides.push_back(std::move(search_relation));
    search_relation = math::Expression(math::Op(op::EQUATION_EQUAL), std::move(sides));
  }
  const std::int32_t n = std::max(search_relation.max_function_index() + 1, 0);

  bool changed = n != context.num_functions;
  context.num_functions = n;
  const std::size_t count = static_cast<std::size_t>(n);
  context.function_context.resize(count);
  function_options.resize(count);

  for (std::int32_t i = 0; i < n; ++i) {
    math::Context& nested = context.function_context[static_cast<std::size_t>(i)];
    const std::int32_t arity = search_relation.function_call_arity(i);
    const math::Expression* call = search_relation.find_last_function(i);
    const bool mismatch = call != nullptr && static_cast<std::int32_t>(call->args.size()) != arity;
    changed |= arity < nested.num_inputs;
    clear_variables(nested);
    for (std::int32_t j = 0; j < arity; ++j) {
      const bool has_argument = call != nullptr && static_cast<std::size_t>(j) < call->args.size();
      const math::Expression* argument = has_argument ? &call->args[static_cast<std::size_t>(j)] : nullptr;
      const bool plain_variable = argument != nullptr && argument->op.id == op::INPUT_VARIABLE;
      std::string name;
      if (argument != nullptr && !mismatch) {
        name = argument->to_string(context, "%.15g");
        if (!plain_variable) name = "(" + name + ")";
      } else {
        name = "_" + std::to_string(j);
      }
      nested.add_variable(std::move(name), plain_variable ? argument->op.x_index : -1);
    }
  }

  fit_context_to_ops(true);
  return changed;
}

void Base_settings::set_variables(const std::vector<std::string>& names) {
  install_variables(context, variable_options, names);
}

void Original_settings::set_variables_from_spreadsheet(const hv::Spreadsheet_data& sheet) {
  install_variables(context, variable_options, sheet.column_names());
  data_original->assign_from_spreadsheet(sheet, true);
  update_effective_datasets(true);
}

void Original_settings::reset_for_spreadsheet(const hv::Spreadsheet_data& sheet, const std::string& relation_text) {
  island_count = hv::worker_thread_count();
  set_variables_from_spreadsheet(sheet);
  set_search_relation(math::Expression::from_string(relation_text, context), true);
  update_effective_datasets(true);
}

void Base_settings::apply_weight_expression_to_data(math::Data_set& data) const {
  // Without the key the data carry no weights, not those that another search sharing the
  // same data set left there.
  for (math::Data_series& s : data.series) s.w.clear();
  if (!has_weight_expression()) return;

  const math::Expression e = weight_expression_tree(weight_expression(), context);
  const math::Data_set_view view(data);
  e.evaluate_all_double(view, context, [&](int k, math::Vec<double>& values) {
    if (k < 0 || static_cast<std::size_t>(k) >= view.series.size()) return;
    set_series_weights(data, view.series[static_cast<std::size_t>(k)], values);
  });
}

bool Base_settings::weighs_rows() const {
  return has_weight_expression() && !weight_expression_tree(weight_expression(), context).is_constant();
}

void Base_settings::apply_weight_expression_to_view(math::Data_set_view& view) const {
  if (!has_weight_expression()) return;
  const math::Expression e = weight_expression_tree(weight_expression(), context);
  e.evaluate_all_double(view, context, [&](int k, math::Vec<double>& values) {
    if (k < 0 || static_cast<std::size_t>(k) >= view.rows.size()) return;
    const std::size_t rows = view.rows[static_cast<std::size_t>(k)].size();
    // A view without weights weighs every row 1.
    if (view.weights.size() < view.rows.size()) view.weights.resize(view.rows.size());
    std::vector<double>& w = view.weights[static_cast<std::size_t>(k)];
    if (w.size() != rows) w.resize(rows, 1.0);
    for (std::size_t r = 0; r < rows; ++r) {
      if (w[r] == 0.0) continue;
      const double v = value_at(values, r);
      w[r] = std::isfinite(v) && v > 0 ? v : 0.0;
    }
  });
}

}  // namespace evo
