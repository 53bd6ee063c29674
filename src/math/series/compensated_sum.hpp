#pragma once
// One compensated sum for every weighted total of the numeric core, and the powers of two
// that keep a weighted mean's totals inside the range of doubles.

#include <cmath>
#include <limits>

namespace math {

// Kahan's step: adds v to (sum, carry), in double exactly as written (the build forbids
// reassociation and contraction, which would cancel the compensation). An infinite v leaves
// the carry NaN (inf - inf), so any later addition turns the sum into NaN: a sum shows an
// infinity only when its infinite term came last. The weighted means' sums (Error_sums) keep
// an infinite sum infinite with compensated_add_beyond_range.
inline void compensated_add(double& sum, double& carry, double v) {
  const double y = v - carry;
  const double t = sum + y;
  carry = (t - sum) - y;
  sum = t;
}

// Kahan's step for a sum that may become infinite: an infinite sum keeps no carry, so that it
// stays infinite as the true sum does; infinities of both signs still give NaN. Off the hot
// path: the test would lengthen the carry's chain.
inline void compensated_add_beyond_range(double& sum, double& carry, double v) {
  compensated_add(sum, carry, v);
  if (std::isinf(sum)) carry = 0.0;
}

struct Compensated_sum {
  double sum = 0.0;
  double compensation = 0.0;

  void add(double v) { compensated_add(sum, compensation, v); }
};

// The unit that a weighted mean's weights are multiplied by: a power of two that follows the
// largest weight so far, so that the largest scaled weight is 2^511 to 2^512 once any weight
// is above 1 (and the unit 2^512 until then). Neither the weight total nor a scaled weight
// then overflows (weights of 1e308) or loses its digits as a subnormal (weights of 5e-324,
// beside any weight up to 2^510 times its 2^1022-fold). Powers of two scale exactly, so a mean
// is the same number as without the unit wherever that one stayed inside the range.
class Weight_scale {
 public:
  static constexpr double largest_scaled = 0x1p512;

  // w times the unit. A weight above every earlier one moves the unit first and hands
  // `rescale` the power of two that totals of earlier scaled weights must be multiplied by.
  // An infinite or NaN weight is passed on as it is, for its total to show it.
  template <class Rescale>
  double scaled(double w, Rescale&& rescale) {
    const double s = w * unit_;
    if (s <= largest_scaled) [[likely]] return s;
    if (!(w <= std::numeric_limits<double>::max())) return w;
    rescale(move_to(w));
    return w * unit_;
  }
  double unit() const { return unit_; }

 private:
  double move_to(double w) {
    int e = 0;
    // w = f 2^e with 1/2 <= f < 1; a power of two scales to 2^512 itself.
    if (std::frexp(w, &e) == 0.5) --e;
    const int exponent = 512 - e;  // from -512 (w near the largest double) to 511
    const double factor = std::ldexp(1.0, exponent - exponent_);
    exponent_ = exponent;
    unit_ = std::ldexp(1.0, exponent);
    return factor;
  }

  double unit_ = largest_scaled;
  int exponent_ = 512;  // unit = 2^exponent
};

// The power of two that the values of a running total are multiplied by once its terms or the
// total itself would overflow although the mean would not: 1 until then, so that data inside
// the range sum exactly as without it.
struct Value_scale {
  // Each coarsening divides the values by 2^step.
  static constexpr int step = 64;
  int exponent = 0;  // values times 2^-exponent
  double factor = 1.0;

  void coarsen() {
    exponent += step;
    factor = std::ldexp(1.0, -exponent);
  }
  // Past this the factor is 0 and values times it are 0 or NaN: coarser changes nothing.
  bool can_coarsen() const { return exponent < 2 * 1100; }
};

}  // namespace math
