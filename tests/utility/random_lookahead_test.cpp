// Passing over failed chance draws must leave the generator exactly where the single draws
// would, and must refuse (leaving it untouched) whenever one of them would succeed.

#include "utility/random_lookahead.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Chance_bound, splits_the_outputs_exactly_where_the_uniform_draw_does) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[] = {nan, -1.0, 0.0, 1e-300, 0x1p-31, 0x1.8p-31, 0.015 / 4, 0.015, 0.03, 0.5,
                          0.75 + 0x1p-33, 1.0 - 0x1p-53, 1.0, 2.0};
  for (const double p : cases) {
    const std::uint32_t bound = hv::chance_bound(p);
    // The outputs on both sides of the bound, and the ends of the range.
    const std::uint64_t outputs[] = {0, bound > 0 ? bound - 1u : 0u, bound, bound + 1ull, 0x7FFFFFFFull};
    for (const std::uint64_t o : outputs) {
      if (o > 0x7FFFFFFFull) continue;
      const double u = static_cast<double>(o) * 0x1p-31;
      EXPECT_EQ(p > u, o < bound) << "p " << p << " output " << o;
    }
  }
}

// The reference: n single draws; true, and the generator past them, when none succeeds.
bool single_draws_fail(hv::Random_state& g, int n, double p) {
  bool hit = false;
  for (int k = 0; k < n; ++k) hit |= p > hv::random_uniform01(g);
  return !hit;
}

TEST(Pass_failed_chances, agrees_with_single_draws_on_both_outcomes) {
  // Runs shorter and longer than one lookahead span, and rates that make both outcomes common.
  const int lengths[] = {0, 1, 7, 16, 17, 40};
  const double rates[] = {0.0, 0.015, 0.1, 1.0};
  int passed = 0, refused = 0;
  for (const double p : rates) {
    for (const int n : lengths) {
      for (std::uint32_t seed = 0; seed < 200; ++seed) {
        hv::Random_state g(seed);
        for (std::uint32_t k = 0; k < seed % 7; ++k) g();
        hv::Random_state reference = g;
        const std::uint64_t before = hv::random_state_word(g);
        const bool all_fail = single_draws_fail(reference, n, p);
        ASSERT_EQ(hv::pass_failed_chances(g, n, hv::chance_bound(p)), all_fail) << p << " " << n << " " << seed;
        if (all_fail) {
          EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(reference));
          ++passed;
        } else {
          EXPECT_EQ(hv::random_state_word(g), before);
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(passed, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
