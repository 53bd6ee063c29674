#pragma once
// Kahan's step, which every weighted total of the numeric core takes, and the powers of two
// that keep a weighted mean's totals inside the range of doubles (Weight_scale, Value_scale,
// Scaled_sum).

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

// Kahan's step: adds v to (sum, carry), in double exactly as written (the build forbids
// reassociation and contraction, which would cancel the compensation). An infinite v leaves
// the carry NaN (inf - inf), so any later addition turns the sum into NaN: a sum shows an
// infinity only when its infinite term came last. The weighted means' sums (Error_sums) keep
// an infinite sum infinite by dropping its carry, off their hot path: the test would lengthen
// the carry's chain.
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

  // The squares of deviations below 2^-537 lose digits to the subnormal range (a standard
  // deviation of subnormal values would be 0). Where the mean square of the deviations is
  // below 2^-960 and the mean below 2^-400, every value lies within 2^-480 of the mean, so
  // the deviations times 2^600 square to normal numbers; with a larger mean such deviations
  // are exactly 0 and nothing is lost.
  static bool deviations_underflow(double mean_square, double mean) {
    return mean_square < 0x1p-960 && std::fabs(mean) < 0x1p-400;
  }
  void magnify() {
    exponent = -600;
    factor = 0x1p600;
  }
};

// a - b on values times f: scaled after the subtraction where f magnifies (a difference that
// small is exact), before it where f shrinks (the difference itself may overflow).
inline double scaled_difference(double a, double b, double f) { return f > 1.0 ? (a - b) * f : a * f - b * f; }

// x 2^e for a mean, a mean deviation or a standard deviation of finite values, which lies
// within the range of doubles: an overflow there is the rounding of the last steps.
inline double unscaled_within_range(double x, int e) {
  const double r = std::ldexp(x, e);
  return std::isinf(r) && std::isfinite(x) ? std::copysign(std::numeric_limits<double>::max(), r) : r;
}

// Adds term(f), a term of degree Degree in finite values multiplied by f, to the finite total
// (sum, carry), which is the true one times 2^-exponent, where term(values.factor) or the
// total with it has overflowed: the values, the total and the exponent are coarsened until
// the total fits (on values times 0 the term must be 0).
template <int Degree, class Term>
void add_on_coarser_values(double& sum, double& carry, int& exponent, Value_scale& values, const Term& term) {
  static_assert(Degree > 0);
  const double f = std::ldexp(1.0, -Degree * Value_scale::step);
  double next;
  double next_carry;
  do {
    values.coarsen();
    exponent += Degree * Value_scale::step;
    sum *= f;
    carry *= f;
    next = sum;
    next_carry = carry;
    compensated_add(next, next_carry, term(values.factor));
  } while (!std::isfinite(next) && values.can_coarsen());
  sum = next;
  carry = next_carry;
}

// The unweighted compensated total of the whole-column statistics and summaries: terms of
// degree Degree in finite values whose total may pass the largest double although their mean
// does not (a mean of 1e308 and 1.5e308, the deviations of values near both ends of the
// range). The stored total is the true one times 2^-exponent; it is the plain compensated sum,
// bit for bit, while that one stays finite. A NaN or infinite term is added as
// compensated_add adds it, so that a statistic of such values is what it was.
template <int Degree>
struct Scaled_sum {
  double sum = 0.0;
  double carry = 0.0;
  int exponent = 0;
  Value_scale values;

  // term(f) is the row's term computed on its values times f.
  template <class Term>
  void add(const Term& term) {
    double next = sum;
    double next_carry = carry;
    compensated_add(next, next_carry, term(values.factor));
    // On values times 0 the term is 0 where they are finite, else NaN.
    if (std::isfinite(next) || !std::isfinite(sum) || !std::isfinite(term(0.0))) [[likely]] {
      sum = next;
      carry = next_carry;
      return;
    }
    add_on_coarser_values<Degree>(sum, carry, exponent, values, term);
  }
  // The total itself, which may overflow to an infinity where the true one does.
  double total() const { return exponent == 0 ? sum : std::ldexp(sum, exponent); }
  // The total divided by n: a mean, or a mean deviation.
  double mean(double n) const { return exponent == 0 ? sum / n : unscaled_within_range(sum / n, exponent); }
  // The square root of the mean of a total of squares, in the values' units, finite also
  // where the mean square is not.
  double root_mean(double n) const {
    static_assert(Degree == 2);
    return exponent == 0 ? std::sqrt(sum / n) : unscaled_within_range(std::sqrt(sum / n), exponent / 2);
  }
  // A total of squared deviations from `mean` whose squares lost their digits: the caller adds
  // its terms again to an empty total on magnified values (Value_scale::deviations_underflow).
  bool underflowed(double n, double mean) const {
    static_assert(Degree == 2);
    return exponent == 0 && Value_scale::deviations_underflow(sum / n, mean);
  }
  void magnify() {
    static_assert(Degree == 2);
    values.magnify();
    exponent = Degree * values.exponent;
  }
};

}  // namespace math
