#pragma once
// The catalogue of error metrics: identifiers 0 to 10 and 14 to 22 (11 to 13 name none),
// their names, the value shown when there is no solution, and each metric's member in the
// three families (mean_errors.hpp). One table holds them all; the dispatchers read it.

#include "evo/metrics/metric_arguments.hpp"

#include <cstdint>

namespace evo {

// The three families' member types. Every member returns the metric value in the minimise
// form (flag set) or the display form.
using Solution_error_member = double (*)(const Solution&, const math::Data_set_view&, Engine_settings&, bool);
using Solution_fitness_member = double (*)(const Solution&, const std::vector<Predictor_sample>&,
                                           const math::Data_set_view&, Engine_settings&, bool);
using Equation_error_member = double (*)(const math::Expression&, const math::Expression&,
                                         const math::Data_set_view&, Engine_settings&, bool);

struct Fitness_metric_entry {
  const char* name;
  // Not unique ("MSE" for 1 and 21): look metrics up by id or by long name.
  const char* short_name;
  double no_solution_value;
  // Null for the ids that name no metric.
  Solution_error_member solution_error;
  Solution_fitness_member solution_fitness;
  Equation_error_member equation_error;
  // Whether the row weights weigh the value. The classification metrics count rows: the
  // weights only choose which rows there are.
  bool weighs_rows = true;
};

// The largest identifier of the table.
inline constexpr std::int32_t max_fitness_metric = 22;

// The table's row of `id`, or null for an id outside 0 .. 22. Rows 11 to 13 exist, named
// "Unknown", without members.
const Fitness_metric_entry* fitness_metric_entry(std::int32_t id);

// The long name ("Unknown" for any id without a metric).
const char* fitness_metric_name(std::int32_t id);
const char* fitness_metric_short_name(std::int32_t id);
// The id whose long name is exactly `name`; throws std::runtime_error "Invalid error metric"
// for any other text, "Unknown" and a null pointer included.
std::int32_t fitness_metric_from_name(const char* name);
// What is shown with no solution: +inf for 0, 1, 4 and 21, else 0 (for any id).
double fitness_metric_default_value(std::int32_t id);
// Whether row weights weigh the metric's value (false for an id without a metric).
bool fitness_metric_weighs_rows(std::int32_t id);

// Family C by id: the metric of the two sides over the view, in the asked form. NaN, with
// nothing evaluated, for an id without a member.
double equation_metric(std::int32_t id, const math::Expression& lhs, const math::Expression& rhs,
                       const math::Data_set_view& view, Engine_settings& settings, bool minimise);

}  // namespace evo
