/*
 * Runs evo::conform_equation, and the calls that fill a Solution at random or from text, on small
 * hand-built register programs and compares the outcome. A test usually builds a Search_fixture,
 * narrows its nested context or settings, makes the call and checks the dumped or printed program.
 * The return value of conforming is checked as well: true means the program was changed. Random
 * draws count as behaviour, so generators with equal seeds are compared by state word to show how
 * much was drawn. A program's last instruction is its value and operands name earlier slots, so
 * slot positions matter when a program here is edited.
 */
#include "search_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace legalise_test {

using namespace plx_test;
using evo::Solution;

// The smallest 32-bit integer has no positive counterpart in 32 bits, so negating it or taking its
// magnitude needs a wider type.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Wraps one instruction in a program of its own, so that single slots can be compared in the same
// text form as whole programs.
std::string dump_op(const math::RegisterOp& i) { return dump(program({i})); }

// Three columns of four rows, built anew on each call, so a test can change the settings or the op
// list without affecting another.
Search_fixture small_fixture() { return Search_fixture(std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}); }

TEST(Conform_constants, kinds_follow_the_op_list) {
  // One constant before conforming, and the id, real and integer expected afterwards when ops is
  // the list of allowed operators.
  struct Case {
    std::vector<op::OP_ID> ops;
    math::RegisterOp before;
    op::OP_ID id;
    double real;
    std::int32_t integer;
  };
  // When the list holds only the other kind of constant, the instruction is converted. Real to
  // integer rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. A value that rounds to
  // either end of the 32-bit range or beyond, or is infinite, gives 0: 2147483646.6 rounds to
  // 2147483647 and becomes 0, while -2147483646.6 rounds to -2147483647 and is kept.
  const std::vector<Case> cases = {
      {{op::CONSTANT, op::ADD}, integer(3), op::CONSTANT, 3.0, 3},
      {{op::INTEGER_CONSTANT, op::ADD}, real(2.5), op::INTEGER_CONSTANT, 2.5, 3},
      {{op::INTEGER_CONSTANT, op::ADD}, real(-2.5), op::INTEGER_CONSTANT, -2.5, -3},
      {{op::INTEGER_CONSTANT, op::ADD}, real(1e12), op::INTEGER_CONSTANT, 1e12, 0},
      {{op::INTEGER_CONSTANT, op::ADD}, real(2147483646.6), op::INTEGER_CONSTANT, 2147483646.6, 0},
      {{op::INTEGER_CONSTANT, op::ADD}, real(-2147483647.6), op::INTEGER_CONSTANT, -2147483647.6, 0},
      {{op::INTEGER_CONSTANT, op::ADD}, real(-2147483646.6), op::INTEGER_CONSTANT, -2147483646.6, -2147483647},
      {{op::INTEGER_CONSTANT, op::ADD}, real(inf), op::INTEGER_CONSTANT, inf, 0},
      {{op::INTEGER_CONSTANT, op::ADD}, real(-inf), op::INTEGER_CONSTANT, -inf, 0},
  };
  for (const Case& k : cases) {
    Search_fixture f = small_fixture();
    f.nested().ops = k.ops;
    math::Bytecode b = program({k.before});
    hv::Random_state rng(7);
    EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
    EXPECT_EQ(b.ops[0].op.id, k.id);
    // Exact comparison works because conversion to an integer leaves the real field as it was,
    // infinities included. NaN cannot be a row of the table, since it does not compare equal to
    // itself.
    EXPECT_EQ(b.ops[0].op.real, k.real);
    EXPECT_EQ(b.ops[0].op.integer, k.integer) << k.before.op.real;
    EXPECT_TRUE(b.dirty);
    // Converting a constant draws nothing, so the generator still matches a new one with the same
    // seed.
    EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(7)));
  }
  // A NaN real (a frozen value) becomes 0 without undefined behaviour.
  Search_fixture f = small_fixture();
  f.nested().ops = {op::INTEGER_CONSTANT};
  math::Bytecode b = program({real(nan_value)});
  hv::Random_state rng(7);
  EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
  EXPECT_EQ(b.ops[0].op.id, op::INTEGER_CONSTANT);
  EXPECT_EQ(b.ops[0].op.integer, 0);
}

