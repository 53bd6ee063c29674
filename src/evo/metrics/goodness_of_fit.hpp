#pragma once
// The goodness of fit (metric 2): the share of the target's weighted population variance V
// that the model leaves unexplained, MSE / V, over the same rows and weights as the mean
// squared error. The display form is the coefficient of determination 1 - MSE / V, with no
// guard; the minimise form is MSE / max(V, 1e-6) (NaN V stays NaN), NaN turned into +inf.

#include "evo/metrics/metric_arguments.hpp"

namespace evo {

double solution_error_r2(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                         bool minimise);
double solution_fitness_r2(const Solution& solution, const std::vector<Predictor_sample>& rows,
                           const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_r2(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                         Engine_settings& settings, bool minimise);

// The row loops: add to the caller's zeroed sums.
void solution_error_r2_sums(R2_sums& sums, const Solution& solution, const math::Data_set_view& view,
                            Engine_settings& settings);
void solution_fitness_r2_sums(R2_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                              const math::Data_set_view& view, Engine_settings& settings);
void equation_error_r2_sums(R2_sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                            const math::Data_set_view& view, Engine_settings& settings);

// The final value of the sums in either form.
double r2_value(const R2_sums& sums, bool minimise);

}  // namespace evo
