#pragma once
// Metric 20, the slope error: how the two sides change from one used row to the next used row
// of the same series, not their values. The display form is the weighted mean of
// |(L - L0) - (R - R0)| over such pairs, each weighed by the product of its two rows' weights;
// the minimise form adds a tenth of |sum w L - sum w R| / sum w over the second rows of the
// pairs, since increments alone ignore a constant offset between the sides. Both forms give
// +inf for NaN, the display form too.
//
// The sides are evaluated one row at a time, each value with a value stack of its own. Family
// B evaluates in double precision the two rows (p - 1, p) of each predictor entry (p), or the
// first two rows past the history reach when p is not beyond it, and counts 2 per entry.

#include "evo/metrics/metric_arguments.hpp"

namespace evo {

double solution_error_slope(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                            bool minimise);
double solution_fitness_slope(const Solution& solution, const std::vector<Predictor_sample>& rows,
                              const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_slope(const math::Expression& lhs, const math::Expression& rhs,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise);

}  // namespace evo
