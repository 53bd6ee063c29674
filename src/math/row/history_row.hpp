#pragma once
// The history operators at one row: the delays, moving averages and moving medians that look
// back over earlier rows of the same series.
//
// A variable form (45, 46, 72, 73, 74) reached by an entry along element-wise operators is
// computed here directly from the view, its window wrapped into the context's history limit.
// Below a deep operator the tree walkers instead rewrite it into the expression form over an
// Input Variable (`Expression::expand_variable_history_op`) and walk that, with the window as
// stored. The two give different results outside the common case on purpose: callers rely on
// each. The window arithmetic itself is shared here, so the order of every sum and of the
// modified average's recurrence is the same in both forms and in both precisions.

#include "math/expr/context.hpp"
#include "math/expr/op.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/row/window_runs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace math {

class Data_set_view;

// The modulus of a variable form's raw variable: num_raw_variables when set, else the largest
// allowed raw variable plus 1 (0 without any). Only a positive modulus lets a form read data.
inline std::int64_t raw_variable_modulus(const Context& context) {
  return context.num_raw_variables != 0 ? context.num_raw_variables : context.raw_variable_count();
}

// d + k as a history depth, or false when it leaves int32 (a file may hold any delay).
inline bool shifted_depth(std::int32_t d, std::int64_t k, std::int32_t* out) {
  const std::int64_t r = std::int64_t{d} + k;
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    return false;
  *out = static_cast<std::int32_t>(r);
  return true;
}

// ln(0.001): the modified average weighs its oldest row of a full window by q^window = 0.001.
inline constexpr double mma_log_weight = -6.907755278982137;

// Window arithmetic over the values at window positions k = 0 (the current row) to n - 1 (the
// oldest). `at(k)` gives the value at position k, read only for the tail's head positions; the
// rest of the window is the tail's run of one value and its NaNs (window_runs.hpp). Every
// position counts once, in the order each form states, even after a NaN.
namespace window {

// Sum from the current row backwards, divided by n; n = 0 gives 0/0.
template <class T, class At>
T mean(std::int64_t n, At&& at, const Tail<T>& tail) {
  T s = T(0);
  for (std::int64_t k = 0; k < tail.head; ++k) s = s + at(k);
  s = repeat_add(s, tail.value, tail.repeats);
  if (n - tail.head - tail.repeats > 0) s = s + std::numeric_limits<T>::quiet_NaN();
  return s / static_cast<T>(n);
}
template <class T, class At>
T mean(std::int64_t n, At&& at) {
  return mean<T>(n, at, no_tail<T>(n));
}

// The current row weighs n, the oldest 1; n = 0 gives 0/0. A NaN or infinite sum is the value
// whatever the weights come to, so their sum is formed only for a finite one.
template <class T, class At>
T weighted_mean(std::int64_t n, At&& at, const Tail<T>& tail) {
  T s = T(0);
  T w = T(0);
  for (std::int64_t k = 0; k < tail.head; ++k) {
    const T g = static_cast<T>(n - k);
    s = s + g * at(k);
    w = w + g;
  }
  s = add_weighted(s, tail.value, n - tail.head, tail.repeats);
  const std::int64_t rest = n - tail.head - tail.repeats;
  if (rest > 0) s = s + static_cast<T>(rest) * std::numeric_limits<T>::quiet_NaN();
  if (!std::isfinite(s)) return s;
  w = add_weights(w, n - tail.head, n - tail.head);
  return s / w;
}
template <class T, class At>
T weighted_mean(std::int64_t n, At&& at) {
  return weighted_mean<T>(n, at, no_tail<T>(n));
}

// The oldest position first: s = first(x(n-1)), then s = step(s, x(k)) from k = n - 2 down to 0.
// Once s is NaN it stays NaN, so a window reaching past the int32 lags is NaN at once.
// A long run of one value is remembered under `site` and `key`, which with the value must name
// the step.
template <class T, class At, class First, class Step>
T modified_run(std::int64_t n, At&& at, const Tail<T>& tail, First&& first, Step&& step, std::uint64_t site,
               std::uint64_t key) {
  if (n == 0) return std::numeric_limits<T>::quiet_NaN();
  if (n - tail.head - tail.repeats > 0) return first(std::numeric_limits<T>::quiet_NaN());
  T s;
  std::int64_t k;
  if (tail.repeats > 0) {
    s = iterate(first(tail.value), tail.repeats - 1, [&](T v) { return step(v, tail.value); }, site, key,
                detail::bits_of(tail.value));
    k = tail.head - 1;
  } else {
    s = first(at(n - 1));
    k = n - 2;
  }
  for (; k >= 0; --k) s = step(s, at(k));
  return s;
}

// s = c x(n-1), then s = c x(k) + (1 - c) s from k = n - 2 down to 0, in double with the
// running value kept in T; c = 1 - q. Not rescaled: the weights sum to 1 - q^n.
template <class T, class At>
T modified_mean(std::int64_t n, double q, At&& at, const Tail<T>& tail) {
  const double c = 1.0 - q;
  return modified_run<T>(
      n, at, tail, [&](T x) { return static_cast<T>(c * static_cast<double>(x)); },
      [&](T s, T x) { return static_cast<T>(c * static_cast<double>(x) + (1.0 - c) * static_cast<double>(s)); },
      3, std::bit_cast<std::uint64_t>(q));
}
template <class T, class At>
T modified_mean(std::int64_t n, double q, At&& at) {
  return modified_mean<T>(n, q, at, no_tail<T>(n));
}

// The median with NaN sorted after every number (so NaN values count toward the middle).
// The buffer holds the head only: a window read from a file may claim 2^31 rows.
template <class T, class At>
T median(std::int64_t n, At&& at, const Tail<T>& tail) {
  if (n == 0) return std::numeric_limits<T>::quiet_NaN();
  std::vector<T> values;
  values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(tail.head, 64)));
  for (std::int64_t k = 0; k < tail.head; ++k) values.push_back(at(k));
  std::sort(values.begin(), values.end(), [](T a, T b) { return nan_last_less(a, b); });
  if (tail.head == n) {
    const std::size_t c = values.size();
    if (c % 2 == 1) return values[c / 2];
    return T(0.5) * (values[c / 2] + values[c / 2 - 1]);
  }
  const auto value = [&](std::int64_t r) { return rank_value(values, tail.value, tail.repeats, r); };
  if (n % 2 == 1) return value(n / 2);
  return T(0.5) * (value(n / 2) + value(n / 2 - 1));
}
template <class T, class At>
T median(std::int64_t n, At&& at) {
  return median<T>(n, at, no_tail<T>(n));
}

}  // namespace window

// The direct form of a variable history operator (45, 46, 72, 73, 74) at view position
// (series, *row), as the node operation computes it: raw variable |misc_index| mod the raw
// modulus, window |integer| mod (max_history_offset + 1). NaN when the variable may not be read
// (no raw variables, not in the view's variable list, not allowed, no history allowed) and for
// any other id.
double variable_history_row_double(const Op& node, const Data_set_view& view, std::int32_t series,
                                   const std::int32_t* row, const Context& context);

}  // namespace math
