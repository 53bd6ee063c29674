#pragma once
// The mean absolute error (metric 0), the mean squared error (1, and 21, which is computed as
// 1) and the two information criteria built on them (14 on the squared, 15 on the absolute
// error), in the three families:
//   solution_error_*    a solution over a view, double precision, minimise form or display;
//   solution_fitness_*  a solution over a fitness predictor's rows of the training view,
//                       single-precision evaluation, double sums;
//   equation_error_*    two given sides over a view, by the display evaluator.
// Every member raises the settings' `evaluations` by the rows it evaluates. The minimise
// form turns NaN into +inf; the criteria do so in both forms.

#include "evo/metrics/metric_arguments.hpp"

namespace evo {

double solution_error_mae(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise);
double solution_error_mse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise);

double solution_fitness_mae(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_mse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise);
void solution_fitness_mae_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings);
void solution_fitness_mse_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings);

double equation_error_mae(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise);
double equation_error_mse(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise);
void equation_error_mae_sums(Error_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings);
void equation_error_mse_sums(Error_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings);

// The corrected Akaike criterion of the mean error E over n usable rows (every row of the
// view past the history reach, whatever its weight; in family B the whole view's, although E
// is the predictor rows' error) with k parameters and the target's scale s:
//   L = ln(1e-10 + E / s), c = n - k - 1 when above 1, else 1;
//   squared error: n L + 2k + 2k(k + 1)/c;  absolute error: 2n L + 2k + 2k(k + 1)/c.
// k is the solution's parameter count (Solution::num_terms), or for two given sides 1 plus
// the larger of (nodes + real constants) of either side. s is the standard deviation of the
// target variable's column in the settings' full data set when the target (the relation's
// left side, or the given lhs) is a plain variable, else 1. The form flag is ignored.
double solution_error_aic_mse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                              bool minimise);
double solution_error_aic_mae(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                              bool minimise);
double solution_fitness_aic_mse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_aic_mae(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_aic_mse(const math::Expression& lhs, const math::Expression& rhs,
                              const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_aic_mae(const math::Expression& lhs, const math::Expression& rhs,
                              const math::Data_set_view& view, Engine_settings& settings, bool minimise);

}  // namespace evo