TEST(Conform_constants, empty_op_list_and_dead_instructions_are_left_alone) {
  Search_fixture f = small_fixture();
  hv::Random_state rng(3);
  math::Bytecode b = program({integer(3), real(2.5), ins(op::ADD, 0, 1)});
  b.is_live(0);
  // An empty op list restricts nothing; it does not make every instruction a disallowed one.
  EXPECT_FALSE(evo::conform_equation(b, 0, rng, f.settings));
  EXPECT_EQ(dump(b), dump(program({integer(3), real(2.5), ins(op::ADD, 0, 1)})));

  // SIN is not allowed, but instruction 0 does not reach the result.
  f.nested().ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD};
  // The sum reads slots 1 and 2, so slot 0 is dead and its SIN may stay.
  math::Bytecode dead = program({ins(op::SIN), input(1), real(1), ins(op::ADD, 1, 2)});
  EXPECT_FALSE(evo::conform_equation(dead, 0, rng, f.settings));
  EXPECT_EQ(dead.ops[0].op.id, op::SIN);
  // Covers both calls above, neither of which may draw. It has to come before the live case, where
  // a replacement is drawn.
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(3)));

  // A live one is redrawn from the list with the arity its position allows.
  math::Bytecode live = program({input(0), ins(op::SIN, 0)});
  EXPECT_TRUE(evo::conform_equation(live, 0, rng, f.settings));
  // Only membership in the list is checked, because the operator chosen depends on the draw.
  EXPECT_TRUE(f.nested().allows_op(static_cast<op::OP_ID>(live.ops[1].op.id)));
}

// The folded constant goes into the negation's own slot, so instructions that refer to that slot
// would need no change.
TEST(Conform_negation, folds_constants_in_64_bits) {
  Search_fixture f = small_fixture();
  hv::Random_state rng(1);
  math::Bytecode a = program({integer(int_min), ins(op::NEGATE, 0)});
  EXPECT_TRUE(evo::conform_equation(a, 0, rng, f.settings));
  EXPECT_EQ(a.ops[1].op.id, op::INTEGER_CONSTANT);
  // The exact negation is 2147483648, which does not fit in 32 bits. The expected result is
  // 2147483646, one below the largest 32-bit value, and not a wrapped negative number.
  EXPECT_EQ(a.ops[1].op.integer, 2147483646);
  math::Bytecode b = program({real(1.5), ins(op::NEGATE, 0)});
  EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
  EXPECT_EQ(b.ops[1].op.id, op::CONSTANT);
  EXPECT_EQ(b.ops[1].op.real, -1.5);
  // A folded real leaves the integer field at 0 and does not store a rounded copy of -1.5.
  EXPECT_EQ(b.ops[1].op.integer, 0);
}

// A nested context of 5 raw variables, all allowed and in the full view's variable map.
Search_fixture history_fixture(std::int32_t max_offset) {
  std::vector<std::vector<double>> columns(5, std::vector<double>{1, 2, 3, 4, 5, 6});
  Search_fixture f(std::vector<std::vector<std::vector<double>>>{columns}, 1, 5);
  // This replaces the whole nested context, so the history limit must be set after it or it would
  // be lost.
  f.nested() = context_of({"x0", "x1", "x2", "x3", "x4"});
  f.nested().max_history_offset = max_offset;
  return f;
}

// For the history operators, misc_index selects the raw variable and integer holds the length.
math::RegisterOp history_op(op::OP_ID id, std::int32_t misc, std::int32_t length) {
  math::RegisterOp i = ins(id);
  i.op.misc_index = misc;
  i.op.integer = length;
  return i;
}

