#include "evo/metrics/implicit_derivative.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/row_values.hpp"
#include "evo/metrics/weighted_p2_quantile.hpp"
#include "math/row/value_stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace evo {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double median_probability = 0.5;
// The weight of the median's penalty, ln(1 + m^2) / 64.
constexpr double median_penalty_weight = 0.015625;

double abs_or_infinity(double x) { return std::isnan(x) ? infinity : std::fabs(x); }

// The derivative at x(1) of the parabola through the three points (x(q), y(q)).
double three_point_slope(const double (&x)[3], const double (&y)[3]) {
  const double t0 = y[0] * (x[1] - x[2]) / ((x[0] - x[1]) * (x[0] - x[2]));
  const double t1 = y[1] * ((x[1] - x[0]) + (x[1] - x[2])) / ((x[1] - x[2]) * (x[1] - x[0]));
  const double t2 = y[2] * (x[1] - x[0]) / ((x[2] - x[0]) * (x[2] - x[1]));
  return (t0 + t1) + t2;
}

// The smaller in magnitude of a direct slope estimate and the reciprocal of the other one: the
// direct estimate wins a tie, a number beats NaN, and of two NaNs the direct one is kept.
double smaller_slope(double direct, double reciprocal) {
  if (std::isnan(reciprocal)) return direct;
  if (std::isnan(direct)) return reciprocal;
  return std::fabs(reciprocal) < std::fabs(direct) ? reciprocal : direct;
}

double column_sd(const math::Data_set_view& view, std::int32_t v) {
  return view.data_set != nullptr ? view.data_set->column_stats(v).sd : std::numeric_limits<double>::quiet_NaN();
}

// A variable can join a pair when F reads it as an Input Variable (not only through a history
// form) and the data look continuous in it.
bool pair_variable(const math::Expression& f, const math::Data_set_view& view, std::int32_t v) {
  return f.contains_variable(v) && view.looks_continuous(v);
}

// Families A and C: every position from start + 1 to n - 2 of every series. The counts are
// those of every position from the start, neighbours or not.
struct Interior_view_rows {
  const math::Data_set_view& view;
  std::int64_t start;

  std::int64_t series_length(std::size_t s) const {
    return s < view.rows.size() ? static_cast<std::int64_t>(view.rows[s].size()) : 0;
  }
  std::int64_t median_evaluations() const {
    std::int64_t n = 0;
    for (std::size_t s = 0; s < view.series.size(); ++s) n += std::max<std::int64_t>(0, series_length(s) - start);
    return n;
  }
  std::int64_t pair_evaluations() const { return 2 * median_evaluations(); }
  template <class Each>
  void for_each(const Each& each) const {
    for (std::size_t s = 0; s < view.series.size(); ++s) {
      const std::int64_t n = series_length(s);
      for (std::int64_t p = start + 1; p <= n - 2; ++p) each(static_cast<std::int32_t>(s), static_cast<std::int32_t>(p));
    }
  }
};

// Family B: the predictor's entries in order, each moved to a position with two neighbours;
// an entry outside the view's row lists, or in a series too short for neighbours, is skipped.
struct Predictor_rows {
  const math::Data_set_view& view;
  const std::vector<Predictor_sample>& samples;

  std::int64_t median_evaluations() const { return 0; }
  std::int64_t pair_evaluations() const { return static_cast<std::int64_t>(samples.size()); }
  template <class Each>
  void for_each(const Each& each) const {
    for (const Predictor_sample& sample : samples) {
      if (sample.series < 0 || static_cast<std::size_t>(sample.series) >= view.rows.size()) continue;
      const std::int64_t n = static_cast<std::int64_t>(view.rows[static_cast<std::size_t>(sample.series)].size());
      std::int64_t p = sample.row <= 0 ? std::int64_t{sample.row} + 1 : sample.row;
      if (p >= n - 1) p = n - 2;
      if (p <= 0) continue;
      each(sample.series, static_cast<std::int32_t>(p));
    }
  }
};

