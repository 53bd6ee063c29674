// Variable influence: the partial dependence of a model on one input, its slopes and their
// summaries; the per-solution report rows and the cumulative fit over them.

#include "evo/analysis/influence.hpp"

#include "evo/analysis/solution_info.hpp"
#include "evo/analysis/strip_target_context.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/column/column_rows.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "math/series/compensated_sum.hpp"
#include "utility/log.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>
#include <utility>

namespace evo {

namespace {

// With at most 500 input values, each tried on about 500 rows or fewer, one input costs at most
// around 250,000 model values however large the data set is.
constexpr std::int64_t max_points = 500;
constexpr std::uint64_t sampled_rows = 500;

// False for NaN as well as for both infinities, because a comparison with NaN fails.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The smallest magnitude that rounds to an infinite float: FLT_MAX plus half its last step. A
// conversion of a double at or beyond it is skipped before it is made, as its result is out of
// the float range.
const double float_overflow = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);

// Evaluates `e` at positions `rows` of view series `series` and hands every value to `f`, a
// value broadcast over the rows once per row.
template <class F>
void for_each_value(const math::Expression& e, Influence_context& ctx, std::int32_t series,
                    const std::vector<int>& rows, F&& f) {
  // The stack and the value buffer in `ctx` are reused by the next evaluation, so `f` must not
  // evaluate anything through the same context while the values are being read.
  const math::View_rows source{ctx.view, series, &rows};
  e.evaluate_column_double_view(ctx.view, series, &rows, &source, ctx.context, &ctx.stack, &ctx.values);
  // A nonzero count marks a single value standing for the whole column. Repeating it per row keeps
  // `x` and `z` aligned with the row lists and gives each row its weight in a mean.
  if (ctx.values.count != 0) {
    for (std::size_t i = 0; i < rows.size(); ++i) f(ctx.values.value);
  } else {
    for (const double v : ctx.values.data) f(v);
  }
}

// The distinct single-precision values of `x`, ascending, back in double; at most 500 of them
// taken evenly by rank, the smallest and the largest among them.
std::vector<double> sample_points(const std::vector<double>& x) {
  // Going through float merges doubles that differ only in their last digits. Neighbouring points
  // are thus distinct floats, and the slope between them never divides by zero.
  std::vector<float> converted;
  converted.reserve(x.size());
  for (const double v : x) {
    if (std::isnan(v) || std::fabs(v) >= float_overflow) continue;
    converted.push_back(static_cast<float>(v));
  }
  std::sort(converted.begin(), converted.end());
  converted.erase(std::unique(converted.begin(), converted.end()), converted.end());
  const auto n = static_cast<std::int64_t>(converted.size());
  const std::int64_t t = std::min(n, max_points);
  // A single distinct value gives t = 1, and the divisor t - 1 would be zero; it is held at 1.
  // With no values the loop below does not run.
  const std::int64_t w = std::max<std::int64_t>(1, t - 1);
  std::vector<double> points;
  points.reserve(static_cast<std::size_t>(t));
  // With n = 1000, t is 500 and w is 499: m = 1 takes rank 999 / 499 = 2 and m = 499 takes rank
  // 999, the largest. With n up to 500 the rank is m itself, so every value is taken.
  for (std::int64_t m = 0; m < t; ++m) points.push_back(static_cast<double>(converted[static_cast<std::size_t>(m * (n - 1) / w)]));
  return points;
}

// A draw from 0 to i on 32-bit outputs, by rejection, so that every library gives the same j.
std::uint32_t draw_up_to(std::mt19937& generator, std::uint32_t i) {
  const std::uint64_t span = static_cast<std::uint64_t>(i) + 1;
  // The outputs are cut into `span` equal blocks of q, and what lies beyond the last block is
  // drawn again, so no result is favoured. For i = 2, q is 1431655765 and only the output
  // 4294967295 is rejected.
  const std::uint64_t q = 4294967295ull / span;
  std::uint64_t r = 0;
  do {
    r = generator();
  } while (r >= span * q);
  return static_cast<std::uint32_t>(r / q);
}

math::Expression constant(double v) {
  math::Expression e{math::Op(math::op::CONSTANT)};
  e.op.real = v;
  return e;
}

}  // namespace

