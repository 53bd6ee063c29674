#pragma once
// The accumulators of the summing error metrics and the rule that turns a metric's value into
// its minimise form. Each used row adds one term and its weight, both by Kahan's step, so
// that long data sets keep their small terms; both on the weights scaled by their largest and,
// where a term or the total would overflow, on the sides scaled down, so that a mean that is a
// number is shown as one (math::Weight_scale, math::Value_scale).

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

// ln(1 + (lhs - rhs)^2), also where the square or the difference overflows (about 2 ln|d|
// there) and where 1 + d^2 rounds to 1.
inline double log_one_plus_square(double lhs, double rhs) {
  const double d = lhs - rhs;
  const double a = std::fabs(d);
  if (a <= 0x1p500) [[likely]] return std::log1p(d * d);
  if (a <= std::numeric_limits<double>::max()) return 2.0 * std::log(a) + std::log1p(1.0 / (a * a));
  if (std::isfinite(lhs) && std::isfinite(rhs)) return 2.0 * (std::log(std::fabs(0.5 * lhs - 0.5 * rhs)) + std::log(2.0));
  return std::log1p(d * d);
}

// Compensated sums of the weighted terms and of the weights of the used rows. The stored
// weight total is the true one times the weight unit; the stored term total is the true one
// times the weight unit and 2^-error_exponent.
struct Error_sums {
  double error_sum = 0.0;
  double error_carry = 0.0;
  double weight_sum = 0.0;
  double weight_carry = 0.0;
  int error_exponent = 0;
  math::Weight_scale weights;
  math::Value_scale values;

  // One used row of weight w. term(ws, f) is the row's term weighted by its scaled weight ws,
  // computed on the sides times f: for a term of degree k in the sides (|d| 1, d^2 2, a
  // logarithm 0) the true weighted term times the weight unit and f^k.
  template <int Degree, class Term>
  void add(double w, const Term& term) {
    add_scaled<Degree>(weights.scaled(w, [this](double f) { rescale(f); }), term);
  }
  // The same for a weight already scaled by `weights` (the caller keeps other totals on it).
  template <int Degree, class Term>
  void add_scaled(double ws, const Term& term) {
    math::compensated_add(weight_sum, weight_carry, ws);
    double sum = error_sum;
    double carry = error_carry;
    // Unscaled sides, as nearly always: the term's products by 1 fold away.
    math::compensated_add(sum, carry, values.exponent == 0 ? term(ws, 1.0) : term(ws, values.factor));
    if (std::isfinite(sum)) [[likely]] {
      error_sum = sum;
      error_carry = carry;
      return;
    }
    add_beyond_range<Degree>(ws, term, sum, carry);
  }
  // Every stored total times the power of two f (the weight unit moved).
  void rescale(double f) {
    error_sum *= f;
    error_carry *= f;
    weight_sum *= f;
    weight_carry *= f;
  }
  // The weighted mean term; 0/0 = NaN when no row was used.
  double mean() const {
    const double stored = error_sum / weight_sum;
    return error_exponent == 0 ? stored : std::ldexp(stored, error_exponent);
  }

 private:
  // A term or total that is not finite; (sum, carry) the step that made it. Finite sides whose
  // term or total overflowed are added again on coarser values until the total fits; sides that
  // are not finite, a term undefined on them, or a total that is already not finite (as it stays
  // for every later row of a broken model) take that step, an infinite total keeping no carry.
  template <int Degree, class Term>
  void add_beyond_range(double ws, const Term& term, double sum, double carry) {
    if constexpr (Degree > 0) {
      // On sides times 0 the term is 0 where they are finite, else NaN.
      if (std::isfinite(error_sum) && std::isfinite(term(ws, 0.0))) {
        math::add_on_coarser_values<Degree>(error_sum, error_carry, error_exponent, values,
                                            [&](double f) { return term(ws, f); });
        return;
      }
    }
    error_sum = sum;
    error_carry = std::isinf(sum) ? 0.0 : carry;
  }
};

// The goodness of fit: the squared errors as for the mean squared error, and the weighted
// running mean and population variance of the target over exactly those rows, on the same
// scaled weights. The stored mean is the true one times target_values.factor, the variance
// times its square.
struct R2_sums {
  Error_sums squared;
  std::uint64_t row_count = 0;
  // A plain running total of the same scaled weights.
  double target_weight = 0.0;
  double target_mean = 0.0;
  double target_variance = 0.0;
  math::Value_scale target_values;
};

// The largest weighted absolute difference, in the target's units, with the mean absolute
// error beside it (the minimise form breaks ties between equal maxima by it).
struct Max_error_sums {
  double largest_error = 0.0;
  Error_sums absolute;
};

}  // namespace evo
