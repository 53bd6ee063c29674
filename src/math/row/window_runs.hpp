#pragma once
// The arithmetic of a window whose oldest positions all hold one value (see history_reach.hpp):
// the same additions, products and recurrences, one after another, as position by position,
// bit for bit, but without walking the argument at each position.

#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <bit>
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

// x = significand * 2^exponent with an odd significand, for finite non-zero x.
struct Dyadic {
  std::int64_t significand;
  int exponent;
};

template <class T>
Dyadic dyadic(T x) {
  int e = 0;
  const T f = std::frexp(x, &e);
  Dyadic d{static_cast<std::int64_t>(std::ldexp(f, std::numeric_limits<T>::digits)),
           e - std::numeric_limits<T>::digits};
  while ((d.significand & 1) == 0) {
    d.significand /= 2;
    ++d.exponent;
  }
  return d;
}

// The sum s + c g for g = first, first - 1, ... over m positions when no addition or product
// of it rounds: every term, every partial sum and s then lie on one grid of T's precision, and
// the partial sums run monotonically from s to the result. False when that does not hold.
template <class T>
bool exact_weighted_sum(T s, T c, std::int64_t first, std::int64_t m, T* out) {
  using L = std::numeric_limits<T>;
  constexpr std::int64_t limit = std::int64_t{1} << L::digits;
  if (!std::isfinite(s) || !std::isfinite(c) || c == T(0) || m <= 0 || first > limit) return false;
  // Keep far from the ends of the exponent range, where a grid unit would not be representable.
  const int range = L::max_exponent / 2;
  if (std::abs(c) < std::ldexp(T(1), -range) || std::abs(c) > std::ldexp(T(1), range)) return false;
  if (s != T(0) && (std::abs(s) < std::ldexp(T(1), -range) || std::abs(s) > std::ldexp(T(1), range))) return false;
  const Dyadic dc = dyadic(c);
  const int unit = s != T(0) ? std::min(dc.exponent, dyadic(s).exponent) : dc.exponent;
  if (dc.exponent - unit > 60) return false;
  // Every product g c exact.
  const __int128 steps = static_cast<__int128>(std::llabs(dc.significand)) << (dc.exponent - unit);
  if (steps * first >= limit) return false;
  const __int128 start = s != T(0) ? static_cast<__int128>(std::ldexp(s, -unit)) : 0;
  const __int128 weights = static_cast<__int128>(m) * (2 * static_cast<__int128>(first) - m + 1) / 2;
  const __int128 end = start + (c < T(0) ? -steps : steps) * weights;
  const auto magnitude = [](__int128 v) { return v < 0 ? -v : v; };
  if (magnitude(start) >= limit || magnitude(end) >= limit) return false;
  *out = end == 0 ? T(0) : std::ldexp(static_cast<T>(static_cast<std::int64_t>(end)), unit);
  return true;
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

namespace detail {

// The steps of a run are taken in blocks without a test between them: NaN, an infinity and a
// sum that no longer changes each stay as they are, so a test after the block finds them as
// surely as one after each step.
inline constexpr std::int64_t run_block = 256;

template <class T>
std::uint64_t bits_of(T x) {
  if constexpr (sizeof(T) == 8)
    return std::bit_cast<std::uint64_t>(x);
  else
    return std::bit_cast<std::uint32_t>(x);
}

// The last long runs this thread formed at one call site and their results. A one-row walker
// forms the same run at every row when a window's argument reads no row; only runs this long
// are kept. The key must name everything the run depends on.
inline constexpr std::int64_t remembered_run = 4096;

template <class T, class Compute>
T remembered(std::uint64_t site, std::uint64_t a, std::uint64_t b, std::int64_t c, std::int64_t d,
             Compute&& compute) {
  struct Entry {
    std::uint64_t key[5];
    T result;
  };
  thread_local Entry entries[8] = {};
  thread_local unsigned next = 0;
  const std::uint64_t key[5] = {site * 16 + sizeof(T), a, b, static_cast<std::uint64_t>(c),
                                static_cast<std::uint64_t>(d)};
  for (const Entry& e : entries)
    if (std::equal(key, key + 5, e.key)) return e.result;
  const T result = compute();
  Entry& e = entries[next++ % 8];
  std::copy(key, key + 5, e.key);
  e.result = result;
  return result;
}

}  // namespace detail

// w + g for g = first, first - 1, ..., first - m + 1 (each converted to T), one addition after
// another: the weights of a weighted window. Where nothing rounds the sum is formed at once;
// otherwise an addition that changes nothing ends it, as every later weight is no larger.
template <class T>
T add_weights(T w, std::int64_t first, std::int64_t m) {
  T exact;
  if (detail::exact_weighted_sum(w, T(1), first, m, &exact)) return exact;
  const auto run = [&] {
    T sum = w;
    for (std::int64_t k = 0; k < m;) {
      const std::int64_t end = std::min(m, k + detail::run_block);
      T before = sum;
      for (; k < end; ++k) {
        before = sum;
        sum = sum + static_cast<T>(first - k);
      }
      if (sum == before) return sum;
    }
    return sum;
  };
  if (m < detail::remembered_run) return run();
  return detail::remembered<T>(1, detail::bits_of(w), 0, first, m, run);
}

// s + g c for g = first, first - 1, ... over m positions, in T: the weighted sum over a run of
// one value. Where nothing rounds it is formed at once; otherwise it ends early where s can no
// longer change (NaN, an infinity, or products of 0 after the first).
template <class T>
T add_weighted(T s, T c, std::int64_t first, std::int64_t m) {
  if (m <= 0) return s;
  if (c == T(0)) return s + static_cast<T>(first) * c;
  T exact;
  if (detail::exact_weighted_sum(s, c, first, m, &exact)) return exact;
  const auto run = [&] {
    T sum = s;
    for (std::int64_t k = 0; k < m;) {
      const std::int64_t end = std::min(m, k + detail::run_block);
      for (; k < end; ++k) sum = sum + static_cast<T>(first - k) * c;
      if (!std::isfinite(sum)) return sum;
    }
    return sum;
  };
  if (m < detail::remembered_run) return run();
  return detail::remembered<T>(2, detail::bits_of(s), detail::bits_of(c), first, m, run);
}

// `step` applied m times to s; it ends where s no longer changes, as every later step would
// repeat it. A long run is remembered under `site` and the keys, which with s and m must name
// the step.
template <class T, class Step>
T iterate(T s, std::int64_t m, Step&& step, std::uint64_t site = 0, std::uint64_t key = 0,
          std::uint64_t second_key = 0) {
  const auto run = [&] {
    T v = s;
    for (std::int64_t k = 0; k < m;) {
      const std::int64_t end = std::min(m, k + detail::run_block - 1);
      for (; k < end; ++k) v = step(v);
      if (std::isnan(v) || k == m) return v;
      const T next = step(v);
      ++k;
      if (next == v && std::signbit(next) == std::signbit(v)) return v;
      v = next;
    }
    return v;
  };
  if (site == 0 || m < detail::remembered_run) return run();
  return detail::remembered<T>(site, detail::bits_of(s), key, m, static_cast<std::int64_t>(second_key), run);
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
