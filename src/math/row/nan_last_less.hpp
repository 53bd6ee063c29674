#pragma once
// The order used wherever values that may be NaN are sorted: numbers ascending by <, then every
// NaN. Two NaNs are equivalent, +0 and -0 are equivalent; a strict weak order, so it is safe for
// std::sort where a plain < on NaN is not.

#include <cmath>

namespace math {

inline bool nan_last_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }
inline bool nan_last_less(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace math
