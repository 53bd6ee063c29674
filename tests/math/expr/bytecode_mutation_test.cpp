/*
 * Checks random creation and mutation of register programs, where each step draws from a seeded
 * generator. Most tests rely on the exact order and number of draws: equal seeds must give equal
 * programs, one listing is pinned, and one test counts the draws. Others set the probability to 0
 * or 1 to separate forced changes from random ones. Throughout, operands must point to earlier
 * instructions, and the extreme integer values must not survive a mutation.
 */
#include "math/expr/bytecode.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace bytecode_mutation_test {

using namespace plx_test;
using math::Bytecode;
using math::RegisterOp;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// The operator list is what random instructions are drawn from. It needs leaves, since instruction
// 0 has nothing earlier to read.
math::Context search_context() {
  math::Context ctx = context_of({"x", "y", "z"});
  ctx.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY, op::SIN, op::IF};
  return ctx;
}

// Every operand slot of instruction i >= 2 names an earlier instruction, and instructions 0
// and 1 keep {0, 0, 0}: what the evaluators rely on.
void expect_well_formed(const Bytecode& b) {
  for (std::size_t i = 0; i < b.ops.size(); ++i) {
    for (std::int32_t slot : b.ops[i].r) {
      if (i < 2) {
        EXPECT_EQ(slot, 0) << i;
      } else {
        EXPECT_GE(slot, 0) << i;
        EXPECT_LT(slot, static_cast<std::int32_t>(i)) << i;
      }
    }
    // An instruction has at most as many operands as there are instructions before it, so index 0
    // is a leaf and index 1 takes one operand at most.
    EXPECT_LE(op::arity(b.ops[i].op.id), static_cast<int>(i)) << i;
  }
}

// Reals are cut to four significant digits, so a pinned listing does not depend on their last
// bits.
std::string listing(const Bytecode& b) {
  std::string text;
  for (const RegisterOp& ins : b.ops) {
    char line[96];
    std::snprintf(line, sizeof line, "%d(%.4g,%d,%d,%d)[%d %d %d] ", ins.op.id, ins.op.real,
                  ins.op.integer, ins.op.x_index, ins.op.misc_index, ins.r[0], ins.r[1], ins.r[2]);
    text += line;
  }
  return text;
}

TEST(Bytecode_random, sizes_leaves_and_reproducibility) {
  const math::Context ctx = search_context();
  hv::Random_state g(11);
  // Starts from a filled program, so size 0 has to clear it rather than leave it alone.
  Bytecode b(add(var(0), var(1)));
  b.randomize(0, g, ctx);
  EXPECT_TRUE(b.ops.empty());
  b.randomize(1, g, ctx);
  ASSERT_EQ(b.ops.size(), 1u);
  EXPECT_EQ(op::arity(b.ops[0].op.id), 0);

  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    // Two generators with one seed run side by side. If one call consumed a different number of
    // draws, the programs would part in a later round.
    hv::Random_state g1(seed), g2(seed);
    Bytecode p1, p2;
    p1.randomize(30, g1, ctx);
    p2.randomize(30, g2, ctx);
    EXPECT_EQ(p1.ops, p2.ops);
    // Creation only marks the flags as out of date.
    EXPECT_TRUE(p1.dirty);
    expect_well_formed(p1);
    for (int round = 0; round < 5; ++round) {
      EXPECT_EQ(p1.mutate(g1, ctx, 0.3), p2.mutate(g2, ctx, 0.3));
      EXPECT_EQ(p1.ops, p2.ops);
      expect_well_formed(p1);
    }
  }
}

TEST(Bytecode_random, pinned_program_and_mutation) {
  const math::Context ctx = search_context();
  hv::Random_state g(42);
  Bytecode b;
  // Mutation continues from the generator state that creation leaves behind, so one extra draw or
  // a changed order here alters both listings.
  b.randomize(6, g, ctx);
  EXPECT_EQ(listing(b),
            "2(-10.78,-55,0,87092456)[0 0 0] 2(-0.07543,-1,0,896138232)[0 0 0] 2(4.977,2,1,826579385)[1 0 0] "
            "15(-0.2079,-4,1,989906409)[0 1 0] 15(-19.77,-27,0,324130346)[3 0 1] 2(4.19,41,2,860851514)[3 3 4] ");
  EXPECT_TRUE(b.mutate(g, ctx, 0.25));
  EXPECT_EQ(listing(b),
            "2(-10.78,-55,0,1169228048)[0 0 0] 2(-0.07543,-1,0,291317159)[0 0 0] 2(4.977,-23,1,826579385)[1 1 0] "
            "3(-0.2079,-6,2,1758905399)[0 1 0] 15(-19.73,-27,0,324130346)[0 0 1] 2(4.19,12,2,860851514)[3 3 3] ");
}