template <class Rows>
double implicit_error_over(const math::Expression& f, const math::Data_set_view& view, Engine_settings& settings,
                           const Rows& rows) {
  const math::Context& context = settings.context;
  // One stack for every value and derivative of the call; it grows during the first rows.
  math::Value_stack<double> stack;

  Weighted_p2_quantile median(median_probability);
  if (const std::int64_t n = rows.median_evaluations(); n != 0) settings.add_evaluations(n);
  rows.for_each([&](std::int32_t s, std::int32_t p) {
    const double w = view.row_weight(s, p);
    median.add(math::evaluate_at_row(f, view, s, p, context, stack), w);
  });
  const double m = median.value();
  const double penalty = median_penalty_weight * std::log1p(m * m);

  double best = infinity;
  const std::int32_t inputs = context.num_inputs;
  for (std::int32_t a = 0; a < inputs; ++a) {
    if (!pair_variable(f, view, a)) continue;
    for (std::int32_t b = a + 1; b < inputs; ++b) {
      if (!pair_variable(f, view, b)) continue;
      Error_sums sums;
      if (const std::int64_t n = rows.pair_evaluations(); n != 0) settings.add_evaluations(n);
      rows.for_each([&](std::int32_t s, std::int32_t p) {
        add_implicit_slope_error(sums, view, settings, s, p, f, a, b, stack);
      });
      const double v = sums.mean() + penalty;
      // A NaN pair is ignored; the first of equal pairs is kept.
      if (v < best) best = v;
    }
  }
  return best;
}

// F of families A and B: the relation with the solution's functions inlined; an equation
// becomes its left side less its right side.
math::Expression inlined_relation(const Solution& solution, const Engine_settings& settings) {
  math::Expression f = settings.search_relation;
  f.inline_function_calls(solution.equations, settings.context);
  if (f.op.id == math::op::EQUATION_EQUAL) f.op.id = math::op::SUBTRACT;
  return f;
}

}  // namespace

void add_implicit_slope_error(Error_sums& sums, const math::Data_set_view& view, const Engine_settings& settings,
                              std::int32_t s, std::int32_t p, const math::Expression& f, std::int32_t a,
                              std::int32_t b, math::Value_stack<double>& stack) {
  double xa[3];
  double xb[3];
  for (std::int32_t k = 0; k < 3; ++k) {
    view.get_value(s, p - 1 + k, a, &xa[k]);
    view.get_value(s, p - 1 + k, b, &xb[k]);
  }
  // The data slopes of b against a and of a against b, each the direct estimate or the
  // reciprocal of the other, whichever is smaller.
  const double slope_ba = smaller_slope(three_point_slope(xa, xb), 1.0 / three_point_slope(xb, xa));
  const double slope_ab = smaller_slope(three_point_slope(xb, xa), 1.0 / slope_ba);

  const math::Context& context = settings.context;
  const double fa = f.row_derivative(view, s, p, context, a, stack);
  const double fb = f.row_derivative(view, s, p, context, b, stack);
  const double w = view.row_weight(s, p);
  const double sd_a = column_sd(view, a);
  const double sd_b = column_sd(view, b);
  const double r_ab = sd_a / sd_b;
  const double r_ba = sd_b / sd_a;

  // Compare in the direction whose data slope, in standard deviations, is nearer 1: the
  // other direction's slope is steep, and a small error in it would weigh too much.
  const double k = abs_or_infinity(1.0 - std::fabs(slope_ba) * r_ab);
  const double q = abs_or_infinity(1.0 - std::fabs(slope_ab) * r_ba);
  // The implied slope db/da is -F_a/F_b, so F_a/F_b + slope_ba is data less model.
  const double error = q > k ? abs_or_infinity(fa / fb + slope_ba) : abs_or_infinity(fb / fa + slope_ab);
  const double ratio = q > k ? r_ab : r_ba;
  sums.add<0>(w, [&](double ws, double) { return (ratio * ws) * error; });
}

double implicit_derivative_error(const math::Expression& f, const math::Data_set_view& view, Engine_settings& settings) {
  const Interior_view_rows rows{view, std::max<std::int64_t>(0, settings.context.max_history_offset)};
  return implicit_error_over(f, view, settings, rows);
}

double solution_error_implicit(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                               bool) {
  return implicit_derivative_error(inlined_relation(solution, settings), view, settings);
}

double solution_fitness_implicit(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool) {
  const Predictor_rows entries{view, rows};
  return implicit_error_over(inlined_relation(solution, settings), view, settings, entries);
}

double equation_error_implicit(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool) {
  const math::Expression f(math::Op(math::op::SUBTRACT), {lhs, rhs});
  return implicit_derivative_error(f, view, settings);
}

}  // namespace evo
