#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"

#include "solution_support.hpp"
#include "utility/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace equation_edits_test {

using namespace plx_test;
using evo::Solution;

// Settings of a search y = f0(x, y) (or with more functions) over the variables x, y.
struct Search_fixture {
  evo::Desktop_settings settings;
  explicit Search_fixture(std::int32_t functions = 1) {
    settings.context = search_context({"x", "y"}, functions);
    std::vector<Expression> calls;
    for (std::int32_t f = 0; f < functions; ++f) calls.push_back(call(f, {var(0), var(1)}));
    Expression right = calls[0];
    for (std::size_t f = 1; f < calls.size(); ++f) right = add(std::move(right), std::move(calls[f]));
    settings.search_relation = eq(var(1), std::move(right));
  }
  const math::Context& nested(std::size_t i) const { return settings.context.function_context[i]; }
};

TEST(Solution_set_equation, fits_with_a_fresh_seed_1_generator) {
  Search_fixture f(2);
  const Expression e = parsed("x0 * x1 + 2.5", f.nested(1));
  Solution s;
  ASSERT_TRUE(s.set_equation(1, e, f.settings));
  ASSERT_EQ(s.equations.size(), 2u);  // grown to hold equation 1
  EXPECT_TRUE(s.equations[0].ops.empty());
  // Exactly assign, then fit_size with a state seeded with 1.
  math::Bytecode expected(e);
  hv::Random_state g(1);
  ASSERT_TRUE(expected.fit_size(32, g, f.nested(1)));
  EXPECT_EQ(s.equations[1].ops, expected.ops);
  EXPECT_EQ(s.equations[1].print(f.nested(1), "%.15g"), "x0*x1 + 2.5");
  // The same expression always gives the same program; replacing it discards the old one.
  Solution again;
  again.set_equation(1, e, f.settings);
  EXPECT_EQ(again.equations[1].ops, s.equations[1].ops);
  ASSERT_TRUE(again.set_equation(1, parsed("x0", f.nested(1)), f.settings));
  EXPECT_EQ(again.equations[1].print(f.nested(1), "%.15g"), "x0");
  EXPECT_EQ(again.equations[1].ops.size(), 32u);

  // More live instructions than solution_ops: false, the program as fit_size left it.
  f.settings.solution_ops = 3;
  Solution big;
  EXPECT_FALSE(big.set_equation(0, e, f.settings));
  EXPECT_EQ(big.equations[0].ops.size(), 5u);
  EXPECT_FALSE(big.set_equation(-1, e, f.settings));
}

// sin(cos(x0)): x0 at 0, cos at 1, sin at 2; the pair (sin, cos) is illegal.
math::Bytecode sine_of_cosine(const math::Context& ctx) { return program_of("sin(cos(x0))", ctx); }

TEST(Repair_nesting, one_draw_per_pair_and_nothing_changes_for_legal_programs) {
  Search_fixture f;
  // sin(x0 + x1): sin at 3 over the sum at 2 and its two operands: three pairs, three draws.
  math::Bytecode program = program_of("sin(x0 + x1)", f.nested(0));
  const auto before = program.ops;
  hv::Random_state g(5), shadow(5);
  EXPECT_FALSE(evo::repair_nesting(program, 0, g, f.settings, 1.0));
  shadow.discard(3);
  EXPECT_EQ(g, shadow);
  EXPECT_EQ(program.ops, before);

  // Rate 0: the draws are taken, legal or not, and nothing is repaired.
  math::Bytecode illegal = sine_of_cosine(f.nested(0));
  const auto illegal_before = illegal.ops;
  hv::Random_state h(5), h_shadow(5);
  EXPECT_FALSE(evo::repair_nesting(illegal, 0, h, f.settings, 0.0));
  h_shadow.discard(3);  // (cos, x0), (sin, x0), (sin, cos)
  EXPECT_EQ(h, h_shadow);
  EXPECT_EQ(illegal.ops, illegal_before);
}

// The draws the repair of sin(cos(x0)) at rate 1 takes, replayed on a shadow generator: three
// pair draws, then for the illegal pair v, and a redraw of cos from the nested context below
// v < 0.9, or a copy of cos over sin from 0.9 on.
TEST(Repair_nesting, redraws_or_copies_exactly_as_the_draws_say) {
  Search_fixture f;
  int redrawn = 0, copied = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    math::Bytecode program = sine_of_cosine(f.nested(0));
    hv::Random_state g(seed), shadow(seed);
    const bool changed = evo::repair_nesting(program, 0, g, f.settings, 1.0);

    math::Bytecode expected = sine_of_cosine(f.nested(0));
    for (int k = 0; k < 3; ++k) hv::random_uniform01(shadow);
    bool expected_change = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (evo::nesting_allowed(expected.ops[2], 0, expected.ops[1], true)) break;
      if (hv::random_uniform01(shadow) >= 0.9) {
        expected.ops[2] = expected.ops[1];
        ++copied;
        break;
      }
      expected.ops[1].op.id = f.nested(0).random_op(1, shadow);
      expected_change = true;
    }
    redrawn += expected_change;
    EXPECT_EQ(changed, expected_change) << seed;
    EXPECT_EQ(program.ops, expected.ops) << seed;
    EXPECT_EQ(g, shadow) << seed;
    EXPECT_FALSE(evo::has_illegal_nesting(program)) << seed;
  }
  EXPECT_GT(redrawn, 0);
  EXPECT_GT(copied, 0);
}

