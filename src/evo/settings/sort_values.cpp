/*
 * Sorts a double range in place, using std::sort with an ordering that tolerates NaN.
 */
#include "evo/settings/sort_values.hpp"

#include "math/row/nan_last_less.hpp"

#include <algorithm>

namespace math {

void sort_values(double* first, double* last) {
  std::sort(first, last, [](double a, double b) { return nan_last_less(a, b); });
}

}  // namespace math
