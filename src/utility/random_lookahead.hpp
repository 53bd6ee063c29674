#pragma once
// Passing over a run of chance draws that all fail, in one go.
//
// Mutation asks "u < p?" hundreds of times per program with a small p, and almost every answer
// is no. One draw after another, each waits for the step before it; but the 48-bit generator's
// k-th next state is a_k * state + c_k (mod 2^48), so the next outputs can be computed side by
// side from the present state. When none of them would succeed, the generator is moved to
// where those draws would have left it; otherwise it is left alone and the caller takes the
// draws one by one as before. Either way every later draw is the same.

#include "utility/random.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hv {

static_assert(sizeof(Random_state) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<Random_state>,
              "the lookahead reads the generator's state word directly");

// The outputs o of one step for which a chance draw `p > random_uniform01` succeeds: the draw
// is o * 2^-31, exactly, so it succeeds when o is below this bound. 0 for p <= 0 or NaN;
// 2^31 (every output) for p >= 1.
inline std::uint32_t chance_bound(double p) {
  if (!(p > 0.0)) return 0;
  if (p >= 1.0) return 0x80000000u;
  // p * 2^31 is exact; o < p * 2^31 holds for integer o exactly when o < ceil(p * 2^31).
  return static_cast<std::uint32_t>(std::ceil(p * 2147483648.0));
}

namespace detail {

inline constexpr int lookahead_span = 16;
inline constexpr std::uint64_t state_mask = (std::uint64_t(1) << 48) - 1;

// Step k + 1 from state s is (multiplier[k] * s + increment[k]) mod 2^48. The shifted pair
// gives that state times 2^16 (mod 2^64) directly: its order is the order of the 48-bit
// states, so an output is compared without masking or shifting the state.
struct Lookahead_table {
  std::array<std::uint64_t, lookahead_span> multiplier{};
  std::array<std::uint64_t, lookahead_span> increment{};
  std::array<std::uint64_t, lookahead_span> shifted_multiplier{};
  std::array<std::uint64_t, lookahead_span> shifted_increment{};
};

constexpr Lookahead_table make_lookahead_table() {
  Lookahead_table t;
  std::uint64_t a = 1, c = 0;
  for (int k = 0; k < lookahead_span; ++k) {
    a = (a * 0x5DEECE66Dull) & state_mask;
    c = (c * 0x5DEECE66Dull + 0xB) & state_mask;
    const auto i = static_cast<std::size_t>(k);
    t.multiplier[i] = a;
    t.increment[i] = c;
    t.shifted_multiplier[i] = a << 16;
    t.shifted_increment[i] = c << 16;
  }
  return t;
}

inline constexpr Lookahead_table lookahead_table = make_lookahead_table();

inline std::uint64_t state_word(const Random_state& g) {
  std::uint64_t w;
  std::memcpy(&w, &g, sizeof w);
  return w;
}

inline void set_state_word(Random_state& g, std::uint64_t w) { std::memcpy(static_cast<void*>(&g), &w, sizeof w); }

}  // namespace detail

// When the next n draws (n >= 0) would all fail a chance with this bound (every output at least
// `bound`), moves the generator past them and returns true; otherwise leaves it as it was and
// returns false.
inline bool pass_failed_chances(Random_state& g, int n, std::uint32_t bound) {
  if (n <= 0) return true;
  // Every output succeeds from 2^31 on (and bound << 33 would not fit).
  if (bound >= 0x80000000u) return false;
  const detail::Lookahead_table& t = detail::lookahead_table;
  // output < bound  <=>  state < bound * 2^17  <=>  state * 2^16 < bound * 2^33.
  const std::uint64_t limit = static_cast<std::uint64_t>(bound) << 33;
  std::uint64_t s = detail::state_word(g);
  while (n > 0) {
    const int run = n < detail::lookahead_span ? n : detail::lookahead_span;
    // Two running minima, so that the comparisons do not wait on one another.
    std::uint64_t lowest[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
    int k = 0;
    for (; k + 1 < run; k += 2) {
      const auto i = static_cast<std::size_t>(k);
      const std::uint64_t a = t.shifted_multiplier[i] * s + t.shifted_increment[i];
      const std::uint64_t b = t.shifted_multiplier[i + 1] * s + t.shifted_increment[i + 1];
      lowest[0] = a < lowest[0] ? a : lowest[0];
      lowest[1] = b < lowest[1] ? b : lowest[1];
    }
    if (k < run) {
      const auto i = static_cast<std::size_t>(k);
      const std::uint64_t a = t.shifted_multiplier[i] * s + t.shifted_increment[i];
      lowest[0] = a < lowest[0] ? a : lowest[0];
    }
    if (lowest[0] < limit || lowest[1] < limit) return false;
    const auto last = static_cast<std::size_t>(run - 1);
    s = (t.multiplier[last] * s + t.increment[last]) & detail::state_mask;
    n -= run;
  }
  detail::set_state_word(g, s);
  return true;
}

}  // namespace hv
