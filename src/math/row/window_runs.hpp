#pragma once
// The arithmetic of a window whose oldest positions all hold one value (see history_reach.hpp):
// the same additions, products and recurrences, one after another, as position by position,
// bit for bit, but without walking the argument at each position.

#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace math::window {

// The positions of a window of n values: 0 .. head - 1 are read one by one; the next `repeats`
// hold `value`; every later one (a lag beyond int32) holds NaN.
template <class T>
struct Tail {
  std::int64_t head = 0;
  std::int64_t repeats = 0;
  T value = std::numeric_limits<T>::quiet_NaN();
};

// Every position read one by one.
template <class T>
Tail<T> no_tail(std::int64_t n) {
  Tail<T> t;
  t.head = n;
  return t;
}

namespace detail {

// The interval of magnitudes [lower, upper) over which T's grid is 2^unit_exponent, for
// finite non-zero x: a binade, or below the second normal binade everything down to 0.
template <class T>
struct Grid {
  int unit_exponent;
  T lower;
  T upper;
};

template <class T>
Grid<T> grid_of(T x) {
  using L = std::numeric_limits<T>;
  constexpr int smallest = L::min_exponent - 1;  // exponent of the smallest normal number
  const int e = std::ilogb(x);
  Grid<T> g;
  if (e <= smallest) {
    g.unit_exponent = smallest - (L::digits - 1);
    g.lower = T(0);
    g.upper = std::ldexp(T(1), smallest + 1);
  } else {
    g.unit_exponent = e - (L::digits - 1);
    g.lower = std::ldexp(T(1), e);
    g.upper = std::ldexp(T(1), e + 1);
  }
  return g;
}

// Whether the exact sum s + c lies in s's interval, so that it is rounded on s's grid.
template <class T>
bool sum_in_grid(T s, T c, const Grid<T>& g) {
  const T a = std::abs(s);
  const T b = std::abs(c);
  // Both differences are exact: a and the bounds lie within a factor of two.
  if (std::signbit(s) == std::signbit(c)) return g.upper - a > b;
  return a - g.lower >= b;
}

}  // namespace detail

// s + c added m times, one addition after another in T. Each addition on one grid moves s by
// the same multiple of the grid unit once a tie (rounded to even) has settled s's last bit, so
// the steps inside one binade are taken at once: the cost grows with the binades crossed.
template <class T>
T repeat_add(T s, T c, std::int64_t m) {
  using L = std::numeric_limits<T>;
  bool settled = false;
  while (m > 0) {
    const bool finite_nonzero = std::isfinite(s) && s != T(0) && std::isfinite(c) && c != T(0);
    detail::Grid<T> g{};
    bool in_grid = false;
    if (finite_nonzero) {
      g = detail::grid_of(s);
      in_grid = detail::sum_in_grid(s, c, g);
    }
    const T next = s + c;
    --m;
    // A NaN, an infinity or an addition that changes nothing repeats itself from here on.
    if (!std::isfinite(next) || next == s) return next;
    if (!(in_grid && settled)) {
      settled = in_grid;
      s = next;
      continue;
    }
    // s was reached by an addition on this grid and so was next: d is the step every further
    // addition on this grid takes.
    const T d = next - s;
    s = next;
    const long double unit = std::ldexp(1.0L, g.unit_exponent);
    const long double x = std::abs(static_cast<long double>(s)) / unit;
    const long double step = std::abs(static_cast<long double>(d)) / unit;
    const long double cu = std::abs(static_cast<long double>(c)) / unit;
    const long double top = std::ldexp(1.0L, L::digits);
    if (cu >= top || step < 1.0L) continue;
    // Steps from x_j = x + j step (j = 0 .. t - 1) stay on the grid while the exact sum does.
    long double room;
    if (std::signbit(s) == std::signbit(c)) {
      room = top - x - std::floor(cu) - 1.0L;
    } else {
      const long double lower = g.lower == T(0) ? 0.0L : std::ldexp(1.0L, L::digits - 1);
      room = x - lower - std::ceil(cu);
    }
    if (room < 0.0L) continue;
    const std::int64_t t = std::min<std::int64_t>(m, static_cast<std::int64_t>(std::floor(room / step)) + 1);
    const long double moved = std::signbit(s) == std::signbit(c) ? x + static_cast<long double>(t) * step
                                                                 : x - static_cast<long double>(t) * step;
    s = moved == 0.0L ? T(0) : std::copysign(static_cast<T>(std::ldexp(moved, g.unit_exponent)), s);
    m -= t;
  }
  return s;
}

// w + g for g = first, first - 1, ..., first - m + 1 (each converted to T), one addition after
// another: the weights of a weighted window. An addition that changes nothing ends the sum, as
// every later weight is no larger.
template <class T>
T add_weights(T w, std::int64_t first, std::int64_t m) {
  for (std::int64_t k = 0; k < m; ++k) {
    const T next = w + static_cast<T>(first - k);
    if (next == w) return next;
    w = next;
  }
  return w;
}

// s + g c for g = first, first - 1, ... over m positions, in T: the weighted sum over a run of
// one value. It ends early where s can no longer change (NaN, an infinity over finite terms,
// or products of 0 after the first).
template <class T>
T add_weighted(T s, T c, std::int64_t first, std::int64_t m) {
  for (std::int64_t k = 0; k < m; ++k) {
    const T next = s + static_cast<T>(first - k) * c;
    if (std::isnan(next) || (std::isinf(next) && std::isfinite(c))) return next;
    if (c == T(0) && next == s) return next;
    s = next;
  }
  return s;
}

// `step` applied m times to s; it ends where s no longer changes, as every later step would
// repeat it.
template <class T, class Step>
T iterate(T s, std::int64_t m, Step&& step) {
  for (std::int64_t k = 0; k < m; ++k) {
    const T next = step(s);
    if (std::isnan(next)) return next;
    if (next == s && std::signbit(next) == std::signbit(s)) return next;
    s = next;
  }
  return s;
}

// The value at rank r (0-based) of the window's values in the NaN-last order, for `sorted`
// the head's values already in that order, `repeats` copies of `value` and `rest` NaNs.
template <class T>
T rank_value(const std::vector<T>& sorted, T value, std::int64_t repeats, std::int64_t r) {
  const auto numbers = static_cast<std::int64_t>(
      std::find_if(sorted.begin(), sorted.end(), [](T v) { return std::isnan(v); }) - sorted.begin());
  const std::int64_t copies = std::isnan(value) ? 0 : repeats;
  const auto below = static_cast<std::int64_t>(
      std::lower_bound(sorted.begin(), sorted.begin() + numbers, value,
                       [](T a, T b) { return nan_last_less(a, b); }) -
      sorted.begin());
  if (r < below) return sorted[static_cast<std::size_t>(r)];
  if (r < below + copies) return value;
  if (r < numbers + copies) return sorted[static_cast<std::size_t>(r - copies)];
  return std::numeric_limits<T>::quiet_NaN();
}

}  // namespace math::window
