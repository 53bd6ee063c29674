#pragma once
// Metrics of one term per used row (weight w, d = lhs - rhs), in the three families:
//    4 maximum absolute error: display the largest |d| w (a NaN d counts as +inf); minimise
//      that plus ln(1 + mean absolute error);
//    5 mean logarithm squared error: weighted mean of ln(1 + d^2);
//    8 signed difference: weighted mean of d, negative values returned as they are;
//   17 log loss: weighted mean of -(t ln(1e-05 + rhs) + (1 - t) ln(1.00001 - rhs)),
//      t = 1 when lhs > 0, else 0; NaN for a prediction beyond those bounds;
//   18 hinge loss: weighted mean of max(0, 1 - (2 rhs - 1) t), t = +1 when lhs > 0, else -1.
// The minimise form turns NaN into +inf. Families A and C keep their sums in their own frame;
// family B has a row loop (`_sums`) that adds to the caller's zeroed sums.

#include "evo/metrics/metric_arguments.hpp"

namespace evo {

double solution_error_max_error(const Solution& solution, const math::Data_set_view& view,
                                Engine_settings& settings, bool minimise);
double solution_error_mlse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                           bool minimise);
double solution_error_signed_difference(const Solution& solution, const math::Data_set_view& view,
                                        Engine_settings& settings, bool minimise);
double solution_error_log_loss(const Solution& solution, const math::Data_set_view& view,
                               Engine_settings& settings, bool minimise);
double solution_error_hinge_loss(const Solution& solution, const math::Data_set_view& view,
                                 Engine_settings& settings, bool minimise);

double solution_fitness_max_error(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                  const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_mlse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_signed_difference(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                          const math::Data_set_view& view, Engine_settings& settings,
                                          bool minimise);
double solution_fitness_log_loss(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_hinge_loss(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise);

void solution_fitness_max_error_sums(Max_error_sums& sums, const Solution& solution,
                                     const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                     Engine_settings& settings);
void solution_fitness_mlse_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings);
void solution_fitness_signed_difference_sums(Error_sums& sums, const Solution& solution,
                                             const std::vector<Predictor_sample>& rows,
                                             const math::Data_set_view& view, Engine_settings& settings);
void solution_fitness_log_loss_sums(Error_sums& sums, const Solution& solution,
                                    const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                    Engine_settings& settings);
void solution_fitness_hinge_loss_sums(Error_sums& sums, const Solution& solution,
                                      const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                      Engine_settings& settings);

double equation_error_max_error(const math::Expression& lhs, const math::Expression& rhs,
                                const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_mlse(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                           Engine_settings& settings, bool minimise);
double equation_error_signed_difference(const math::Expression& lhs, const math::Expression& rhs,
                                        const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_log_loss(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_hinge_loss(const math::Expression& lhs, const math::Expression& rhs,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise);

// The largest |lhs - rhs| over the used rows of the view, each row counted whatever its weight
// (a NaN difference counts as +inf): metric 4's display form with the weights left out.
double equation_largest_absolute_error(const math::Expression& lhs, const math::Expression& rhs,
                                       const math::Data_set_view& view, Engine_settings& settings);

// The final value of the maximum's sums in either form.
double max_error_value(const Max_error_sums& sums, bool minimise);

}  // namespace evo
