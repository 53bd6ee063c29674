#pragma once
// One compensated sum for every weighted total of the numeric core.

namespace math {

// Kahan's compensated sum, in double exactly as written (the build forbids reassociation and
// contraction, which would cancel the compensation).
struct Compensated_sum {
  double sum = 0.0;
  double compensation = 0.0;

  void add(double v) {
    const double y = v - compensation;
    const double t = sum + y;
    compensation = (t - sum) - y;
    sum = t;
  }
};

}  // namespace math