TEST(Conform_history, parameters_wrap_in_64_bits) {
  struct Case {
    std::int32_t misc, length, misc_after, length_after;
  };
  // Both parameters wrap by magnitude modulo 5, from 5 raw variables and from a largest offset of
  // 4. So -7 becomes 7 mod 5 = 2, -9 becomes 9 mod 5 = 4, and int_min becomes 2147483648 mod 5 =
  // 3, a magnitude that exists only in 64 bits. The last row is in range already and stays.
  const std::vector<Case> cases = {{-7, 1, 2, 1}, {int_min, 2, 3, 2}, {1, -9, 1, 4}, {0, int_min, 0, 3}, {4, 4, 4, 4}};
  const std::vector<op::OP_ID> ids = {op::DELAYED_VARIABLE, op::SMA_VARIABLE, op::WMA_VARIABLE, op::MMA_VARIABLE,
                                      op::SMM_VARIABLE,     op::DELAY,        op::SMA,          op::WMA,
                                      op::MMA,              op::SMM};
  Search_fixture f = history_fixture(4);
  // All 5 variables must be in the view's map, otherwise an instruction could turn into a NaN
  // constant and the wrapping would not be seen.
  ASSERT_EQ(f.settings.full_view->variables.size(), 5u);
  for (const op::OP_ID id : ids) {
    for (const Case& k : cases) {
      // The expression forms take an argument; give every form one so both share the layout.
      math::Bytecode b = program({input(0), history_op(id, k.misc, k.length)});
      // Slot 0 is the only earlier instruction, so it is the one valid operand.
      b.ops[1].r = {0, 0, 0};
      hv::Random_state rng(5);
      const bool changed = evo::conform_equation(b, 0, rng, f.settings);
      // The return value must say exactly whether a parameter moved. It is false only for the row
      // of fours.
      EXPECT_EQ(changed, k.misc != k.misc_after || k.length != k.length_after) << id;
      EXPECT_EQ(b.ops[1].op.id, id);
      EXPECT_EQ(b.ops[1].op.misc_index, k.misc_after) << id << " " << k.misc;
      EXPECT_EQ(b.ops[1].op.integer, k.length_after) << id << " " << k.length;
    }
  }
}

TEST(Conform_history, unusable_history_becomes_a_nan_constant) {
  const std::vector<op::OP_ID> ids = {op::DELAYED_VARIABLE, op::SMA, op::SMM_VARIABLE, op::MMA};
  // The variable index and the length start as 2 and 3, so the zeros show that the rewrite cleared
  // them.
  auto expect_nan = [](const math::Bytecode& b) {
    EXPECT_EQ(b.ops[1].op.id, op::CONSTANT);
    EXPECT_TRUE(std::isnan(b.ops[1].op.real));
    EXPECT_EQ(b.ops[1].op.integer, 0);
    EXPECT_EQ(b.ops[1].op.misc_index, 0);
    EXPECT_EQ(b.ops[1].op.x_index, 7);  // kept
  };
  for (const op::OP_ID id : ids) {
    math::RegisterOp h = history_op(id, 2, 3);
    // A marker that the rewrite must carry over, in contrast to the fields it clears.
    h.op.x_index = 7;
    {  // no history reach
      Search_fixture f = history_fixture(0);
      math::Bytecode b = program({input(0), h});
      hv::Random_state rng(5);
      EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
      expect_nan(b);
    }
    {  // raw variable 2 not allowed
      Search_fixture f = history_fixture(4);
      // Variable 2 is within the range of 5 raw variables but missing from this list. It must not
      // be moved to an allowed neighbour such as 1 or 3.
      f.nested().allowed_raw_vars = {0, 1, 3, 4};
      f.nested().num_raw_variables = 5;
      math::Bytecode b = program({input(0), h});
      hv::Random_state rng(5);
      EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
      expect_nan(b);
    }
    {  // outside the full view's variable map
      Search_fixture f = history_fixture(4);
      // Only indices 0 and 1 remain, so variable 2 lies past the end although the nested context
      // still allows it.
      f.settings.full_view->variables.resize(2);
      math::Bytecode b = program({input(0), h});
      hv::Random_state rng(5);
      EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
      expect_nan(b);
    }
    {  // no raw variables at all
      Search_fixture f = history_fixture(4);
      // An empty variable list allows no variable, whereas an empty op list restricts nothing.
      f.nested().allowed_raw_vars.clear();
      math::Bytecode b = program({input(0), h});
      hv::Random_state rng(5);
      EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
      expect_nan(b);
    }
  }
}