// Picks rows spread evenly over the ranks of the model's values, so that the sample covers its
// whole output range. `model_values` must hold one value per listed row, series after series in
// the order of `row_lists`. The result has one list per series, in order of model value rather
// than of row.
std::vector<std::vector<int>> select_sample_rows(const Influence_context& ctx, const std::vector<double>& model_values) {
  // A small data set is used whole, rows with non-finite model values included; the averaging
  // skips what is not finite at each point.
  if (ctx.num_usable_rows <= static_cast<std::int64_t>(sampled_rows)) return ctx.row_lists;
  std::vector<Valued_row> entries;
  std::size_t g = 0;
  for (std::size_t s = 0; s < ctx.row_lists.size(); ++s) {
    for (const int row : ctx.row_lists[s]) {
      const double v = g < model_values.size() ? model_values[g] : std::numeric_limits<double>::quiet_NaN();
      // Advances for skipped values too, otherwise all later rows would be paired with the wrong
      // value.
      ++g;
      if (finite(v)) entries.push_back(Valued_row{static_cast<std::int32_t>(s), row, v});
    }
  }
  std::vector<std::vector<int>> lists(static_cast<std::size_t>(ctx.num_series));
  if (entries.empty()) return lists;
  // Only finite values are sorted, so the plain order is a strict weak order here.
  std::sort(entries.begin(), entries.end(), [](const Valued_row& a, const Valued_row& b) { return a.value < b.value; });

  // The fixed seed makes a repeated call on the same data choose the same rows, so the reported
  // influence does not change from one call to the next.
  std::mt19937 generator(31337);
  for (std::size_t begin = 0; begin < entries.size();) {
    std::size_t end = begin + 1;
    while (end < entries.size() && entries[end].value == entries[begin].value) ++end;
    // Shuffles each run of equal values, as the ranks within a run mean nothing and the even picks
    // would otherwise follow the order the sort happened to leave. A model that is constant on all
    // rows forms one run, and its sample is then a random one.
    for (std::size_t i = 1; i < end - begin; ++i) {
      const std::uint32_t j = draw_up_to(generator, static_cast<std::uint32_t>(i));
      std::swap(entries[begin + i], entries[begin + j]);
    }
    begin = end;
  }

  const std::uint64_t last = entries.size() - 1;
  // The first and last entries are always picked. When fewer than 500 rows have finite values,
  // rows repeat: with 100 entries, k = 0 to 5 all give index 0 and k = 6 gives 1.
  for (std::uint64_t k = 0; k < sampled_rows; ++k) {
    const Valued_row& pick = entries[static_cast<std::size_t>(k * last / (sampled_rows - 1))];
    lists[static_cast<std::size_t>(pick.series)].push_back(pick.row);
  }
  return lists;
}

