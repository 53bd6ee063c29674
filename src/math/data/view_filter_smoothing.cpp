// The preparation steps that evaluate expressions over the view: the row filter and the
// smoothing of variables by splines.

#include "math/data/data_set_view.hpp"

#include "math/data/spline.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace math {

namespace {

// Expressions of a view without a context are parsed and evaluated against an empty one: no
// variable name is known, so a filter text naming one does not parse and removes nothing.
const Context& context_or_empty(const Context* context) {
  static const Context* const empty = new Context();  // never destroyed: views may outlive exit
  return context != nullptr ? *context : *empty;
}

// Calls visit(k, j, value) for every view row, with the expression's value there (interface
// form: no nested-function bodies).
template <class Visit>
void evaluate_every_row(const Data_set_view& view, const Expression& e, const Context& context,
                        Visit visit) {
  Value_stack<double> stack;
  for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k) {
    std::int32_t row = 0;
    const View_row source{&view, static_cast<std::int32_t>(k), &row};
    for (std::size_t j = 0; j < view.rows[k].size(); ++j) {
      row = static_cast<std::int32_t>(j);
      double x = std::numeric_limits<double>::quiet_NaN();
      e.evaluate_row_double(&view, source.series, &row, &source, &context, nullptr, stack, &x);
      visit(k, j, x);
    }
  }
}

Expression variable_node(std::int32_t i) {
  Op op(op::INPUT_VARIABLE);
  op.x_index = i;
  return Expression(op);
}

Expression constant_node(double value) {
  Op op(op::CONSTANT);
  op.real = value;
  return Expression(op);
}

}  // namespace

void Data_set_view::remove_filtered_rows() {
  value_mode = plain_mode;
  const Context& expression_context = context_or_empty(context);
  for (std::size_t i = 0; i < variables.size() && i < variable_options.size(); ++i) {
    const evo::Variable_options& o = variable_options[i];
    if (!o.filter) continue;
    // A text that does not parse is a constant NaN, and a constant, whatever its value, keeps
    // every row: only a filter that depends on the row can tell rows apart.
    const Expression filter = Expression::from_string(o.filter_expression, expression_context);
    if (filter.is_constant()) continue;
    // The filter reads a missing value as its column's iqm, a value nobody measured: it cannot
    // tell whether such a row passes, and keeps none where a variable it reads has no value,
    // whatever the missing-value step would later put there.
    std::vector<bool> read(variable_options.size(), false);
    filter.mark_used_variables(read);
    const auto lacks_read_value = [&](std::size_t k, std::size_t j) {
      const std::int32_t s = series[k];
      const std::int32_t r = rows[k][j];
      if (s < 0 || static_cast<std::size_t>(s) >= data_set->series.size() || r < 0) return false;
      const Data_series& source = data_set->series[static_cast<std::size_t>(s)];
      for (std::size_t v = 0; v < read.size() && v < source.x.size(); ++v)
        if (read[v] && r < source.x[v].size() && !std::isfinite(source.x[v][r])) return true;
      return false;
    };
    std::vector<std::vector<std::int32_t>> removed(rows.size());
    bool any = false;
    evaluate_every_row(*this, filter, expression_context, [&](std::size_t k, std::size_t j, double x) {
      // 0, negative values and NaN remove the row.
      if (x > 0.0 && (data_set == nullptr || !lacks_read_value(k, j))) return;
      removed[k].push_back(static_cast<std::int32_t>(j));
      any = true;
    });
    if (any) remove_rows(removed);
  }
}

void Data_set_view::apply_smoothing() {
  if (data_set == nullptr) return;
  const Context& expression_context = context_or_empty(context);
  // The splines are fitted over every row of the data set that passes the other steps, not
  // only over this view's rows (a training view is smoothed over all the data). One copy
  // serves every smoothed variable; it never sees the smoothed values stored here, so each
  // variable is smoothed from its own prepared values.
  std::optional<Data_set_view> all_rows;
  for (std::size_t i = 0; i < variables.size() && i < variable_options.size(); ++i) {
    const evo::Variable_options& o = variable_options[i];
    if (!o.smooth) continue;
    if (!all_rows) {
      all_rows.emplace(*this, *data_set);
      // The copy's steps run as a refresh does, without this view's replacements.
      all_rows->cached_values.clear();
      build_index_tables(*data_set, all_rows->series, all_rows->rows, all_rows->weights);
      all_rows->remove_outlier_rows();
      all_rows->remove_filtered_rows();
      all_rows->apply_missing_methods();
    }
    const Data_set_view& copy = *all_rows;
    Expression weight = Expression::from_string(o.smooth_weight, expression_context);
    // The default weight text "<none>" does not parse, and so gives equal weights.
    if (weight.is_constant()) weight = constant_node(1.0);
    const Expression along = Expression::from_string(o.smooth_along, expression_context);
    const auto v = static_cast<std::int32_t>(i);
    const std::shared_ptr<Spline_set> spline = make_spline_set(
        copy, along, variable_node(v), weight, expression_context, o.smooth_amount, 3, nullptr);
    evaluate_every_row(copy, along, expression_context, [&](std::size_t k, std::size_t j, double a) {
      // A previous-row replacement made by the missing-value step stays.
      cached_values.emplace(Value_key{copy.series[k], copy.rows[k][j], v}, spline->value(a));
    });
  }
}

}  // namespace math
