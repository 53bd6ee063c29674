#pragma once
// One compensated sum for every weighted total of the numeric core.

namespace math {

// Kahan's step: adds v to (sum, carry), in double exactly as written (the build forbids
// reassociation and contraction, which would cancel the compensation). An infinite v leaves
// the carry NaN (inf - inf), so any later addition turns the sum into NaN: a sum shows an
// infinity only when its infinite term came last.
inline void compensated_add(double& sum, double& carry, double v) {
  const double y = v - carry;
  const double t = sum + y;
  carry = (t - sum) - y;
  sum = t;
}

struct Compensated_sum {
  double sum = 0.0;
  double compensation = 0.0;

  void add(double v) { compensated_add(sum, compensation, v); }
};

}  // namespace math
