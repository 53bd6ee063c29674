#pragma once
// One compensated sum for every weighted total of the numeric core, and the powers of two
// that keep a weighted mean's totals inside the range of doubles.

#include <bit>
#include <cmath>
#include <cstdint>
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
  // 2^e for -1022 <= e <= 1023, from its bits: the unit moves once or twice in most calls of
  // a metric, too often for a library call.
  static double power_of_two(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

  // w is finite and above 1.
  double move_to(double w) {
    // w = f 2^e with 1 <= f < 2, read from its bits; the largest scaled weight lies in
    // (2^511, 2^512], a power of two scaling to 2^512 itself.
    const auto bits = std::bit_cast<std::uint64_t>(w);
    int e = static_cast<int>(bits >> 52) - 1023 + 1;
    if ((bits & ((std::uint64_t{1} << 52) - 1)) == 0) --e;
    const int exponent = 512 - e;  // from -512 (w near the largest double) to 511
    // Down to 2^-1024, a subnormal: taken as the product of two normal powers.
    const int step = exponent - exponent_;
    const double factor = power_of_two(step / 2) * power_of_two(step - step / 2);
    exponent_ = exponent;
    unit_ = power_of_two(exponent);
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
