#pragma once
// What one used row adds, per summing metric: the accumulators the row walks
// (row_walk.hpp) are instantiated for. Each wraps the caller's sums, so that a family-B or
// family-C entry can hand its zeroed sums to the row loop and finish them itself. All in
// double; the walks widen single-precision sides first.

#include "evo/metrics/error_sums.hpp"

#include <cmath>
#include <limits>

namespace evo {

// |lhs - rhs| w; a NaN difference stays NaN.
struct Mae_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) { sums.add(std::fabs(lhs - rhs) * w, w); }
};

// d (w d), d = lhs - rhs.
struct Mse_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double d = lhs - rhs;
    sums.add(d * (w * d), w);
  }
};

// The squared error, and the target's running weighted mean and population variance. The
// weight before this row is the running total held before adding w, not the new total less
// w: that difference rounds to 0 when w dwarfs the earlier rows, and the variance would
// become 0/0.
struct R2_rows {
  R2_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double d = lhs - rhs;
    math::compensated_add(sums.error_sum, sums.error_carry, d * (w * d));
    math::compensated_add(sums.weight_sum, sums.weight_carry, w);
    ++sums.row_count;
    const double w_old = sums.target_weight;
    const double w_new = w_old + w;
    sums.target_weight = w_new;
    sums.target_mean = (lhs * w + sums.target_mean * w_old) / w_new;
    if (sums.row_count > 1) {
      const double deviation = lhs - sums.target_mean;
      sums.target_variance = (w_old * sums.target_variance) / w_new + w * (deviation * deviation) / w_old;
    }
  }
};

// The running maximum of |d| w, a NaN difference counting as +inf, and the MAE sums.
struct Max_error_rows {
  Max_error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double d = lhs - rhs;
    math::compensated_add(sums.error_sum, sums.error_carry, std::fabs(d) * w);
    math::compensated_add(sums.weight_sum, sums.weight_carry, w);
    const double a = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::fabs(d);
    const double m = a * w;
    if (std::isnan(m) || std::isnan(sums.largest_error)) {
      sums.largest_error = std::numeric_limits<double>::quiet_NaN();
    } else if (!(sums.largest_error > m)) {
      sums.largest_error = m;
    }
  }
};

// The running maximum of |d| over the used rows whatever their weights: the largest error in
// the target's own units, beside the weighted maximum of Max_error_rows.
struct Unweighted_max_error_rows {
  Max_error_sums& sums;
  void add(double lhs, double rhs, double) { Max_error_rows{sums}.add(lhs, rhs, 1.0); }
};

// ln(1 + d d) w.
struct Mlse_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double d = lhs - rhs;
    sums.add(std::log(1.0 + d * d) * w, w);
  }
};

// d w, signed.
struct Signed_difference_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) { sums.add((lhs - rhs) * w, w); }
};

// The cross-entropy of the prediction rhs for the class lhs > 0. Both logarithms are taken on
// every row, so a prediction outside (-1e-05, 1.00001) is NaN whatever the class.
struct Log_loss_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double t = lhs > 0.0 ? 1.0 : 0.0;
    const double a = std::log(1e-05 + rhs);
    const double b = std::log(1.00001 - rhs);
    sums.add(-(t * a + (1.0 - t) * b) * w, w);
  }
};

// max(0, 1 - (2 rhs - 1) t) for the class t = +1 (lhs > 0) or -1; NaN stays NaN.
struct Hinge_loss_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double t = lhs > 0.0 ? 1.0 : -1.0;
    double h = 1.0 - (2.0 * rhs - 1.0) * t;
    if (0.0 > h) h = 0.0;
    sums.add(h * w, w);
  }
};

}  // namespace evo
