// The reach sets must answer what the walks back over a program answer: depends_on for every
// pair with a live instruction, and the live flags for the last instruction's set, on programs
// shorter and longer than one word, including slots that name no earlier instruction, and
// again after edits.

#include "math/expr/reach_sets.hpp"

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace plx_test;

math::Context arithmetic_and_functions() {
  math::Context ctx = context_of({"x", "y"});
  ctx.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY, op::DIVIDE, op::SIN, op::IF};
  return ctx;
}

// Every answer of the sets about the live instructions of `program` against depends_on and the
// live flags.
void expect_agreement(math::Reach_sets& reach, const math::Bytecode& program, const std::string& where) {
  const auto n = static_cast<std::int32_t>(program.ops.size());
  for (std::int32_t b = 0; b < n; ++b) {
    if (!program.is_live(b)) continue;
    std::vector<std::int32_t> listed;
    reach.any_of(b, [&](std::int32_t l) {
      listed.push_back(l);
      return false;
    });
    std::vector<std::int32_t> expected;
    for (std::int32_t a = 0; a < n; ++a) {
      const bool uses = program.depends_on(a, b);
      ASSERT_EQ(reach.contains(b, a), uses) << where << " " << a << " " << b;
      if (uses) expected.push_back(a);
    }
    EXPECT_EQ(listed, expected) << where << " " << b;
    EXPECT_EQ(reach.size(b), static_cast<std::int32_t>(expected.size())) << where << " " << b;
  }
  for (std::int32_t a = 0; a < n; ++a) EXPECT_EQ(reach.contains(n - 1, a), program.is_live(a)) << where << " " << a;
}

TEST(Reach_sets, agree_with_the_walks_back_over_the_program) {
  const math::Context ctx = arithmetic_and_functions();
  for (const std::int32_t n : {1, 2, 7, 63, 64, 65, 130}) {
    for (std::uint32_t seed = 0; seed < 12; ++seed) {
      hv::Random_state g(seed + 100u * static_cast<std::uint32_t>(n));
      math::Bytecode program;
      program.randomize(n, g, ctx);
      // Now and then a slot naming no earlier instruction, which every walk skips.
      if (seed % 3 == 0 && n > 3) program.ops[static_cast<std::size_t>(n / 2)].r = {n / 2, -1, n};
      program.dirty = true;
      const std::string where = std::to_string(n) + " " + std::to_string(seed);
      math::Reach_sets reach(program);
      // A question about an early live instruction first, so that the sets are built in two
      // goes.
      for (std::int32_t b = n / 3; b < n; ++b) {
        if (!program.is_live(b)) continue;
        reach.contains(b, 0);
        break;
      }
      expect_agreement(reach, program, where);
      // Edits in place, each reported, then every answer again.
      for (int edit = 0; edit < 3; ++edit) {
        const auto k = static_cast<std::int32_t>(g() % static_cast<std::uint32_t>(n));
        program.ops[static_cast<std::size_t>(k)].randomize(k, g, ctx);
        program.dirty = true;
        reach.edited();
        expect_agreement(reach, program, where + " edit " + std::to_string(edit));
      }
    }
  }
}

TEST(Reach_sets, stop_listing_when_asked) {
  math::Bytecode program;
  program.ops = {math::RegisterOp(math::Op(op::INPUT_VARIABLE), 0, 0, 0), math::RegisterOp(math::Op(op::CONSTANT), 0, 0, 0),
                 math::RegisterOp(math::Op(op::ADD), 0, 1, 0), math::RegisterOp(math::Op(op::SIN), 2, 0, 0)};
  math::Reach_sets reach(program);
  std::vector<std::int32_t> seen;
  EXPECT_TRUE(reach.any_of(3, [&](std::int32_t l) {
    seen.push_back(l);
    return l == 1;
  }));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1}));
  EXPECT_FALSE(reach.any_of(1, [](std::int32_t l) { return l == 0; }));
}

}  // namespace
