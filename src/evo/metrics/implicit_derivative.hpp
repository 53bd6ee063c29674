#pragma once
// Metric 10, the implicit derivative error, for a model written as an implicit equation
// F(x1, ..., xn) = 0. For every pair (a, b) of continuous input variables that F contains it
// compares, on every row with two neighbours, the slope db/da that F implies (-F_a / F_b, from
// the row derivatives) with the slope the data show (the three-point slope through the row
// and its neighbours, taken in the direction whose slope is nearer 1 in units of standard
// deviation). A pair's value is the weighted mean difference plus ln(1 + m^2) / 64, m the
// weighted P-square median of F over the walked rows; the metric is the smallest pair value,
// +inf when there is none, never NaN, the same in both forms.
//
//   family A  F = the search relation with the solution's functions inlined, "=" as "-";
//   family B  the same F over the predictor's entries, each moved to a row with two
//             neighbours (position 0 to 1, the last to the one before), in double precision;
//   family C  F = lhs - rhs, no function inlined (a call gives NaN).
//
// Everything is evaluated one row at a time on one value stack per call. `evaluations` grows
// by the rows of each series past the history reach for the median walk and twice that for
// each examined pair (families A and C), or by the predictor's size for each examined pair
// (family B).

#include "evo/metrics/metric_arguments.hpp"

#include <cstdint>

namespace math {
template <class T>
class Value_stack;
}  // namespace math

namespace evo {

double solution_error_implicit(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                               bool minimise);
double solution_fitness_implicit(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_implicit(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise);

// The metric of a given F over every interior row of the view from the history reach on.
double implicit_derivative_error(const math::Expression& f, const math::Data_set_view& view, Engine_settings& settings);

// The row term of the pair (a, b) at (s, p), which needs rows p - 1 and p + 1 in its series,
// and the row's weight, whatever it is, added to `sums`.
void add_implicit_slope_error(Error_sums& sums, const math::Data_set_view& view, const Engine_settings& settings,
                              std::int32_t s, std::int32_t p, const math::Expression& f, std::int32_t a,
                              std::int32_t b, math::Value_stack<double>& stack);

}  // namespace evo
