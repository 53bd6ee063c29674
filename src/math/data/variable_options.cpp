/*
 * Makes, changes and compares the records that say how one variable's data is prepared. Equality
 * takes the five flags first and then the parameters under flags that are on, so a leftover
 * parameter of a step switched off makes no difference. The hash reads the flags alone, so records
 * that differ in a parameter share a hash and equality has to tell them apart.
 */
#include "math/data/variable_options.hpp"

#include "utility/hash.hpp"

#include <cmath>

namespace evo {
namespace {

// A plain == is false for two NaNs, so a record holding a NaN parameter would differ from its own
// copy.
bool same_double(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

Variable_options Variable_options::unprepared() {
  Variable_options options;
  // Method 8 counts only under this flag; with it off, repair_value would give the column's iqm
  // for a gap.
  options.missing = true;
  options.missing_method = 8;
  return options;
}

void Variable_options::disable_preparation() {
  smooth = false;
  missing = false;
  outliers = false;
  filter = false;
}

bool Variable_options::operator==(const Variable_options& o) const {
  if (smooth != o.smooth || missing != o.missing || outliers != o.outliers || normalized != o.normalized ||
      filter != o.filter) {
    return false;
  }
  if (smooth && (!same_double(smooth_amount, o.smooth_amount) || smooth_along != o.smooth_along ||
                 smooth_weight != o.smooth_weight)) {
    return false;
  }
  if (missing && missing_method != o.missing_method) return false;
  if (outliers && !same_double(outliers_factor, o.outliers_factor)) return false;
  if (normalized && (normalized_offset != o.normalized_offset || normalized_scale != o.normalized_scale ||
                     !same_double(normalized_offset_effective, o.normalized_offset_effective) ||
                     !same_double(normalized_scale_effective, o.normalized_scale_effective))) {
    return false;
  }
  if (filter && filter_expression != o.filter_expression) return false;
  return true;
}

std::uint64_t hash_value(const Variable_options& options) {
  std::uint64_t seed = 0;
  for (bool flag : {options.smooth, options.missing, options.outliers, options.normalized, options.filter}) {
    hv::hash_combine(seed, flag ? 1u : 0u);
  }
  return seed;
}

}  // namespace evo
