#include "evo/metrics/goodness_of_fit.hpp"

#include "evo/metrics/row_terms.hpp"
#include "evo/metrics/summing_members.hpp"

#include <cmath>

namespace evo {

double r2_value(const R2_sums& sums, bool minimise) {
  // The squared errors and the variance each on their own scale: their ratio is taken on the
  // stored values, so that it is a number wherever it is one, however large both are.
  const Error_sums& squared = sums.squared;
  const double stored_mse = squared.error_sum / squared.weight_sum;
  const double variance = sums.target_variance;
  const int exponent = squared.error_exponent - 2 * sums.target_values.exponent;
  double stored = stored_mse / variance;
  // Both beyond the range of their stored values: the ratio taken before the division by W.
  if (std::isinf(stored) && std::isfinite(squared.error_sum) && variance > 0.0)
    stored = (squared.error_sum / variance) / squared.weight_sum;
  const double unexplained = std::ldexp(stored, exponent);
  if (!minimise) return 1.0 - unexplained;
  // A constant target would divide by 0: its fraction is taken against a tiny variance.
  if (std::isnan(variance)) return minimise_form(variance);
  if (std::ldexp(variance, 2 * sums.target_values.exponent) < 1e-6) return minimise_form(squared.mean() / 1e-6);
  return minimise_form(unexplained);
}

void solution_error_r2_sums(R2_sums& sums, const Solution& solution, const math::Data_set_view& view,
                            Engine_settings& settings) {
  R2_rows rows{sums};
  walk_solution_rows(rows, solution, view, settings);
}
void solution_fitness_r2_sums(R2_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                              const math::Data_set_view& view, Engine_settings& settings) {
  add_predictor_sums<R2_rows>(sums, solution, rows, view, settings);
}
void equation_error_r2_sums(R2_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                            const math::Data_set_view& view, Engine_settings& settings) {
  add_equation_sums<R2_rows>(sums, lhs, rhs, view, settings);
}

double solution_error_r2(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                         bool minimise) {
  R2_sums sums;
  solution_error_r2_sums(sums, solution, view, settings);
  return r2_value(sums, minimise);
}
double solution_fitness_r2(const Solution& solution, const std::vector<Predictor_sample>& rows,
                           const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  R2_sums sums;
  solution_fitness_r2_sums(sums, solution, rows, view, settings);
  return r2_value(sums, minimise);
}
double equation_error_r2(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                         Engine_settings& settings, bool minimise) {
  R2_sums sums;
  equation_error_r2_sums(sums, lhs, rhs, view, settings);
  return r2_value(sums, minimise);
}

}  // namespace evo