TEST(Bytecode_mutation, probability_zero_changes_nothing_but_draws_every_part) {
  const math::Context ctx = search_context();
  hv::Random_state g(5);
  Bytecode b;
  b.randomize(5, g, ctx);
  // An extreme value is cleared even at probability 0, which would count as a change and spoil the
  // test.
  for (RegisterOp& ins : b.ops) ins.op.misc_index = 7;  // no field at an extreme
  const Bytecode before = b;
  b.dirty = false;
  // A copy taken before the mutation. It is advanced by the computed count and then compared with
  // the generator that was really used.
  hv::Random_state expected = g;
  // Per instruction: id, real, integer, x_index (3 inputs), misc_index; three slots from
  // index 2 on; and two skip draws when the next instruction has operands.
  std::uint64_t draws = 0;
  // For five instructions the fixed part is 5 + 5 + 8 + 8 + 8 = 34 draws, plus 2 for each
  // instruction after the first that has operands.
  for (std::size_t i = 0; i < b.ops.size(); ++i) {
    draws += 5 + (i > 1 ? 3 : 0);
    if (i + 1 < b.ops.size() && op::arity(b.ops[i + 1].op.id) > 0) draws += 2;
  }
  expected.discard(draws);
  EXPECT_FALSE(b.mutate(g, ctx, 0.0));
  EXPECT_EQ(b.ops, before.ops);
  EXPECT_FALSE(b.dirty);
  EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(expected));

  Bytecode empty;
  EXPECT_FALSE(empty.mutate(g, ctx, 1.0));
}

TEST(Bytecode_mutation, probability_one_redraws_every_slot_to_another_earlier_one) {
  const math::Context ctx = search_context();
  for (std::uint32_t seed = 1; seed < 200; ++seed) {
    hv::Random_state g(seed);
    // Runs from 2 to 10. At least two earlier instructions are needed, or a slot would have no
    // other value to move to; at 2 each slot must flip between 0 and 1.
    const std::int32_t i = 2 + static_cast<std::int32_t>(seed % 9);
    RegisterOp ins(i, g, ctx);
    const RegisterOp before = ins;
    EXPECT_TRUE(ins.mutate(i, g, ctx, 1.0));
    for (int s = 0; s < 3; ++s) {
      EXPECT_NE(ins.r[s], before.r[s]) << seed;
      EXPECT_GE(ins.r[s], 0);
      EXPECT_LE(ins.r[s], i - 1);
    }
    EXPECT_NE(ins.op.real, before.op.real);
    EXPECT_NE(ins.op.misc_index, before.op.misc_index);
    EXPECT_NE(ins.op.x_index, before.op.x_index);
  }
  // A slot outside the earlier instructions is redrawn into them.
  hv::Random_state g(3);
  // At index 3 all three slots are invalid: one is negative, one lies beyond the instruction, and
  // one names the instruction itself.
  RegisterOp outside(math::Op(op::ADD), -4, 9, 3);
  outside.mutate(3, g, ctx, 1.0);
  for (std::int32_t slot : outside.r) {
    EXPECT_GE(slot, 0);
    EXPECT_LE(slot, 2);
  }
}

TEST(Bytecode_mutation, instruction_zero_stays_a_leaf_over_zero_slots) {
  const math::Context ctx = search_context();
  for (std::uint32_t seed = 1; seed < 300; ++seed) {
    hv::Random_state g(seed);
    RegisterOp ins(0, g, ctx);
    EXPECT_EQ(op::arity(ins.op.id), 0);
    // Even seeds redraw every part and odd seeds only some, so a new id is tried both with and
    // without changes to the other fields.
    ins.mutate(0, g, ctx, seed % 2 == 0 ? 1.0 : 0.5);
    EXPECT_EQ(op::arity(ins.op.id), 0) << seed;
    EXPECT_EQ(ins.r, (std::array<std::int32_t, 3>{0, 0, 0}));
  }
}

TEST(Bytecode_mutation, few_inputs_keep_x_index_and_extremes_become_zero) {
  math::Context ctx = search_context();
  // With no input or just one there is no different index to draw, so even the out-of-range 5 is
  // kept at probability 1.
  for (std::int32_t inputs : {0, 1}) {
    ctx.num_inputs = inputs;
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
      hv::Random_state g(seed);
      RegisterOp ins(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
      ins.op.x_index = 5;
      ins.mutate(1, g, ctx, 1.0);
      EXPECT_EQ(ins.op.x_index, 5);
    }
  }
  hv::Random_state g(9);
  RegisterOp extremes(math::Op(op::CONSTANT), 0, 0, 0);
  extremes.op.integer = int_max;
  extremes.op.x_index = int_min;
  extremes.op.misc_index = int_max;
  // Clearing an extreme counts as a change, so the result is true although nothing could mutate at
  // random.
  EXPECT_TRUE(extremes.mutate(1, g, ctx, 0.0));
  EXPECT_EQ(extremes.op.integer, 0);
  EXPECT_EQ(extremes.op.x_index, 0);
  EXPECT_EQ(extremes.op.misc_index, 0);
}

