#pragma once
// The errors judged by the middle of the absolute errors |lhs - rhs| rather than their mean,
// in the three families (mean_errors.hpp tells them apart):
//   median_error  (metric 6)  the weighted P-square estimate of the median, one pass in
//                             constant memory, so it depends on the order of the rows;
//   iqme          (metric 7)  the exact weighted mean of the middle half of the sorted errors.
// Both give the same number in both forms, but for NaN, which the minimise form turns into +inf.
// A NaN error on a used row makes the median NaN: the estimator, fed every other row, would
// otherwise report a finite and perhaps good value for a broken model.

#include "evo/metrics/metric_arguments.hpp"

#include <utility>
#include <vector>

namespace evo {

class Weighted_p2_quantile;

// (error, weight) of one used row.
using Error_pair = std::pair<double, double>;

// By error alone, NaN errors last, so that the sort is well defined whatever the errors are.
bool error_less(const Error_pair& a, const Error_pair& b);

// Sorts the pairs by error and returns sum(e w) / sum(w) over the sorted positions
// n/4 <= i < 3n/4 (counted in pairs, not weight), both sums compensated: NaN for n below 2,
// and when a NaN error falls inside the window.
double interquartile_weighted_mean(std::vector<Error_pair>& pairs);

double solution_error_median_error(const Solution& solution, const math::Data_set_view& view,
                                   Engine_settings& settings, bool minimise);
double solution_error_iqme(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                           bool minimise);
double solution_fitness_median_error(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                     const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_iqme(const Solution& solution, const std::vector<Predictor_sample>& rows,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_median_error(const math::Expression& lhs, const math::Expression& rhs,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_iqme(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                           Engine_settings& settings, bool minimise);

// The median's row loops: every used row's error goes to the estimator in walk order, a NaN
// error excepted. Each returns false when it met such a NaN error (the median is then NaN).
bool solution_error_median_error_sums(Weighted_p2_quantile& estimator, const math::Expression& lhs,
                                      const math::Expression& rhs, const Solution& solution,
                                      const math::Data_set_view& view, Engine_settings& settings);
bool equation_error_median_error_sums(Weighted_p2_quantile& estimator, const math::Expression& lhs,
                                      const math::Expression& rhs, const math::Data_set_view& view,
                                      Engine_settings& settings);
bool solution_fitness_median_error_sums(Weighted_p2_quantile& estimator, const Solution& solution,
                                        const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                        Engine_settings& settings);
// Appends the predictor rows' pairs.
void solution_fitness_iqme_sums(std::vector<Error_pair>& pairs, const Solution& solution,
                                const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                Engine_settings& settings);

// How the walks hand a used row over (row_walk.hpp's accumulator form).
struct Median_error_rows {
  Weighted_p2_quantile& estimator;
  bool numeric = true;
  void add(double lhs, double rhs, double w);
};
struct Iqme_rows {
  std::vector<Error_pair>& pairs;
  void add(double lhs, double rhs, double w);
};

}  // namespace evo
