/*
 * Gives the metrics built from one term per row: the maximum error, the logarithmic squared error,
 * the signed difference, the log loss and the hinge loss. Each metric keeps the same row type in
 * all three families, so a solution, a predictor's sample and a pair of given sides are measured
 * alike. Four of them are weighted means that the shared templates finish by themselves. The
 * maximum needs its own sums, a largest error beside absolute-error sums, and max_error_value
 * turns these into the result.
 */
#include "evo/metrics/pointwise_errors.hpp"

#include "evo/metrics/row_terms.hpp"
#include "evo/metrics/summing_members.hpp"

#include <cmath>

namespace evo {

// The display form is the bare maximum, while the minimise form adds ln(1 + mean absolute error),
// so values of the two forms must not be compared. With a largest error of 2, a mean of 0.5 gives
// 2.405 and a mean of 1 gives 2.693, which ranks the first lower. log1p keeps precision when the
// mean is tiny.
double max_error_value(const Max_error_sums& sums, bool minimise) {
  if (!minimise) return sums.largest_error;
  // Equal maxima are told apart by the mean absolute error.
  return minimise_form(sums.largest_error + std::log1p(sums.absolute.mean()));
}

// ---- Family A ----

double solution_error_max_error(const Solution& solution, const math::Data_set_view& view,
                                Engine_settings& settings, bool minimise) {
  // The mean templates return a single finished number, so the maximum asks for its sums and
  // finishes them itself; one walk supplies both the largest error and the mean that breaks ties.
  return max_error_value(solution_sums<Max_error_rows, Max_error_sums>(solution, view, settings), minimise);
}
double solution_error_mlse(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                           bool minimise) {
  // The row type alone decides the metric here; solution_mean supplies the walk, the division by
  // the weights and the requested form.
  return solution_mean<Mlse_rows>(solution, view, settings, minimise);
}
double solution_error_signed_difference(const Solution& solution, const math::Data_set_view& view,
                                        Engine_settings& settings, bool minimise) {
  return solution_mean<Signed_difference_rows>(solution, view, settings, minimise);
}
double solution_error_log_loss(const Solution& solution, const math::Data_set_view& view,
                               Engine_settings& settings, bool minimise) {
  return solution_mean<Log_loss_rows>(solution, view, settings, minimise);
}
double solution_error_hinge_loss(const Solution& solution, const math::Data_set_view& view,
                                 Engine_settings& settings, bool minimise) {
  return solution_mean<Hinge_loss_rows>(solution, view, settings, minimise);
}

// ---- Family B ----

void solution_fitness_max_error_sums(Max_error_sums& sums, const Solution& solution,
                                     const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                     Engine_settings& settings) {
  // Fills the largest error and the absolute-error sums together. Both are needed later, since the
  // minimise form of max_error_value reads the two.
  add_predictor_sums<Max_error_rows>(sums, solution, rows, view, settings);
}
// Gives a caller the sums before they are divided. It names its row type separately from
// solution_fitness_mlse, so a change of Mlse_rows in one must be made in the other or the sums and
// the mean would describe different errors. The same holds for the three sums members that follow.
void solution_fitness_mlse_sums(Error_sums& sums, const Solution& solution, const std::vector<Predictor_sample>& rows,
                                const math::Data_set_view& view, Engine_settings& settings) {
  add_predictor_sums<Mlse_rows>(sums, solution, rows, view, settings);
}
void solution_fitness_signed_difference_sums(Error_sums& sums, const Solution& solution,
                                             const std::vector<Predictor_sample>& rows,
                                             const math::Data_set_view& view, Engine_settings& settings) {
  add_predictor_sums<Signed_difference_rows>(sums, solution, rows, view, settings);
}
void solution_fitness_log_loss_sums(Error_sums& sums, const Solution& solution,
                                    const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                    Engine_settings& settings) {
  add_predictor_sums<Log_loss_rows>(sums, solution, rows, view, settings);
}
void solution_fitness_hinge_loss_sums(Error_sums& sums, const Solution& solution,
                                      const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                      Engine_settings& settings) {
  add_predictor_sums<Hinge_loss_rows>(sums, solution, rows, view, settings);
}

double solution_fitness_max_error(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                  const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  // A fresh object for each call keeps the largest error of one solution from carrying over to the
  // next.
  Max_error_sums sums;
  solution_fitness_max_error_sums(sums, solution, rows, view, settings);
  return max_error_value(sums, minimise);
}
double solution_fitness_mlse(const Solution& solution, const std::vector<Predictor_sample>& rows,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  // Takes the mean directly instead of going through solution_fitness_mlse_sums; the shared row
  // type is what ties the two together.
  return predictor_mean<Mlse_rows>(solution, rows, view, settings, minimise);
}
double solution_fitness_signed_difference(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                          const math::Data_set_view& view, Engine_settings& settings,
                                          bool minimise) {
  return predictor_mean<Signed_difference_rows>(solution, rows, view, settings, minimise);
}
double solution_fitness_log_loss(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_mean<Log_loss_rows>(solution, rows, view, settings, minimise);
}
double solution_fitness_hinge_loss(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_mean<Hinge_loss_rows>(solution, rows, view, settings, minimise);
}

// ---- Family C ----

double equation_error_max_error(const math::Expression& lhs, const math::Expression& rhs,
                                const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  // The sums are a temporary that lives until max_error_value has returned, and the result is a
  // plain double, so nothing refers to them afterwards.
  return max_error_value(equation_sums<Max_error_rows, Max_error_sums>(lhs, rhs, view, settings), minimise);
}
// Differs from equation_error_max_error in two ways: its row type leaves the weights out, and the
// largest error is returned as it stands, without the tie-breaking term or the minimise form. It
// therefore takes no form flag, and its result should not be mixed with minimise values: a largest
// error of 2 is 2 here, but 2.693 there when the mean absolute error is 1.
double equation_largest_absolute_error(const math::Expression& lhs, const math::Expression& rhs,
                                       const math::Data_set_view& view, Engine_settings& settings) {
  return equation_sums<Unweighted_max_error_rows, Max_error_sums>(lhs, rhs, view, settings).largest_error;
}
double equation_error_mlse(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                           Engine_settings& settings, bool minimise) {
  // The two sides are passed on in the order given, lhs before rhs, as in the members below; for a
  // signed term that order matters.
  return equation_mean<Mlse_rows>(lhs, rhs, view, settings, minimise);
}
double equation_error_signed_difference(const math::Expression& lhs, const math::Expression& rhs,
                                        const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return equation_mean<Signed_difference_rows>(lhs, rhs, view, settings, minimise);
}
double equation_error_log_loss(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return equation_mean<Log_loss_rows>(lhs, rhs, view, settings, minimise);
}
double equation_error_hinge_loss(const math::Expression& lhs, const math::Expression& rhs,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return equation_mean<Hinge_loss_rows>(lhs, rhs, view, settings, minimise);
}

}  // namespace evo