TEST(Conform_terms, products_are_cut_to_the_variable_limit) {
  // x0 * x1 * x2: v0, v1, v0*v1, v2, (v0*v1)*v2.
  const math::Bytecode product = program({input(0), input(1), ins(op::MULTIPLY, 0, 1), input(2), ins(op::MULTIPLY, 2, 3)});
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    Search_fixture f = small_fixture();
    f.settings.set_max_num_variables_per_term(2);
    math::Bytecode b = product;
    hv::Random_state rng(seed);
    hv::Random_state expected_rng(seed);
    // This generator replays the single draw that picks the surviving operand. Slot 4 multiplies
    // slots 2 and 3, so a draw of 0 turns it into a copy of x0*x1 and a draw of 1 into a copy of
    // x2. Both are within the limit of 2 variables.
    const int j = hv::random_mod(expected_rng, 2);
    EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
    EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(expected_rng));
    // The inner product x0*x1 has exactly 2 variables, so it is not cut.
    EXPECT_EQ(dump_op(b.ops[2]), dump_op(product.ops[2]));
    // An earlier instruction can be copied to a later slot as it stands, because its operands lie
    // earlier still.
    EXPECT_EQ(dump_op(b.ops[4]), dump_op(product.ops[j == 0 ? 2 : 3])) << seed;
  }
  // Additions are never cut; and a limit of 3 keeps the product.
  const math::Bytecode sum = program({input(0), input(1), ins(op::ADD, 0, 1), input(2), ins(op::ADD, 2, 3)});
  for (const std::int32_t limit : {2, 3}) {
    Search_fixture f = small_fixture();
    f.settings.set_max_num_variables_per_term(limit);
    hv::Random_state rng(9);
    math::Bytecode s = sum;
    EXPECT_FALSE(evo::conform_equation(s, 0, rng, f.settings));
    math::Bytecode p = product;
    // The product has 3 variables, so of the two limits only 2 changes it.
    EXPECT_EQ(evo::conform_equation(p, 0, rng, f.settings), limit == 2);
  }
  // A negative stored limit acts as no limit: nothing cut, nothing drawn.
  Search_fixture f = small_fixture();
  f.settings.set_max_num_variables_per_term(-1);
  // If the setter adjusted the value, the rest of this test would say nothing about negative
  // limits.
  ASSERT_EQ(f.settings.cached_max_num_variables_per_term, -1);
  hv::Random_state rng(9);
  math::Bytecode p = product;
  EXPECT_FALSE(evo::conform_equation(p, 0, rng, f.settings));
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(9)));
}

TEST(Conform_powers, expanded_when_only_multiplication_is_allowed) {
  Search_fixture f = small_fixture();
  f.nested().ops = {op::CONSTANT, op::INTEGER_CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY};
  // This is x0^3 + 1. POW is not in the list, so the power has to be rewritten as products.
  math::Bytecode b = program({input(0), integer(3), ins(op::POW, 0, 1), real(1), ins(op::ADD, 2, 3)});
  hv::Random_state rng(4);
  EXPECT_TRUE(evo::conform_equation(b, 0, rng, f.settings));
  // The rewrite must fit into the existing slots: x0, x0*x0, that times x0, the 1 and the sum make
  // exactly five.
  EXPECT_EQ(b.ops.size(), 5u);
  // Only live slots are checked, since conforming leaves dead ones alone even if their operator is
  // not allowed.
  for (std::int32_t k = 0; k < 5; ++k)
    if (b.is_live(k)) {
      EXPECT_TRUE(f.nested().allows_op(static_cast<op::OP_ID>(b.ops[k].op.id))) << dump(b);
    }
  EXPECT_EQ(b.print(f.nested(), "%.15g"), "x0*x0*x0 + 1") << dump(b);
}

