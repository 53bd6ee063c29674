#pragma once
// What every metric member takes, declared once for the metric headers: the solution or the
// two sides, the predictor's rows, the view and the settings (non-const: `evaluations` grows).

#include "evo/engine/fitness_predictor.hpp"
#include "evo/metrics/error_sums.hpp"

#include <vector>

namespace math {
class Data_set_view;
class Expression;
}  // namespace math

namespace evo {
class Engine_settings;
class Solution;
}  // namespace evo
