/*
 * Computes mean absolute and mean squared errors and builds the information criteria on them. A
 * row type, Mae_rows or Mse_rows, picks the row term, and a shared template does the walk for each
 * of the three families. The plain means go straight back to the caller. The criteria take the
 * undivided sums instead, because an error held as sum, weight and binary exponent may not fit a
 * double. log_scaled_error turns those sums into the logarithm of the scaled mean, and criterion
 * adds the cost of the parameters.
 */
#include "evo/metrics/mean_errors.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/row_terms.hpp"
#include "evo/metrics/summing_members.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evo {

double solution_error_mae(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise) {
  return solution_mean<Mae_rows>(solution, view, settings, minimise);
}
double solution_error_mse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise) {
  return solution_mean<Mse_rows>(solution, view, settings, minimise);
}

// The sums come back undivided for solution_fitness_aic_mae. Mae_rows must stay the row type of
// solution_fitness_mae too, or the criterion would rest on a different error than the metric.
void solution_fitness_mae_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings) {
  add_predictor_sums<Mae_rows>(sums, solution, rows, view, settings);
}
void solution_fitness_mse_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings) {
  add_predictor_sums<Mse_rows>(sums, solution, rows, view, settings);
}
double solution_fitness_mae(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_mean<Mae_rows>(solution, rows, view, settings, minimise);
}
double solution_fitness_mse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_mean<Mse_rows>(solution, rows, view, settings, minimise);
}

// Adds to what the caller passes in, so equation_error_aic_mae starts from a fresh Error_sums;
// reusing one for two equations would mix their errors.
void equation_error_mae_sums(Error_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings) {
  add_equation_sums<Mae_rows>(sums, lhs, rhs, view, settings);
}
void equation_error_mse_sums(Error_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings) {
  add_equation_sums<Mse_rows>(sums, lhs, rhs, view, settings);
}
double equation_error_mae(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise) {
  return equation_mean<Mae_rows>(lhs, rhs, view, settings, minimise);
}
double equation_error_mse(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise) {
  return equation_mean<Mse_rows>(lhs, rhs, view, settings, minimise);
}

// ---- Information criteria ----