TEST(Repair_nesting, gives_up_after_100_redraws) {
  Search_fixture f;
  // Only cosines to draw from: every redraw of the cosine under the sine is a cosine again.
  f.settings.context.function_context[0].ops = {op::COS};
  math::Bytecode program = sine_of_cosine(f.nested(0));
  // From seed 24696 the first 100 draws of v after the three pair draws are all below 0.9.
  hv::Random_state g(24696), shadow(24696);
  EXPECT_TRUE(evo::repair_nesting(program, 0, g, f.settings, 1.0));
  shadow.discard(3 + 100 * 2);  // each attempt: v, then one draw of the operator
  EXPECT_EQ(g, shadow);
  EXPECT_TRUE(evo::has_illegal_nesting(program));
  EXPECT_EQ(program.ops[1].op.id, op::COS);
  EXPECT_EQ(program.ops[2].op.id, op::SIN);
}

TEST(Simplify_equation, unchanged_program_is_left_alone) {
  Search_fixture f;
  math::Bytecode program = program_of("x0 - x1", f.nested(0));
  program.update_live();
  const math::Bytecode before = program;
  hv::Random_state g(3), shadow(3);
  EXPECT_FALSE(evo::simplify_equation(program, 0, g, f.settings, true));
  EXPECT_EQ(program.ops, before.ops);
  EXPECT_EQ(program.live, before.live);
  EXPECT_EQ(program.dirty, before.dirty);
  EXPECT_EQ(g, shadow);
}

// Every instruction, dead ones included: "id:r0,r1" each, and a hash of all their fields.
std::string layout(const math::Bytecode& b) {
  std::string out;
  for (const math::RegisterOp& ins : b.ops)
    out += std::to_string(ins.op.id) + ":" + std::to_string(ins.r[0]) + "," + std::to_string(ins.r[1]) + " ";
  return out;
}
std::uint64_t all_instructions_hash(const math::Bytecode& b) {
  std::uint64_t seed = 0;
  for (std::size_t i = 0; i < b.ops.size(); ++i) hv::hash_combine(seed, b.instruction_hash(static_cast<std::int32_t>(i)));
  return seed;
}

// x0*1 + 0 grown to 32 instructions with the seed-1 fit of set_equation.
math::Bytecode grown_identity(const Search_fixture& f) {
  Solution s;
  EXPECT_TRUE(s.set_equation(0, add(mul(var(0), c(1)), c(0)), f.settings));
  return s.equations[0];
}

TEST(Simplify_equation, shrunk_tree_grows_back_with_the_callers_generator) {
  Search_fixture f;
  const math::Bytecode start = grown_identity(f);
  ASSERT_EQ(start.ops.size(), 32u);
  math::Bytecode a = start, b = start;
  hv::Random_state ga(1), gb(1);
  EXPECT_TRUE(evo::simplify_equation(a, 0, ga, f.settings, true));
  EXPECT_TRUE(evo::simplify_equation(b, 0, gb, f.settings, true));
  EXPECT_EQ(a.ops, b.ops);
  EXPECT_EQ(a.ops.size(), 32u);
  EXPECT_EQ(a.print(f.nested(0), "%.15g"), "x0");
  // The draws are those of fit_size on the compiled simplified tree, nothing else.
  math::Bytecode expected = start;
  ASSERT_TRUE(expected.simplify_compiled(f.nested(0), true));
  hv::Random_state shadow(1);
  ASSERT_TRUE(expected.fit_size(32, shadow, f.nested(0)));
  EXPECT_EQ(a.ops, expected.ops);
  EXPECT_EQ(ga, shadow);
  // Across runs as well: a program fixed here once.
  EXPECT_EQ(layout(a),
            "0:0,0 74:0,0 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:1,1 1:2,2 1:2,2 1:2,2 "
            "1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 1:2,2 2:2,2 ");
  EXPECT_EQ(all_instructions_hash(a), 3142751803839956696u);
}

TEST(Simplify_equation, longer_result_is_cut_and_ends_in_a_copy) {
  Search_fixture f;
  // (x0 + x1) * (x0 - x1) at 7 instructions expands to more than 7 live instructions.
  math::Bytecode program = program_of("(x0 + x1)*(x0 + 2.5)", f.nested(0));
  const auto n = program.ops.size();
  math::Bytecode expanded = program;
  ASSERT_TRUE(expanded.simplify_compiled(f.nested(0), true));
  hv::Random_state probe(9);
  math::Bytecode fitted = expanded;
  if (fitted.fit_size(static_cast<std::int32_t>(n), probe, f.nested(0)))
    GTEST_SKIP() << "the expansion fits in " << n << " instructions";
  hv::Random_state g(9), shadow(9);
  EXPECT_TRUE(evo::simplify_equation(program, 0, g, f.settings, true));
  ASSERT_EQ(program.ops.size(), n);
  // Replay: fit_size (compacts, no draw), set_size, one draw of the copied instruction.
  math::Bytecode expected = expanded;
  expected.set_size(static_cast<std::int32_t>(n), shadow, f.nested(0));
  const std::int32_t l = hv::random_mod(shadow, static_cast<std::int64_t>(n));
  expected.ops.back() = expected.ops[static_cast<std::size_t>(l)];
  EXPECT_EQ(program.ops, expected.ops);
  EXPECT_EQ(g, shadow);
  EXPECT_TRUE(program.dirty);
}

}  // namespace equation_edits_test