TEST(Random_equations, seeded_program_is_pinned) {
  Search_fixture f = small_fixture();
  f.settings.solution_ops = 8;
  math::Bytecode b;
  hv::Random_state rng(42);
  evo::randomize_equation(b, 0, rng, f.settings);
  EXPECT_EQ(b.ops.size(), 8u);
  // The whole text depends on the order and number of draws. A change to how randomize_equation
  // draws will show up here even when the programs it makes are still legal.
  EXPECT_EQ(dump(b),
            "73:4.9772366152656238:2:1:826579385(0,0,0) 1:67.90995132280672:-1:2:533317853(0,0,0) "
            "36:-10.216065729672426:80:0:923304261(0,1,1) 4:-63.745972143045329:-14:0:59482262(0,1,0) "
            "8:-24.787913238044492:28:2:229441934(1,3,2) 40:-42.865172470474171:3:1:315140192(0,2,2) "
            "24:-19.97394292459057:2:2:541468012(2,4,3) 8:-24.787913238044492:28:2:229441934(1,3,2) ");
}

TEST(Random_equations, functions_without_inputs_end_in_a_constant) {
  Search_fixture f = small_fixture();
  f.nested().num_inputs = 0;
  // A reference into the settings, so edits made through it, here and further down, are what the
  // later calls read.
  evo::Function_options& o = f.settings.function_options[0];
  for (auto& x : o.ops) x.enabled = false;
  o.ops[op::CONSTANT].enabled = true;
  int reals = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    math::Bytecode b;
    hv::Random_state rng(seed);
    evo::randomize_equation(b, 0, rng, f.settings);
    // The last slot is the program's value. With CONSTANT as the only enabled operator and no
    // inputs, it must be a real for every seed.
    reals += b.ops.back().op.id == op::CONSTANT;
  }
  EXPECT_EQ(reals, 200);

  // Both kinds, integers cheaper: about three quarters still end in a real.
  o.ops[op::INTEGER_CONSTANT].enabled = true;
  o.ops[op::INTEGER_CONSTANT].complexity = 0.5;
  o.ops[op::CONSTANT].complexity = 1.0;
  reals = 0;
  int ints = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    math::Bytecode b;
    hv::Random_state rng(seed);
    evo::randomize_equation(b, 0, rng, f.settings);
    reals += b.ops.back().op.id == op::CONSTANT;
    ints += b.ops.back().op.id == op::INTEGER_CONSTANT;
  }
  EXPECT_EQ(reals + ints, 400);
  // The tolerance accepts 268 to 332 reals out of 400.
  EXPECT_NEAR(reals / 400.0, 0.75, 0.08);
}

// Whether the program holds the block (x_h - iqm) * (1 / iqr) of the test data's statistics.
bool has_standardised_block(const math::Bytecode& b, double iqm, double iqr) {
  // The block takes slots e + 1 to e + 5. Adding 5 to e, instead of subtracting it from the
  // unsigned size, keeps the condition right for programs shorter than that.
  for (std::size_t e = 0; e + 5 < b.ops.size(); ++e) {
    const auto& o = b.ops;
    // The subtraction is stored as adding -iqm. The constants can be compared exactly if they were
    // computed by the same expressions, and the final product must take the scale first and the
    // sum second.
    if (o[e + 1].op.id == op::CONSTANT && o[e + 1].op.real == -iqm && o[e + 2].op.id == op::INPUT_VARIABLE &&
        o[e + 3].op.id == op::ADD && o[e + 4].op.id == op::CONSTANT && o[e + 4].op.real == 1.0 / iqr &&
        o[e + 5].op.id == op::MULTIPLY && o[e + 5].r[0] == static_cast<std::int32_t>(e + 4) &&
        o[e + 5].r[1] == static_cast<std::int32_t>(e + 3))
      return true;
  }
  return false;
}

TEST(Random_equations, standardised_input_in_about_half_of_long_programs) {
  // Three equal columns, so every statistics record is the same.
  const std::vector<double> column = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Search_fixture f(std::vector<std::vector<double>>{column, column, column});
  const math::Data_stats& st = f.data->column_stats(0);
  // 20 is the longest length tested that gets no block and 21 is one above it, so the pair
  // brackets the threshold.
  for (const std::int32_t n : {20, 21, 32}) {
    f.settings.solution_ops = n;
    int blocks = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      math::Bytecode b;
      hv::Random_state rng(seed);
      evo::randomize_equation(b, 0, rng, f.settings);
      // The block has to fit within the requested length and may not extend the program.
      ASSERT_EQ(b.ops.size(), static_cast<std::size_t>(n));
      blocks += has_standardised_block(b, st.iqm, st.iqr);
    }
    if (n <= 20) {
      EXPECT_EQ(blocks, 0);
    } else {
      // Accepts 120 to 180 programs with a block out of 300.
      EXPECT_NEAR(blocks / 300.0, 0.5, 0.1) << n;
    }
  }
}