// For each sampled value of the input, the input is replaced in the model by that constant and the
// model is averaged over the sampled rows. The slopes between neighbouring averages are then
// scaled and summarised. Fewer than two distinct input values leave no slope, and the default
// stats are returned.
Influence_stats compute_influence(const math::Expression& model, const math::Expression& input,
                                  const math::Data_set_view& view, const math::Context& context,
                                  bool unwrap_history) {
  Influence_context ctx;
  ctx.view = &view;
  ctx.context = &context;
  // Only the right side of an equation is the model; anything else is taken whole.
  ctx.model = model.op.id == math::op::EQUATION_EQUAL && model.args.size() >= 2 ? model.args[1] : model;
  ctx.input = input;
  // A negated input is varied through its inner expression, and `negated` restores the sign in two
  // places: when the values are collected and when a point is put into the model. For the input
  // -x, the point 3 sets x to -3.
  if (ctx.input.op.id == math::op::NEGATE && !ctx.input.args.empty()) {
    // Moved out to a temporary first, because the argument lives inside the expression that is
    // being assigned to.
    math::Expression inner = std::move(ctx.input.args[0]);
    ctx.input = std::move(inner);
    ctx.negated = true;
  }
  // Peels nested history operators until the expression beneath them is reached, so that this
  // expression is varied and not its history. A variable's history operator is expanded first to
  // obtain its argument, and that ends the loop.
  while (unwrap_history) {
    if (math::op::is_expression_history(ctx.input.op.id) && !ctx.input.args.empty()) {
      math::Expression inner = std::move(ctx.input.args[0]);
      ctx.input = std::move(inner);
    } else {
      if (math::op::is_variable_history(ctx.input.op.id)) {
        math::Expression form = math::Expression::expand_variable_history_op(ctx.input, context);
        ctx.input = std::move(form.args[0]);
      }
      break;
    }
  }
  ctx.num_series = static_cast<std::int64_t>(view.series.size());
  ctx.num_usable_rows = context.num_usable_rows(view);
  // Rows before the largest history offset are left out. An offset of 3 in a series of 10 rows
  // keeps positions 3 to 9; a negative offset counts as 0.
  const int first = std::max(0, context.max_history_offset);
  ctx.row_lists.resize(view.series.size());
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    const int n = s < view.rows.size() ? static_cast<int>(view.rows[s].size()) : 0;
    for (int r = first; r < n; ++r) ctx.row_lists[s].push_back(r);
  }

  // Both are filled series by series in the order of `row_lists`, which select_sample_rows relies
  // on to match `z` to its rows.
  std::vector<double> x;
  std::vector<double> z;
  for (std::size_t s = 0; s < ctx.row_lists.size(); ++s) {
    const std::vector<int>& rows = ctx.row_lists[s];
    if (rows.empty()) continue;
    const auto series = static_cast<std::int32_t>(s);
    for_each_value(ctx.input, ctx, series, rows, [&](double v) { x.push_back(ctx.negated ? -v : v); });
    for_each_value(ctx.model, ctx, series, rows, [&](double v) { z.push_back(v); });
  }

  // The points come from all usable rows, not from the sample, so the extremes of the input are
  // covered even if their rows are not sampled.
  const std::vector<double> points = sample_points(x);
  const std::vector<std::vector<int>> sample = select_sample_rows(ctx, z);

  std::vector<double> dependence;
  dependence.reserve(points.size());
  for (const double c : points) {
    math::Expression fixed = ctx.model;
    fixed.replace_subexpression(ctx.input, constant(ctx.negated ? -c : c), context);
    math::Scaled_sum<1> sum;
    std::int64_t count = 0;
    for (std::size_t s = 0; s < sample.size(); ++s) {
      if (sample[s].empty()) continue;
      for_each_value(fixed, ctx, static_cast<std::int32_t>(s), sample[s], [&](double v) {
        // Rows where the model has no finite value at this point are left out of this mean only,
        // so `count` can differ from point to point.
        if (!finite(v)) return;
        sum.add([v](double f) { return v * f; });
        ++count;
      });
    }
    // A point without any finite value gets 0 rather than NaN and still takes part in the slopes
    // on both sides of it.
    dependence.push_back(count > 0 ? sum.mean(static_cast<double>(count)) : 0.0);
  }

  std::vector<double> slopes;
  for (std::size_t m = 0; m + 1 < points.size(); ++m) {
    const double s = (dependence[m + 1] - dependence[m]) / (points[m + 1] - points[m]);
    if (finite(s)) slopes.push_back(s);
  }
  Influence_stats stats;
  if (slopes.empty()) return stats;

  stats.input_spread = value_spread(x);
  stats.output_spread = value_spread(z);
  // Makes slopes comparable between inputs of different units: with an input spread of 3 and an
  // output spread of 12 the scale is 0.25, and a slope of 2 is reported as 0.5.
  stats.scale = stats.input_spread / stats.output_spread;
  // A spread of zero makes the scale or its inverse infinite or NaN; the slopes then stay
  // unscaled.
  if (!finite(stats.scale) || !finite(1.0 / stats.scale)) stats.scale = 1.0;

  std::vector<double> absolute;
  std::vector<double> negative;
  std::vector<double> positive;
  for (const double s : slopes) {
    absolute.push_back(std::fabs(s));
    if (s <= 0) negative.push_back(std::fabs(s));
    if (s >= 0) positive.push_back(std::fabs(s));
  }
  stats.slopes = summarize_values(slopes, stats.scale);
  stats.abs_slopes = summarize_values(absolute, stats.scale);
  stats.negative_slopes = summarize_values(negative, stats.scale);
  stats.positive_slopes = summarize_values(positive, stats.scale);
  // The zero slopes are in both side summaries; the side counts keep only the strict signs.
  const std::int32_t zeros =
      stats.negative_slopes.finite_count + stats.positive_slopes.finite_count - stats.slopes.finite_count;
  // For slopes -1, 0, 0 and 2 both sides count 3 and the total is 4, so zeros is 2 and each side
  // ends with 1. The side means are not recomputed and still include the zeros.
  stats.negative_slopes.finite_count -= zeros;
  stats.positive_slopes.finite_count -= zeros;
  stats.last_slope = slopes.back() * stats.scale;
  return stats;
}