// With nothing mutating, a program's mutation clears exactly the two extremes in each of the
// three integer fields, and reports a change only then.
TEST(Bytecode_mutation, unmutated_instructions_lose_only_their_extremes) {
  const math::Context ctx = search_context();
  struct Case {
    std::int32_t value, after;
  };
  // The values next to the extremes, int_max - 1 and int_min + 1, must come through untouched.
  for (const Case c : {Case{int_max, 0}, Case{int_min, 0}, Case{int_max - 1, int_max - 1},
                       Case{int_min + 1, int_min + 1}, Case{-1, -1}, Case{0, 0}}) {
    for (int field = 0; field < 3; ++field) {
      math::Bytecode b;
      b.ops.assign(3, RegisterOp(math::Op(op::CONSTANT), 0, 0, 0));
      // The pointers refer to the middle instruction and hold only while the program is not
      // resized, so they are taken after the assign.
      std::int32_t* fields[] = {&b.ops[1].op.integer, &b.ops[1].op.x_index, &b.ops[1].op.misc_index};
      *fields[field] = c.value;
      hv::Random_state g(4);
      EXPECT_EQ(b.mutate(g, ctx, 0.0), c.after != c.value) << c.value << " " << field;
      EXPECT_EQ(*fields[field], c.after) << c.value << " " << field;
    }
  }
}

// Seeds whose first draws make only the integer step of mutate(1, ..., 0.5) fire, with the
// rounding branch (k = 2): u >= 0.5 for the id and the real, u < 0.5 for the integer, then an
// output with remainder 2 modulo 3.
hv::Random_state rounding_seed() {
  // There is no upper limit: about one seed in 24 fits (1/2 * 1/2 * 1/2 * 1/3), so the search ends
  // early.
  for (std::uint32_t seed = 1;; ++seed) {
    hv::Random_state g(seed);
    // The draws are made on a copy, so the returned generator is still at its start and mutate
    // sees these same values.
    hv::Random_state probe = g;
    const double u1 = hv::random_uniform01(probe);
    const double u2 = hv::random_uniform01(probe);
    const double u3 = hv::random_uniform01(probe);
    if (u1 >= 0.5 && u2 >= 0.5 && u3 < 0.5 && probe() % 3 == 2) return g;
  }
}

TEST(Bytecode_mutation, integer_rounding_takes_halves_away_from_zero) {
  math::Context ctx = search_context();
  ctx.num_inputs = 0;
  struct Case {
    double real;
    std::int32_t expected;
  };
  // NaN and 3e9 have no 32-bit value and give 0. -2147483648 would fit but is an extreme, so it
  // gives 0 too. 2147483646.4 rounds to int_max - 1, the largest value that is kept.
  const std::vector<Case> cases = {{-2.5, -3}, {2.5, 3},       {-2.4, -2},     {0.49, 0},
                                   {NAN, 0},   {3e9, 0},       {-2147483648.0, 0},
                                   {2147483646.4, 2147483646}};
  for (const Case& k : cases) {
    hv::Random_state g = rounding_seed();
    RegisterOp ins(math::Op(op::CONSTANT), 0, 0, 0);
    ins.op.real = k.real;
    // Starting from 17 shows that an expected 0 was written and not just left there.
    ins.op.integer = 17;
    // The probability must stay at 0.5, the threshold that rounding_seed tests its draws against.
    ins.mutate(1, g, ctx, 0.5);
    EXPECT_EQ(ins.op.integer, k.expected) << k.real;
  }
}

TEST(Bytecode_mutation, negative_misc_index_moves_into_the_non_negative_range) {
  const math::Context ctx = search_context();
  for (std::uint32_t seed = 1; seed < 200; ++seed) {
    hv::Random_state g(seed);
    RegisterOp ins(math::Op(op::FUNCTION), 0, 0, 0);
    ins.op.misc_index = -1;
    ins.mutate(1, g, ctx, 1.0);
    EXPECT_GE(ins.op.misc_index, 0);
    // The upper bound stops one short of int_max, which is an extreme.
    EXPECT_LE(ins.op.misc_index, int_max - 1);
  }
}

}  // namespace bytecode_mutation_test
