/*
 * Turns the absolute errors of the used rows into a median estimate or an interquartile mean. Each
 * entry point owns a fresh collector, an estimator or a vector of pairs, and lends it by reference
 * to a small accumulator whose add receives the rows from a walk. The median is fed row by row and
 * carries a flag beside the estimator, while the interquartile mean stores its pairs and sorts
 * them only after the walk. Both results pass through metric_form last, so the walks and sums know
 * nothing of the minimise form.
 */
#include "evo/metrics/quantile_errors.hpp"

#include "evo/settings/settings.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/row_walk.hpp"
#include "evo/metrics/weighted_p2_quantile.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evo {
namespace {

constexpr double median_probability = 0.5;

}  // namespace

void Median_error_rows::add(double lhs, double rhs, double w) {
  // Two infinite sides of the same sign also give NaN here, since inf - inf has no value.
  const double e = std::fabs(lhs - rhs);
  // Past its first five samples the estimator would drop a NaN without a trace.
  if (std::isnan(e)) {
    // The flag is never set back to true, so one NaN decides the result even though later rows
    // still reach the estimator.
    numeric = false;
    return;
  }
  estimator.add(e, w);
}

// A NaN error is stored like the others: it counts towards the number of pairs and so shifts the
// quartile positions.
void Iqme_rows::add(double lhs, double rhs, double w) { pairs.emplace_back(std::fabs(lhs - rhs), w); }

bool error_less(const Error_pair& a, const Error_pair& b) { return math::nan_last_less(a.first, b.first); }

double interquartile_weighted_mean(std::vector<Error_pair>& pairs) {
  // Reorders the caller's vector in place. The order of equal errors is unspecified, so when a tie
  // with unequal weights straddles a window edge, which weight counts is unspecified too.
  std::sort(pairs.begin(), pairs.end(), error_less);
  const std::size_t n = pairs.size();
  // Integer division sets the window: 10 pairs give lo = 2 and hi = 7, so positions 2 to 6 count.
  // With 8 pairs it is 2 to 5, and up to two NaN errors, sorted to positions 6 and 7, leave the
  // mean untouched.
  const std::size_t lo = n / 4;
  const std::size_t hi = 3 * n / 4;
  // Holds for 0 and 1 pairs, where both bounds are 0. Two pairs give lo = 0 and hi = 1, so the
  // smaller error alone is the result.
  if (lo >= hi) return std::numeric_limits<double>::quiet_NaN();
  Error_sums sums;
  for (std::size_t i = lo; i < hi; ++i) {
    const double e = pairs[i].first;
    // The term is linear in the value factor f, hence add<1>; a squared term would need add<2>.
    sums.add<1>(pairs[i].second, [e](double ws, double f) { return (e * f) * ws; });
  }
  return sums.mean();
}

namespace {

double median_value(const Weighted_p2_quantile& estimator, bool numeric, bool minimise) {
  // The flag is tested first, because the estimator's own value shows no sign of the rows withheld
  // from it.
  return metric_form(numeric ? estimator.value() : std::numeric_limits<double>::quiet_NaN(), minimise);
}

double iqme_value(std::vector<Error_pair>& pairs, bool minimise) {
  return metric_form(interquartile_weighted_mean(pairs), minimise);
}

}  // namespace

// ---- Median error ----

bool solution_error_median_error_sums(Weighted_p2_quantile& estimator, const math::Expression& lhs,
                                      const math::Expression& rhs, const Solution& solution,
                                      const math::Data_set_view& view, Engine_settings& settings) {
  // The accumulator holds only a reference, so the samples outlive it in the caller's estimator;
  // its flag does not, and has to be returned.
  Median_error_rows rows{estimator};
  walk_solution_sides(rows, lhs, rhs, solution, view, settings);
  return rows.numeric;
}
bool equation_error_median_error_sums(Weighted_p2_quantile& estimator, const math::Expression& lhs,
                                      const math::Expression& rhs, const math::Data_set_view& view,
                                      Engine_settings& settings) {
  Median_error_rows rows{estimator};
  walk_equation_rows(rows, lhs, rhs, view, settings);
  return rows.numeric;
}
bool solution_fitness_median_error_sums(Weighted_p2_quantile& estimator, const Solution& solution,
                                        const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                        Engine_settings& settings) {
  Median_error_rows walk{estimator};
  walk_predictor_rows(walk, solution, rows, view, settings);
  return walk.numeric;
}

double solution_error_median_error(const Solution& solution, const math::Data_set_view& view,
                                   Engine_settings& settings, bool minimise) {
  Weighted_p2_quantile estimator(median_probability);
  const math::Expression& relation = settings.search_relation;
  // A relation without two sides is walked by nobody: no sample.
  bool numeric = true;
  // The size test must come before args[0] and args[1] are read. When it fails, the flag stays
  // true and the result is whatever the estimator reports without samples.
  if (relation.args.size() >= 2)
    numeric = solution_error_median_error_sums(estimator, relation.args[0], relation.args[1], solution, view, settings);
  return median_value(estimator, numeric, minimise);
}
double solution_fitness_median_error(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                     const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Weighted_p2_quantile estimator(median_probability);
  const bool numeric = solution_fitness_median_error_sums(estimator, solution, rows, view, settings);
  return median_value(estimator, numeric, minimise);
}
double equation_error_median_error(const math::Expression& lhs, const math::Expression& rhs,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Weighted_p2_quantile estimator(median_probability);
  const bool numeric = equation_error_median_error_sums(estimator, lhs, rhs, view, settings);
  return median_value(estimator, numeric, minimise);
}

// ---- Interquartile mean ----

void solution_fitness_iqme_sums(std::vector<Error_pair>& pairs, const Solution& solution,
                                const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                Engine_settings& settings) {
  // Nothing is cleared first, so pairs already in the vector would join the sort and move the
  // window.
  Iqme_rows walk{pairs};
  walk_predictor_rows(walk, solution, rows, view, settings);
}

double solution_error_iqme(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                           bool minimise) {
  std::vector<Error_pair> pairs;
  // Reserving only spares reallocations; the window is taken from the number of pairs actually
  // added.
  pairs.reserve(view_position_count(view));
  Iqme_rows rows{pairs};
  walk_solution_rows(rows, solution, view, settings);
  return iqme_value(pairs, minimise);
}
double solution_fitness_iqme(const Solution& solution, const std::vector<Predictor_sample>& rows,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  std::vector<Error_pair> pairs;
  pairs.reserve(rows.size());
  solution_fitness_iqme_sums(pairs, solution, rows, view, settings);
  return iqme_value(pairs, minimise);
}
double equation_error_iqme(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                           Engine_settings& settings, bool minimise) {
  std::vector<Error_pair> pairs;
  pairs.reserve(view_position_count(view));
  Iqme_rows rows{pairs};
  walk_equation_rows(rows, lhs, rhs, view, settings);
  return iqme_value(pairs, minimise);
}

}  // namespace evo
