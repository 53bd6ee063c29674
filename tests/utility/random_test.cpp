#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <set>

namespace {

TEST(Random_state, default_state_and_first_outputs_match_lrand48_after_srand48_1) {
  hv::Random_state g;
  EXPECT_EQ(hv::random_state_word(g), 78606u);
  const std::uint32_t expected[] = {89400484u, 976015093u, 1792756325u, 721524505u, 1214379247u};
  for (std::uint32_t e : expected) EXPECT_EQ(g(), e);
}

TEST(Random_state, seeding_and_state_word_round_trip) {
  hv::Random_state a(1337u);
  EXPECT_EQ(hv::random_state_word(a), 0x539330Eu);
  a();
  hv::Random_state b = hv::random_state_from_word(hv::random_state_word(a));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a(), b());
}

TEST(Random_state, random_int_equal_bounds_take_no_step_and_rejection_stays_in_range) {
  hv::Random_state g;
  EXPECT_EQ(hv::random_int(g, 7, 7), 7);
  EXPECT_EQ(hv::random_state_word(g), 78606u);
  // Bucket rejection: bucket = 2^31 / 3; the first output 89400484 / 715827882 = 0.
  EXPECT_EQ(hv::random_int(g, 10, 12), 10);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(hv::random_int(g, -3, 3));
  EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
  EXPECT_EQ(hv::random_uint(g, 5u, 5u), 5u);
  for (int i = 0; i < 100; ++i) {
    auto v = hv::random_uint(g, 0u, 0xFFFFFFFFu);
    (void)v;  // the full range must not hang or trap
  }
}

// The draws of the search, each with the number of steps it takes: two generators from seed 1,
// one drawing, the other stepped by hand, must stay in step.
TEST(Random_state, search_draws_take_exactly_their_steps) {
  hv::Random_state g(1);
  hv::Random_state shadow(1);
  EXPECT_EQ(hv::random_uniform01(g), 0.04163034446537495);
  EXPECT_EQ(hv::random_uniform01(g), 976015093 * 0x1p-31);
  shadow.discard(2);
  EXPECT_EQ(g, shadow);

  const struct {
    std::int64_t m;
    std::uint32_t output;  // the output the draw consumes
    std::int32_t expected;
  } mods[] = {
      {1, 1792756325u, 0},            // o mod 1: one step, always 0
      {7, 721524505u, 721524505 % 7},
      {0, 1214379247u, 1214379247},   // m <= 0: the output itself
      {-4, 0, -1},                    // checked against the shadow below
      {std::int64_t(1) << 40, 0, -1}, // a modulus above every output leaves it as it is
  };
  for (const auto& k : mods) {
    const std::uint32_t output = shadow();
    const std::int32_t v = hv::random_mod(g, k.m);
    if (k.expected >= 0) {
      EXPECT_EQ(output, k.output) << k.m;
      EXPECT_EQ(v, k.expected) << k.m;
    } else {
      EXPECT_EQ(v, static_cast<std::int32_t>(output)) << k.m;
    }
    EXPECT_EQ(g, shadow) << k.m;
  }
  for (int i = 0; i < 64; ++i) {
    const bool bit = (shadow() & 1u) != 0;
    EXPECT_EQ(hv::random_coin(g), bit);
  }
  EXPECT_EQ(g, shadow);
  // A uniform integer over one value takes no step.
  EXPECT_EQ(hv::random_int(g, -9, -9), -9);
  EXPECT_EQ(g, shadow);
}

TEST(Random_state, random_int_excluding) {
  hv::Random_state g;
  std::set<int> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(hv::random_int_excluding(g, -2, 2, 0));
  EXPECT_EQ(seen, (std::set<int>{-2, -1, 1, 2}));

  hv::Random_state h;
  EXPECT_EQ(hv::random_int_excluding(h, 5, 5, 5), 5);
  EXPECT_EQ(hv::random_state_word(h), 78606u);

  std::set<int> all;
  for (int i = 0; i < 2000; ++i) all.insert(hv::random_int_excluding(h, 0, 9, 12));
  EXPECT_EQ(all.size(), 10u);
}

TEST(Random_state, random_double_combines_two_outputs) {
  hv::Random_state g;
  auto [value, layer] = hv::random_double(g);
  const double expected = double(976015093u & 0x3FFFFFFFu) * 0x1p-30 + double(89400484u >> 8) * 0x1p-53;
  EXPECT_EQ(value, expected);
  EXPECT_EQ(layer, int(89400484u & 0xFF));
  for (int i = 0; i < 1000; ++i) {
    auto [v, l] = hv::random_double(g);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
    EXPECT_GE(l, 0);
    EXPECT_LT(l, 256);
  }
}

std::uint32_t milliseconds_since_midnight_utc() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(ms % (std::int64_t(86400) * 1000));
}

// The seed is the UTC time of day in milliseconds, exclusive-or the low 32 bits of the
// generator's address, in the usual seed pattern.
TEST(Random_state, seed_from_clock_sets_the_seed_pattern) {
  hv::Random_state g;
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&g));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint32_t before = milliseconds_since_midnight_utc();
    hv::seed_from_clock(g);
    const std::uint32_t after = milliseconds_since_midnight_utc();
    const std::uint64_t word = hv::random_state_word(g);
    EXPECT_EQ(word & 0xFFFFu, 0x330Eu);
    if (after < before) continue;  // midnight passed meanwhile
    const std::uint32_t time_of_day = static_cast<std::uint32_t>(word >> 16) ^ address;
    EXPECT_GE(time_of_day, before);
    EXPECT_LE(time_of_day, after);
    return;
  }
}

TEST(Uuid, distinct_version_4_and_standard_text) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string s = hv::new_uuid_string();
    EXPECT_TRUE(std::regex_match(s, form)) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 1000u);
  auto u = hv::new_uuid();
  EXPECT_EQ(u.data[6] >> 4, 4);
  EXPECT_EQ(u.data[8] >> 6, 2);
}

}  // namespace
