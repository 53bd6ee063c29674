#pragma once
// The accumulators of the summing error metrics and the rule that turns a metric's value into
// its minimise form. Each used row adds one term and its weight, both by Kahan's step, so
// that long data sets keep their small terms.

#include "math/series/compensated_sum.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace evo {

// A broken model must never win a minimisation: NaN becomes +inf there; infinities pass.
inline double minimise_form(double value) {
  return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
}
inline double metric_form(double value, bool minimise) { return minimise ? minimise_form(value) : value; }

// Compensated sums of the weighted terms and of the weights of the used rows.
struct Error_sums {
  double error_sum = 0.0;
  double error_carry = 0.0;
  double weight_sum = 0.0;
  double weight_carry = 0.0;

  void add(double term, double w) {
    math::compensated_add(error_sum, error_carry, term);
    math::compensated_add(weight_sum, weight_carry, w);
  }
  // The weighted mean term; 0/0 = NaN when no row was used.
  double mean() const { return error_sum / weight_sum; }
};

// The goodness of fit: the squared errors as for the mean squared error, and the weighted
// running mean and population variance of the target over exactly those rows.
struct R2_sums {
  double error_sum = 0.0;
  double error_carry = 0.0;
  double weight_sum = 0.0;
  double weight_carry = 0.0;
  std::uint64_t row_count = 0;
  // A plain running total of the same weights.
  double target_weight = 0.0;
  double target_mean = 0.0;
  double target_variance = 0.0;
};

// The largest weighted absolute difference, with the mean absolute error beside it (the
// minimise form breaks ties between equal maxima by it).
struct Max_error_sums {
  double largest_error = 0.0;
  double error_sum = 0.0;
  double error_carry = 0.0;
  double weight_sum = 0.0;
  double weight_carry = 0.0;
};

}  // namespace evo