// Turns R squared values into a curve that never falls: 0.4, 0.3, NaN, 0.7 become 40, 40, 40, 70.
// Negative values count as 0.
std::vector<double> cumulative_percentages(const std::vector<double>& r2) {
  std::vector<double> percent;
  percent.reserve(r2.size());
  for (const double v : r2) {
    double p = 100.0 * v;
    // A NaN R squared (a model that cannot be evaluated with the later variables held) explains
    // nothing more: counted as 0, it can neither lower the curve nor pass as a value.
    if (!(p > 0)) p = 0;
    if (!percent.empty() && percent.back() > p) p = percent.back();
    percent.push_back(p);
  }
  return percent;
}

// ---- The report rows ----

std::vector<Variable_influence> Solution_info::variable_influence(const Report_settings& report) const {
  std::vector<Variable_influence> rows;
  if (!solution) return rows;
  const math::Expression equation = display_equation_in(report.context);
  // Must come before `args[1]` is read, since display_equation_in can return a bare constant
  // instead of an equation.
  check_equation(equation);
  math::Expression model = equation.args[1];
  model.expand_integer_powers();

  const math::Context& ctx = report.context;
  const math::Data_set_view& view = *report.full_view;
  for (std::int32_t i = 0; i < ctx.num_inputs; ++i) {
    if (!model.uses_variable(i)) continue;
    math::Expression variable{math::Op(math::op::INPUT_VARIABLE)};
    variable.op.x_index = i;
    const Influence_stats r = compute_influence(model, variable, view, ctx, true);
    const std::int32_t p = r.positive_slopes.finite_count;
    const std::int32_t q = r.negative_slopes.finite_count;
    // Zero slopes are in neither count, so 3 rising and 1 falling give 0.75 and 0.25 whatever the
    // number of flat ones. Without any signed slope the divisor is 1 and both fractions are 0.
    const double d = p + q > 1 ? static_cast<double>(p + q) : 1.0;
    Variable_influence row;
    row.variable = i;
    row.influence = r.abs_slopes.mean;
    row.fraction_positive = p / d;
    row.fraction_negative = q / d;
    row.magnitude_positive = r.positive_slopes.mean;
    row.magnitude_negative = r.negative_slopes.mean;
    // Multiplying a scaled magnitude by this gives back the slope in the data's own units.
    row.inverse_scale = 1.0 / r.scale;
    row.variable_sd =
        (view.data_set != nullptr ? view.data_set->column_stats(i) : math::Data_set::default_stats()).sd;
    // The name comes from the user's data: an argument, never part of the format.
    const std::string name = static_cast<std::size_t>(i) < ctx.variable_names.size() ? ctx.variable_names[i] : "";
    HV_DLOG(hv::log_component::EVO, hv::log_level::DEBUG,
            " Influence of variable %2d %-20s: influence=%.4f, fraction(+)=%.4f, magnitude(+)=%.4f, "
            "fraction(-)=%.4f, magnitude(-)=%.4f",
            i, name.c_str(), row.influence, row.fraction_positive, row.magnitude_positive, row.fraction_negative,
            row.magnitude_negative);
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), influence_greater);
  return rows;
}

// Shows how the fit grows as variables are released one after another in the order of `rows`, so
// that order decides each variable's step. For rows x2, x0, x1 the first value holds x0 and x1,
// the second only x1, and the last none.
std::vector<std::pair<std::int32_t, double>> Solution_info::cumulative_fit(
    Report_settings& report, const std::vector<Variable_influence>& rows) const {
  std::vector<std::pair<std::int32_t, double>> fit;
  if (!solution || report.validation_view->variables.empty()) return fit;
  const math::Expression equation = display_equation_in(report.context);
  check_equation(equation);
  const math::Expression& left = equation.args[0];
  const math::Expression& right = equation.args[1];

  std::unordered_set<int> frozen;
  for (const Variable_influence& row : rows) frozen.insert(row.variable);
  std::vector<double> r2;
  r2.reserve(rows.size());
  for (const Variable_influence& row : rows) {
    frozen.erase(row.variable);
    // A fresh copy for each row, because freezing changes the model and a variable released later
    // has to be present again.
    math::Expression model = right;
    model.freeze_variables(frozen, *report.validation_view);
    r2.push_back(equation_error_r2(left, model, *report.validation_view, report, false));
  }
  const std::vector<double> percent = cumulative_percentages(r2);
  for (std::size_t j = 0; j < rows.size(); ++j) fit.emplace_back(rows[j].variable, percent[j]);
  return fit;
}

}  // namespace evo
