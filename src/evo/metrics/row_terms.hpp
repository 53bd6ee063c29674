#pragma once
// What one used row adds, per summing metric: the accumulators the row walks
// (row_walk.hpp) are instantiated for. Each wraps the caller's sums, so that a family-B or
// family-C entry can hand its zeroed sums to the row loop and finish them itself. All in
// double; the walks widen single-precision sides first. Each term is written on the sides
// times the sums' value factor f (1 unless the terms would overflow, Error_sums) and on the
// scaled weight ws.

#include "evo/metrics/error_sums.hpp"

#include <cmath>
#include <limits>

namespace evo {

// |lhs - rhs| w; a NaN difference stays NaN.
inline double absolute_term(double lhs, double rhs, double ws, double f) { return std::fabs(lhs * f - rhs * f) * ws; }

// d (w d), d = lhs - rhs.
inline double squared_term(double lhs, double rhs, double ws, double f) {
  const double d = lhs * f - rhs * f;
  return d * (ws * d);
}

struct Mae_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    sums.add<1>(w, [&](double ws, double f) { return absolute_term(lhs, rhs, ws, f); });
  }
};

struct Mse_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    sums.add<2>(w, [&](double ws, double f) { return squared_term(lhs, rhs, ws, f); });
  }
};

// The squared error, and the target's running weighted mean and population variance. The
// weight before this row is the running total held before adding w, not the new total less
// w: that difference rounds to 0 when w dwarfs the earlier rows, and the variance would
// become 0/0.
struct R2_rows {
  R2_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double ws = sums.squared.weights.scaled(w, [this](double f) {
      sums.squared.rescale(f);
      sums.target_weight *= f;
    });
    sums.squared.add_scaled<2>(ws, [&](double s, double f) { return squared_term(lhs, rhs, s, f); });
    ++sums.row_count;
    const double w_old = sums.target_weight;
    const double w_new = w_old + ws;
    sums.target_weight = w_new;
    double mean = 0.0;
    double variance = 0.0;
    // A finite target whose moments overflow is taken again on coarser values.
    while (!target_moments(lhs * sums.target_values.factor, ws, w_old, w_new, mean, variance) &&
           std::isfinite(lhs) && std::isfinite(sums.target_mean) && std::isfinite(sums.target_variance) &&
           sums.target_values.can_coarsen()) {
      sums.target_values.coarsen();
      sums.target_mean *= 0x1p-64;
      sums.target_variance *= 0x1p-128;
    }
    sums.target_mean = mean;
    sums.target_variance = variance;
  }

 private:
  static_assert(math::Value_scale::step == 64);
  // The new moments on the target x; whether both are finite.
  bool target_moments(double x, double ws, double w_old, double w_new, double& mean, double& variance) const {
    variance = sums.target_variance;
    if (sums.row_count > 1 && ws > w_old && w_old > 0.0) {
      // A row that outweighs the earlier ones: x less the new mean would round their share
      // away, so the deviation is taken as that share p of x less the old mean.
      const double p = w_old / w_new;
      const double step = x - sums.target_mean;
      const double deviation = p * step;
      mean = x - deviation;
      variance = p * sums.target_variance + (ws / w_new) * (step * deviation);
      return std::isfinite(mean) && std::isfinite(variance);
    }
    mean = (x * ws + sums.target_mean * w_old) / w_new;
    // Earlier rows whose scaled weights rounded to 0 beside this one's count no more.
    if (sums.row_count > 1 && w_old > 0.0) {
      const double deviation = x - mean;
      variance = (w_old * sums.target_variance) / w_new + ws * (deviation * deviation) / w_old;
    }
    return std::isfinite(mean) && std::isfinite(variance);
  }
};

// The running maximum of |d| w, a NaN difference counting as +inf, and the MAE sums.
struct Max_error_rows {
  Max_error_sums& sums;
  void add(double lhs, double rhs, double w) {
    Mae_rows{sums.absolute}.add(lhs, rhs, w);
    const double d = lhs - rhs;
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
    sums.add<0>(w, [&](double ws, double) { return log_one_plus_square(lhs, rhs) * ws; });
  }
};

// d w, signed.
struct Signed_difference_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    sums.add<1>(w, [&](double ws, double f) { return (lhs * f - rhs * f) * ws; });
  }
};

// The cross-entropy of the prediction rhs for the class lhs > 0. Both logarithms are taken on
// every row, so a prediction outside (-1e-05, 1.00001) is NaN whatever the class.
struct Log_loss_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double t = lhs > 0.0 ? 1.0 : 0.0;
    const double a = std::log(1e-05 + rhs);
    const double b = std::log(1.00001 - rhs);
    sums.add<0>(w, [&](double ws, double) { return -(t * a + (1.0 - t) * b) * ws; });
  }
};

// max(0, 1 - (2 rhs - 1) t) for the class t = +1 (lhs > 0) or -1; NaN stays NaN.
struct Hinge_loss_rows {
  Error_sums& sums;
  void add(double lhs, double rhs, double w) {
    const double t = lhs > 0.0 ? 1.0 : -1.0;
    sums.add<1>(w, [&](double ws, double f) {
      double h = f - (2.0 * (rhs * f) - f) * t;
      if (0.0 > h) h = 0.0;
      return h * ws;
    });
  }
};

}  // namespace evo
