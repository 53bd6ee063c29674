/*
 * Checks how crossover copies part of a mate's program into another, first for single equations
 * and then for whole solutions. Where the cut matters, a test searches for a seed that puts it at
 * a chosen position, runs the crossover from that seed and tells the parent of an instruction by
 * its content. Comparing the generator afterwards with a fresh or advanced one shows how many
 * draws were taken, because seeded runs stay reproducible only while that number holds.
 */
#include "search_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plx_test;
using evo::Solution;

Search_fixture crossing_fixture(std::int32_t functions = 1) {
  return Search_fixture(std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, functions);
}

// n constants whose reals are base + position.
math::Bytecode constants(std::int32_t n, double base) {
  // The base marks the parent: with bases 0 and 100, a real of 107 at position 7 can only have
  // come from the mate.
  std::vector<math::RegisterOp> ops;
  for (std::int32_t p = 0; p < n; ++p) ops.push_back(real(base + p));
  return program(ops);
}

// A seed whose first output o gives 1 + o mod 31 = d.
std::uint32_t seed_for_cut(std::int32_t d, std::int32_t n) {
  // There is no upper bound on the search, so d must lie in 1 to n - 1; for any other d the loop
  // never returns.
  for (std::uint32_t seed = 1;; ++seed) {
    hv::Random_state probe(seed);
    if (1 + hv::random_mod(probe, n - 1) == d) return seed;
  }
}

TEST(Crossover_equation, the_smaller_side_of_the_cut_comes_from_the_mate) {
  Search_fixture f = crossing_fixture();
  // The cuts sit on both sides of the middle. At d = 10 positions 0 to 9 become 100 to 109 and the
  // rest stay; at d = 16 the halves are equal and the tail is the one replaced; at d = 31 only
  // position 31 changes, to 131.
  for (const std::int32_t d : {1, 10, 15, 16, 31}) {
    const std::uint32_t seed = seed_for_cut(d, 32);
    math::Bytecode b = constants(32, 0);
    const math::Bytecode mate = constants(32, 100);
    hv::Random_state rng(seed);
    evo::crossover_equation(b, 0, mate, rng, f.settings);
    EXPECT_EQ(hv::random_state_word(rng), advanced(hv::Random_state(seed), 1));
    ASSERT_EQ(b.ops.size(), 32u);
    for (std::int32_t p = 0; p < 32; ++p) {
      const bool from_mate = d < 16 ? p < d : p >= d;
      EXPECT_EQ(b.ops[p].op.real, (from_mate ? 100.0 : 0.0) + p) << "d " << d << " p " << p;
    }
  }
}

TEST(Crossover_equation, a_short_mate_lends_only_what_it_holds) {
  Search_fixture f = crossing_fixture();
  for (const std::int32_t d : {5, 18, 25}) {
    const std::uint32_t seed = seed_for_cut(d, 32);
    // Created anew for each cut, so the same two parents are crossed every time and only the cut
    // differs.
    hv::Random_state draw(99);
    math::Bytecode b;
    evo::randomize_equation(b, 0, draw, f.settings);
    // Shortens only the mate, to 20 instructions; the setting goes back to 32 before the
    // crossover.
    f.settings.solution_ops = 20;
    math::Bytecode mate;
    evo::randomize_equation(mate, 0, draw, f.settings);
    f.settings.solution_ops = 32;
    const math::Bytecode before = b;
    hv::Random_state rng(seed);
    evo::crossover_equation(b, 0, mate, rng, f.settings);
    ASSERT_EQ(b.ops.size(), 32u);
    for (std::int32_t p = 0; p < 32; ++p) {
      // Operands must still point to earlier instructions after the splice. Instruction 0 has none
      // before it and is exempt.
      for (int s = 0; s < math::op::arity(b.ops[p].op.id); ++s)
        EXPECT_TRUE(b.ops[p].r[s] < p || p == 0) << p;
      // At d = 18 the mate can give only 18 and 19, and at d = 25 nothing at all, since its
      // program ends at 19.
      const bool from_mate = (d < 16 ? p < d : p >= d) && p < 20;
      if (from_mate) {
        EXPECT_EQ(dump(program({b.ops[p]})), dump(program({mate.ops[p]}))) << p;
      } else if (p >= 20) {
        EXPECT_EQ(dump(program({b.ops[p]})), dump(program({before.ops[p]}))) << p;
      }
    }
  }
}

TEST(Crossover_equation, functions_without_inputs_are_never_crossed) {
  Search_fixture f = crossing_fixture();
  f.nested().num_inputs = 0;
  math::Bytecode b = constants(32, 0);
  hv::Random_state rng(5);
  EXPECT_FALSE(evo::crossover_equation(b, 0, constants(32, 100), rng, f.settings));
  EXPECT_EQ(dump(b), dump(constants(32, 0)));
  // The refusal comes before the cut is drawn, so the generator is still in its seeded state.
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(5)));
}

TEST(Crossover_solution, takes_the_mate_equation_count) {
  Search_fixture f = crossing_fixture(3);
  const evo::Fitness_context context{&f.settings, nullptr, 0};
  hv::Random_state rng(21);
  Solution mate;
  mate.randomize(rng, f.settings);

  Solution grows;
  grows.equations.push_back(constants(32, 0));
  grows.crossover(mate, rng, context);
  EXPECT_EQ(grows.equations.size(), 3u);

  // The opposite direction: five equations are cut down to the mate's three.
  Solution shrinks;
  shrinks.randomize(rng, f.settings);
  shrinks.resize(5, rng, f.settings);
  shrinks.crossover(mate, rng, context);
  EXPECT_EQ(shrinks.equations.size(), 3u);

  // A mate without equations: none left, nothing drawn.
  Solution empty_mate;
  const std::uint64_t before = hv::random_state_word(rng);
  shrinks.crossover(empty_mate, rng, context);
  EXPECT_TRUE(shrinks.equations.empty());
  EXPECT_EQ(hv::random_state_word(rng), before);
}

TEST(Crossover_solution, seeded_child_is_pinned) {
  Search_fixture f = crossing_fixture(2);
  f.settings.solution_ops = 6;
  const evo::Fitness_context context{&f.settings, nullptr, 0};
  hv::Random_state rng(77);
  Solution a, b;
  // Both parents and the crossover share one generator, so the order of these three calls is part
  // of the pinned result.
  a.randomize(rng, f.settings);
  b.randomize(rng, f.settings);
  a.crossover(b, rng, context);
  EXPECT_EQ(dump(a),
            "2:1.7605488075072715:-314:2:972980869(0,0,0) 0:nan:0:1:0(0,0,0) "
            "70:-35.334950821684579:-20:0:853979908(1,1,1) 1:-90.587325024473543:-3:0:339402204(1,2,1) "
            "25:-16.194028639497184:-2:1:246154389(3,3,0) 43:-179.74309296259887:8:1:532550731(3,3,4) | "
            "0:nan:0:1:0(0,0,0) 31:-11.870014158540492:-12:1:474454028(0,0,0) "
            "70:-65.639602700763092:9:0:1020731943(1,0,0) 11:-0.57875908854907354:1:1:575449268(2,2,2) "
            "11:56.254348458084912:-18:1:965336463(3,2,3) 12:-42.888895048066757:-94:2:689605946(3,4,1) | ");
}

}  // namespace