TEST(Random_solutions, randomize_resize_and_conform) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3);
  hv::Random_state rng(11);
  Solution s;
  s.randomize(rng, f.settings);
  ASSERT_EQ(s.equations.size(), 3u);
  for (const math::Bytecode& b : s.equations) EXPECT_EQ(b.ops.size(), 32u);

  // The same draws make the same equations one by one.
  hv::Random_state again(11);
  // One generator is shared and the equations are drawn in index order; another order would give
  // each function a different program.
  for (std::int32_t i = 0; i < 3; ++i) {
    math::Bytecode b;
    evo::randomize_equation(b, i, again, f.settings);
    EXPECT_EQ(dump(b), dump(s.equations[static_cast<std::size_t>(i)]));
  }
  // Equal states show that randomize draws nothing beyond what its equations need.
  EXPECT_EQ(hv::random_state_word(again), hv::random_state_word(rng));

  s.resize(1, rng, f.settings);
  EXPECT_EQ(s.equations.size(), 1u);
  const std::uint64_t before = hv::random_state_word(rng);
  // The size is already 1, so no equation is added and nothing is drawn.
  s.resize(1, rng, f.settings);
  EXPECT_EQ(hv::random_state_word(rng), before);
  s.resize(2, rng, f.settings);
  EXPECT_EQ(s.equations.size(), 2u);
  // A random solution is already legal.
  EXPECT_FALSE(s.conform(rng, f.settings));
}

TEST(Solution_texts, init_from_expressions_starts_from_seed_one) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2);
  hv::Random_state one(1);
  Solution random;
  random.randomize(one, f.settings);

  Solution s;
  // One text for two functions is refused, yet s is still filled: both equations are the random
  // ones that seed 1 gives.
  EXPECT_FALSE(s.init_from_expressions({"x0"}, f.settings, true));
  EXPECT_EQ(dump(s), dump(random));

  Solution a, b;
  EXPECT_TRUE(a.init_from_expressions({"x0 + 1", "x1 * x2"}, f.settings, true));
  EXPECT_TRUE(b.init_from_expressions({"x0 + 1", "x1 * x2"}, f.settings, true));
  EXPECT_EQ(dump(a), dump(b));
  // The text needs only three instructions, but the equation is stored at the full program length.
  EXPECT_EQ(a.equations[0].ops.size(), 32u);
  EXPECT_EQ(a.equations[1].print(f.nested(1), "%.15g"), "x1*x2");

  // A text that does not parse: the equations before it are kept, the others random.
  Solution bad;
  EXPECT_FALSE(bad.init_from_expressions({"x0 + 1", "x1 +"}, f.settings, true));
  EXPECT_EQ(bad.equations[0].print(f.nested(0), "%.15g"), "x0 + 1");
  // This is the second equation drawn from seed 1, so the draws for equation 0 are spent even
  // though its text parsed.
  EXPECT_EQ(dump(bad.equations[1]), dump(random.equations[1]));
}

TEST(Solution_texts, parse_for_settings_splits_first) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2);
  Solution s;
  hv::Random_state rng(3);
  s.randomize(rng, f.settings);
  const std::string before = dump(s);
  // Two functions need two texts. A failure here leaves the solution as it was, while
  // init_from_expressions falls back to random equations.
  EXPECT_FALSE(s.parse_for_settings("f0 = x0", f.settings, true));
  EXPECT_EQ(dump(s), before);

  // Texts are assigned by the function name on the left, not by their position in the list.
  EXPECT_TRUE(s.parse_for_settings("f1 = x0 * 2, f0 = x1", f.settings, true));
  EXPECT_EQ(s.equations[0].print(f.nested(0), "%.15g"), "x1");
  EXPECT_EQ(s.equations[1].print(f.nested(1), "%.15g"), "x0*2");
}

}  // namespace legalise_test
