#include "evo/settings/variable_pruning.hpp"

#include "math/data/data_set.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/visitor.hpp"
#include "math/kernels/vec.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

namespace math {
namespace {

class Used_variable_marker : public Expression_visitor {
 public:
  explicit Used_variable_marker(std::vector<bool>& used) : used_(used) {}

  bool previsit(const Expression& node) override {
    if (node.op.id == op::INPUT_VARIABLE) mark(node.op.x_index);
    else if (op::is_variable_history(node.op.id)) mark(node.op.misc_index);
    return true;
  }

 private:
  void mark(std::int32_t i) {
    if (i >= 0 && static_cast<std::size_t>(i) < used_.size()) used_[static_cast<std::size_t>(i)] = true;
  }
  std::vector<bool>& used_;
};

class Variable_remapper : public Expression_mutator {
 public:
  explicit Variable_remapper(const std::vector<int>& map) : map_(map) {}

  void postvisit(Expression& node) override {
    if (node.op.id != op::INPUT_VARIABLE) return;
    const std::int32_t i = node.op.x_index;
    if (i < 0 || static_cast<std::size_t>(i) >= map_.size()) return;
    Op fresh(op::INPUT_VARIABLE);
    fresh.x_index = map_[static_cast<std::size_t>(i)];
    node = Expression(fresh);
  }

 private:
  const std::vector<int>& map_;
};

}  // namespace

void Expression::mark_used_variables(std::vector<bool>& used) const {
  Used_variable_marker marker(used);
  accept_visitor(marker);
}

void Expression::remap_variables(const std::vector<int>& map) {
  Variable_remapper remapper(map);
  accept_mutator(remapper);
}

void Expression::add_missing_functions(const Context& context, std::int32_t n) {
  Expression& target = op.id == op::EQUATION_EQUAL && args.size() >= 2 ? args[1] : *this;
  for (std::int32_t k = 0; k < n; ++k) {
    if (find_last_function(k) != nullptr) continue;
    target.add(Expression::from_string(" + 0*f" + std::to_string(k) + "()", context));
  }
}

}  // namespace math

namespace evo {
namespace {

// The variables of an expression text, marked the way the relation's are.
void mark_text(const std::string& text, const math::Context& context, std::vector<bool>& used) {
  if (text.empty()) return;
  math::Expression::from_string(text, context).mark_used_variables(used);
}

bool holds_variable_history(const math::Expression& e) {
  if (math::op::is_variable_history(e.op.id)) return true;
  return std::any_of(e.args.begin(), e.args.end(), holds_variable_history);
}

}  // namespace

void collect_used_variables(const math::Expression& relation, const math::Context& context,
                            const std::string& weight_expression, const std::vector<Variable_options>& options,
                            std::vector<bool>& used) {
  relation.mark_used_variables(used);
  mark_text(weight_expression, context, used);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(context.num_inputs, 0)), options.size());
  for (std::size_t k = 0; k < n; ++k) {
    const Variable_options& o = options[k];
    if (o.filter) mark_text(o.filter_expression, context, used);
    // A step that leaves rows out holds for its variable read or not: the figures leave those
    // rows out, so the search must not fit them. The step lives in the variable's record,
    // which goes with the variable: a filter is kept with it whatever its text names (which
    // it reads, marked above), and so are the steps that leave rows out by its own values.
    if ((o.filter || o.outliers || o.leaves_out_missing_rows()) && k < used.size()) used[k] = true;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const Variable_options& o = options[k];
    if (!o.normalized && !o.smooth) continue;
    if (!relation.uses_variable(static_cast<std::int32_t>(k))) continue;
    if (o.normalized) {
      mark_text(o.normalized_offset, context, used);
      mark_text(o.normalized_scale, context, used);
    }
    if (o.smooth) {
      mark_text(o.smooth_along, context, used);
      if (k < used.size()) used[k] = true;
      mark_text(o.smooth_weight, context, used);
    }
  }
}

bool remove_unused_variables(math::Data_set& data, math::Context& context, std::vector<Variable_options>& options,
                             const std::string& weight_expression, math::Expression& relation) {
  if (holds_variable_history(relation)) return false;
  const std::size_t c = data.series.empty() ? 0 : data.series[0].x.size();
  std::vector<bool> used(c, false);
  collect_used_variables(relation, context, weight_expression, options, used);

  std::vector<int> kept(c);
  std::iota(kept.begin(), kept.end(), 0);
  bool removed = false;
  for (std::size_t i = c; i-- > 0;) {
    if (used[i]) continue;
    for (math::Data_series& s : data.series) {
      if (i < s.x.size()) s.x.erase(s.x.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The statistics follow their columns.
    if (i < data.x_stats.size()) data.x_stats.erase(data.x_stats.begin() + static_cast<std::ptrdiff_t>(i));
    const std::int32_t column = static_cast<std::int32_t>(i);
    const std::int32_t m = context.raw_variable_position(column);
    if (m >= 0) {
      const auto at = static_cast<std::size_t>(m);
      if (at < context.variable_names.size()) {
        context.variable_names.erase(context.variable_names.begin() + static_cast<std::ptrdiff_t>(at));
      }
      context.allowed_raw_vars.erase(context.allowed_raw_vars.begin() + static_cast<std::ptrdiff_t>(at));
      for (std::int32_t& raw : context.allowed_raw_vars) {
        if (raw >= column) --raw;
      }
      --context.num_inputs;
      // The record belongs to the input variable that read the column.
      if (at < options.size()) options.erase(options.begin() + static_cast<std::ptrdiff_t>(at));
    }
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
  }
  if (!removed) return false;
  // The columns moved: cached statistics of the old layout must not answer for the new one.
  data.new_hash();
  std::vector<int> map(c, 0);
  for (std::size_t h = 0; h < kept.size(); ++h) map[static_cast<std::size_t>(kept[h])] = static_cast<int>(h);
  relation.remap_variables(map);
  return true;
}

void set_series_weights(math::Data_set& data, int series, const math::Vec<double>& values) {
  if (series < 0 || static_cast<std::size_t>(series) >= data.series.size()) return;
  math::Data_series& s = data.series[static_cast<std::size_t>(series)];
  if (s.x.empty()) return;
  const int n = s.x[0].size();
  if (n < 1) return;
  if (s.w.size() != n) {
    // A series without weights weighs every row 1; a weight list of another length (only a
    // damaged file has one) is brought to one weight per row the same way.
    const int had = s.w.size();
    s.w.resize(n);
    for (int r = had; r < n; ++r) s.w[r] = 1.0;
  }
  for (int r = 0; r < n; ++r) {
    double v = std::numeric_limits<double>::quiet_NaN();
    if (values.count != 0) v = values.value;
    else if (static_cast<std::size_t>(r) < values.data.size()) v = values.data[static_cast<std::size_t>(r)];
    s.w[r] = std::isfinite(v) && v > 0 ? v : 0.0;
  }
}

}  // namespace evo