namespace {

// The standard deviation of a target that is a plain variable, from the whole column of the
// settings' full data set (an index outside its columns reads the default record, sd 1).
double target_scale(const math::Expression& target, const Engine_settings& settings) {
  // A computed target has no column of its own, so its error is divided by 1 and stays in its own
  // units.
  if (target.op.id != math::op::INPUT_VARIABLE) return 1.0;
  const math::Data_set* data = settings.full_view ? settings.full_view->data_set : nullptr;
  if (data == nullptr) return 1.0;
  return data->column_stats(target.op.x_index).sd;
}

// A relation counts as having a target only with an equals sign at its root. The test for empty
// args must come before args[0] is read.
double relation_scale(const Engine_settings& settings) {
  const math::Expression& relation = settings.search_relation;
  if (relation.op.id != math::op::EQUATION_EQUAL || relation.args.empty()) return 1.0;
  return target_scale(relation.args[0], settings);
}

// A left side of 1 node without constants gives 1, a right side of 5 nodes with 2 real constants
// gives 7, so k = 1 + 7 = 8.
double equation_parameters(const math::Expression& lhs, const math::Expression& rhs) {
  const std::int32_t left = lhs.size() + lhs.num_real_constants();
  const std::int32_t right = rhs.size() + rhs.num_real_constants();
  return 1.0 + static_cast<double>(std::max(left, right));
}

// Selects the factor n or 2n in criterion, so it must match the row type that filled the sums.
enum class Error_kind { squared, absolute };

// ln(1e-10 + E / s), also where E overflows a double although E / s does not, or where E / s
// does (about ln(E / s) there).
double log_scaled_error(const Error_sums& sums, double scale) {
  // A zero sum over zero weight is NaN here; it passes through to the logarithm and criterion ends
  // at +inf.
  const double stored = sums.error_sum / sums.weight_sum;
  double ratio = stored / scale;
  // The negated comparison lets NaN in along with zero and subnormal quotients, which may have
  // lost digits. A nonzero error exponent enters as well, because the plain quotient leaves it
  // out.
  if (sums.error_exponent != 0 || !(std::fabs(ratio) >= std::numeric_limits<double>::min())) {
    // Divided as fractions and exponents: a scale beyond the stored mean (a target near the
    // largest double beside a coarsened error) must not send the quotient below the subnormals
    // before the error's exponent brings it back.
    int stored_exponent = 0;
    int scale_exponent = 0;
    const double fraction = std::frexp(stored, &stored_exponent) / std::frexp(scale, &scale_exponent);
    // With a stored mean of 8, a scale of 2 and an error exponent of 3, the fractions are 0.5 and
    // 0.5 and the exponents 4 and 2. The result is 1 * 2^(4 - 2 + 3) = 32, the same as 8 * 2^3 /
    // 2.
    ratio = std::ldexp(fraction, stored_exponent - scale_exponent + sums.error_exponent);
  }
  // The sum of logarithms below needs a finite positive error and positive divisors. Without them
  // a NaN ratio stays NaN and an infinite one, as from a zero scale, gives +inf.
  const bool parts = std::isfinite(sums.error_sum) && sums.error_sum > 0.0 && sums.weight_sum > 0.0 && scale > 0.0;
  if (std::isfinite(ratio) || !parts) return std::log(1e-10 + ratio);
  // An error beyond the range of doubles beside a scale that is not.
  if (std::isinf(scale)) return std::log(1e-10);
  // A sum of 1e300 with weight 1 and scale 1e-100 has a ratio of 1e400, beyond a double, yet its
  // logarithm is just 921.03. The 1e-10 is dropped because it is negligible at this size.
  return (std::log(sums.error_sum) - std::log(sums.weight_sum) - std::log(scale)) +
         sums.error_exponent * std::log(2.0);
}

// Always in the minimise form: the criterion has no other.
double criterion(Error_kind kind, const Error_sums& sums, std::int32_t n, double k, double scale) {
  const double log_error = log_scaled_error(sums, scale);
  const double rows = static_cast<double>(n);
  // Holding the divisor at 1 or more keeps the last term finite and positive when parameters rival
  // rows. For n = 100 and k = 5 the term is 60 / 94 = 0.64; for n = 5 and k = 6, spare is -2, c is
  // 1 and the term is 84.
  const double spare = rows - k - 1.0;
  const double c = spare > 1.0 ? spare : 1.0;
  // The logarithm of a squared quantity is twice that of the quantity, so doubling n puts the
  // absolute error on a footing comparable with the squared one.
  const double factor = kind == Error_kind::absolute ? 2.0 * rows : rows;
  return minimise_form(factor * log_error + 2.0 * k + 2.0 * k * (k + 1.0) / c);
}

double solution_criterion(Error_kind kind, const Error_sums& sums, const Solution& solution,
                          const math::Data_set_view& view, const Engine_settings& settings) {
  // The rows are counted from the view, not taken from weight_sum, which would change n whenever
  // the weights were rescaled.
  return criterion(kind, sums, settings.context.num_usable_rows(view),
                   solution.num_terms(settings.search_relation), relation_scale(settings));
}

double equation_criterion(Error_kind kind, const Error_sums& sums, const math::Expression& lhs,
                          const math::Expression& rhs, const math::Data_set_view& view,
                          const Engine_settings& settings) {
  // The scale comes from lhs alone, so swapping the sides can change the value although
  // equation_parameters treats them alike.
  return criterion(kind, sums, settings.context.num_usable_rows(view), equation_parameters(lhs, rhs),
                   target_scale(lhs, settings));
}

}  // namespace

double solution_error_aic_mse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                              bool) {
  // Asks for the sums rather than a finished mean, so that the error's exponent survives until the
  // logarithm is taken.
  const Error_sums sums = solution_sums<Mse_rows, Error_sums>(solution, view, settings);
  return solution_criterion(Error_kind::squared, sums, solution, view, settings);
}
double solution_error_aic_mae(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                              bool) {
  const Error_sums sums = solution_sums<Mae_rows, Error_sums>(solution, view, settings);
  return solution_criterion(Error_kind::absolute, sums, solution, view, settings);
}
double solution_fitness_aic_mse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings, bool) {
  Error_sums sums;
  solution_fitness_mse_sums(sums, solution, rows, view, settings);
  return solution_criterion(Error_kind::squared, sums, solution, view, settings);
}
double solution_fitness_aic_mae(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings, bool) {
  Error_sums sums;
  solution_fitness_mae_sums(sums, solution, rows, view, settings);
  return solution_criterion(Error_kind::absolute, sums, solution, view, settings);
}
double equation_error_aic_mse(const math::Expression& lhs, const math::Expression& rhs,
                              const math::Data_set_view& view, Engine_settings& settings, bool) {
  Error_sums sums;
  equation_error_mse_sums(sums, lhs, rhs, view, settings);
  return equation_criterion(Error_kind::squared, sums, lhs, rhs, view, settings);
}
double equation_error_aic_mae(const math::Expression& lhs, const math::Expression& rhs,
                              const math::Data_set_view& view, Engine_settings& settings, bool) {
  Error_sums sums;
  equation_error_mae_sums(sums, lhs, rhs, view, settings);
  return equation_criterion(Error_kind::absolute, sums, lhs, rhs, view, settings);
}

}  // namespace evo
