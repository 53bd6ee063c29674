#pragma once
// One row of a solution's variable-influence report and the order the report lists them in.

#include <cmath>
#include <cstdint>

namespace evo {

struct Variable_influence {
  // Index of the input variable in the context's variable names.
  std::int32_t variable = 0;
  // Mean of the absolute scaled slopes.
  double influence = 0.0;
  // Shares of the slopes other than 0 that are above and below 0.
  double fraction_positive = 0.0;
  double fraction_negative = 0.0;
  // Mean absolute scaled slope over the slopes >= 0 and over those <= 0.
  double magnitude_positive = 0.0;
  double magnitude_negative = 0.0;
  // 1 over the scale factor of the computation.
  double inverse_scale = 0.0;
  // Standard deviation of the variable's column.
  double variable_sd = 0.0;
};

// The report's sort order: larger absolute influence first. A NaN influence goes after every
// number (and is not before another NaN), so that the order stays a strict weak order.
inline bool influence_greater(Variable_influence a, Variable_influence b) {
  const double x = std::fabs(a.influence);
  const double y = std::fabs(b.influence);
  if (std::isnan(x)) return false;
  if (std::isnan(y)) return true;
  return x > y;
}

}  // namespace evo
