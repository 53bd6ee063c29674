#include "evo/solution/solution.hpp"

#include "solution_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plx_test;
using math::RegisterOp;

RegisterOp instruction(std::int32_t id) { return RegisterOp(math::Op(static_cast<op::OP_ID>(id)), 0, 0, 0); }

// Parent classes x descendants x position x direct.
TEST(Nesting_rules, table_of_parents_descendants_positions) {
  const struct {
    std::int32_t parent, descendant, position;
    bool direct, allowed;
  } cases[] = {
      // sine, cosine, factorial, power, tangent: leaves, +, -, *, negation, history forms.
      {op::SIN, op::MULTIPLY, 0, true, true},
      {op::SIN, op::DIVIDE, 0, false, false},
      {op::COS, op::NEGATE, 0, true, true},
      {op::FACTORIAL, op::INPUT_VARIABLE, 0, true, true},
      {op::POW, op::POW, 1, false, false},
      {op::POW, op::SMM_VARIABLE, 0, true, true},
      {op::TAN, op::SIN, 0, false, false},
      // exponential, logarithm, absolute value: also division and power.
      {op::EXP, op::DIVIDE, 0, true, true},
      {op::LOG, op::POW, 0, false, true},
      {op::ABS, op::SIN, 0, true, false},
      {op::EXP, op::DELAYED_VARIABLE, 0, true, true},
      // logistic, step, sign, Gaussian, tanh: division but not power.
      {op::LOGISTIC, op::DIVIDE, 0, true, true},
      {op::GAUSS, op::POW, 0, true, false},
      {op::TANH, op::WMA_VARIABLE, 0, false, true},
      {op::STEP, op::COS, 0, false, false},
      // negation: no negation directly below it, anything deeper.
      {op::NEGATE, op::NEGATE, 0, true, false},
      {op::NEGATE, op::NEGATE, 0, false, true},
      {op::NEGATE, op::SIN, 0, true, true},
      // if-then-else: only the condition's own top operator is restricted.
      {op::IF, op::ADD, 0, true, false},
      {op::IF, op::ADD, 0, false, true},
      {op::IF, op::ADD, 1, true, true},
      {op::IF, op::SIN, 2, true, true},
      {op::IF, op::INPUT_VARIABLE, 0, true, true},
      {op::IF, op::CONSTANT, 0, true, false},
      {op::IF, op::EQUAL, 0, true, true},
      {op::IF, op::TANH, 0, true, true},
      {op::IF, op::SQRT, 0, true, false},
      {op::IF, op::STEP, 0, true, true},
      {op::IF, op::SGN, 0, true, true},
      {op::IF, op::MMA_VARIABLE, 0, true, true},
      // modulo: the divisor holds only constants.
      {op::MOD, op::ADD, 0, true, true},
      {op::MOD, op::CONSTANT, 1, true, true},
      {op::MOD, op::INTEGER_CONSTANT, 1, false, true},
      {op::MOD, op::INPUT_VARIABLE, 1, false, false},
      // comparisons: no comparison, logic operator or if-then-else anywhere below; tanh is fine.
      {op::LESS, op::LESS, 0, false, false},
      {op::GREATER_OR_EQUAL, op::EQUAL, 1, true, false},
      {op::LESS_OR_EQUAL, op::NOT, 0, false, false},
      {op::GREATER, op::TANH, 0, true, true},
      {op::LESS, op::IF, 1, false, false},
      {op::LESS, op::SUBTRACT, 0, true, true},
      // every other program operator allows anything; equal-to is one of them.
      {op::EQUAL, op::LESS, 0, true, true},
      {op::ADD, op::SIN, 0, true, true},
      {op::CUSTOM1, op::LOG, 0, true, true},
      {op::ATANH, op::IF, 0, true, true},
      // Not program operators, on either side: never allowed.
      {op::ADD, op::FUNCTION, 0, true, false},
      {op::ADD, op::DERIVATIVE, 0, true, false},
      {op::SIN, op::DELAY, 0, true, false},
      {op::EXP, op::SMA, 0, true, false},
      {op::ADD, op::WMA, 0, true, false},
      {op::ADD, op::SMM, 0, true, false},
      {op::ADD, op::NUM_VARIABLES, 0, true, false},
      {op::ADD, op::MEAN, 0, false, false},
      {op::ADD, op::DENSITY, 0, true, false},
      {op::MEAN, op::INPUT_VARIABLE, 0, true, false},
      {op::FUNCTION, op::CONSTANT, 0, true, false},
      {op::ADD, 83, 0, true, false},
      {83, op::CONSTANT, 0, true, false},
      {-1, op::CONSTANT, 0, true, false},
      {op::ADD, -1, 0, true, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(evo::nesting_allowed(instruction(k.parent), k.position, instruction(k.descendant), k.direct), k.allowed)
        << "parent " << k.parent << " descendant " << k.descendant << " position " << k.position << " direct "
        << k.direct;
  }
}

TEST(Nesting_rules, history_class_is_the_catalogue_group) {
  for (std::int32_t id = -1; id <= op::num_ops; ++id) {
    const bool listed = (id >= 45 && id <= 48) || (id >= 72 && id <= 77);
    EXPECT_EQ(evo::is_history_op(id), listed) << id;
  }
}

TEST(Nesting_check, compiled_trees) {
  const math::Context ctx = context_of({"x", "y", "a", "b"});
  const Expression x = var(0), y = var(1), a = var(2), b = var(3);
  const struct {
    const char* what;
    Expression tree;
    bool illegal;
  } cases[] = {
      {"sin(x*y + 2)", parsed("sin(x*y + 2)", ctx), false},
      {"exp(x/y)", parsed("exp(x/y)", ctx), false},
      {"log(x^2)", parsed("log(x^2)", ctx), false},
      {"-(x + (-y))", neg(add(x, neg(y))), false},
      {"if(x > 1, a, b)", node(op::IF, {node(op::GREATER, {x, c(1)}), a, b}), false},
      {"if(step(x), a, b)", node(op::IF, {unary(op::STEP, x), a, b}), false},
      {"if(tanh(x), a, b)", node(op::IF, {unary(op::TANH, x), a, b}), false},
      {"if(x > 1, x + 1, sin(y) * 2)",
       node(op::IF, {node(op::GREATER, {x, c(1)}), add(x, c(1)), mul(unary(op::SIN, y), c(2))}), false},
      {"mod(x, 3)", node(op::MOD, {x, c(3)}), false},
      {"equal(x < y, a)", node(op::EQUAL, {node(op::LESS, {x, y}), a}), false},
      {"sin(x/y)", parsed("sin(x/y)", ctx), true},
      {"sin(cos(x))", parsed("sin(cos(x))", ctx), true},
      {"cos(exp(x))", parsed("cos(exp(x))", ctx), true},
      {"exp(sin(x))", parsed("exp(sin(x))", ctx), true},
      {"-(-x)", neg(neg(x)), true},
      {"if(x + 1, a, b)", node(op::IF, {add(x, c(1)), a, b}), true},
      {"mod(x, y)", node(op::MOD, {x, y}), true},
      {"mod(x, 2 + 3)", node(op::MOD, {x, add(c(2), c(3))}), true},
      {"(x < y) < z", node(op::LESS, {node(op::LESS, {x, y}), a}), true},
      {"equal(x, y) < a", node(op::LESS, {node(op::EQUAL, {x, y}), a}), true},
      {"if(...) < a", node(op::LESS, {node(op::IF, {x, a, b}), a}), true},
      {"mean(x) + 1", add(unary(op::MEAN, x), c(1)), true},
      // The rules reach below the immediate operand.
      {"sin(x * (y / a))", unary(op::SIN, mul(x, div(y, a))), true},
  };
  for (const auto& k : cases) {
    const math::Bytecode program(k.tree);
    EXPECT_EQ(evo::has_illegal_nesting(program), k.illegal) << k.what;
  }
}

TEST(Nesting_check, dead_instructions_and_arithmetic_parents_are_not_checked) {
  const math::Context ctx = context_of({"x", "y"});
  // sin(cos(x)) computed but not used: the program's value is x + y.
  math::Bytecode program(parsed("sin(cos(x))", ctx));
  const auto dead_end = static_cast<std::int32_t>(program.ops.size());
  math::RegisterOp x(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  math::RegisterOp y(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  y.op.x_index = 1;
  program.ops.push_back(x);
  program.ops.push_back(y);
  program.ops.emplace_back(math::Op(op::ADD), dead_end, dead_end + 1, 0);
  program.dirty = true;
  EXPECT_FALSE(evo::has_illegal_nesting(program));
  // Redirect the sum to the dead sine: now it is live and illegal.
  program.ops.back().r[0] = dead_end - 1;
  program.dirty = true;
  EXPECT_TRUE(evo::has_illegal_nesting(program));
  EXPECT_FALSE(evo::has_illegal_nesting(math::Bytecode()));
}

TEST(Nesting_check, long_programs_use_the_same_rules) {
  // A chain of 300 additions over x, then sin over a division at the bottom.
  const math::Context ctx = context_of({"x", "y"});
  Expression sum = div(var(0), var(1));
  for (int i = 0; i < 300; ++i) sum = add(std::move(sum), var(0));
  EXPECT_FALSE(evo::has_illegal_nesting(math::Bytecode(sum)));
  EXPECT_TRUE(evo::has_illegal_nesting(math::Bytecode(unary(op::SIN, sum))));
  EXPECT_FALSE(evo::has_illegal_nesting(math::Bytecode(unary(op::EXP, sum))));
}

// The check against its definition, pair by pair: some live parent past the four arithmetic
// operators with some instruction its operand k reaches (the operand itself direct) that
// nesting_allowed refuses. Random programs over the whole catalogue and ids outside it.
bool illegal_by_pairs(const math::Bytecode& program) {
  const auto n = static_cast<std::int32_t>(program.ops.size());
  for (std::int32_t i = 1; i < n; ++i) {
    const RegisterOp& parent = program.ops[static_cast<std::size_t>(i)];
    if (parent.op.id <= op::DIVIDE || !program.is_live(i)) continue;
    for (int k = 0; k < op::arity(parent.op.id); ++k) {
      const std::int32_t o = parent.r[static_cast<std::size_t>(k)];
      if (o < 0 || o >= i) continue;
      for (std::int32_t l = 0; l <= o; ++l)
        if (program.depends_on(l, o) &&
            !evo::nesting_allowed(parent, k, program.ops[static_cast<std::size_t>(l)], l == o))
          return true;
    }
  }
  return false;
}

TEST(Nesting_check, agrees_with_the_pairwise_definition) {
  int illegal = 0, legal = 0;
  hv::Random_state g(31u);
  for (const std::int32_t n : {2, 5, 12, 40, 140}) {
    for (int round = 0; round < 400; ++round) {
      math::Bytecode program;
      for (std::int32_t i = 0; i < n; ++i) {
        // Mostly leaves and arithmetic, so that legal programs occur; now and then an id
        // outside the catalogue.
        const std::uint32_t u = g() % 100;
        const std::int32_t id = u < 40   ? static_cast<std::int32_t>(g() % 7)
                                : u < 98 ? static_cast<std::int32_t>(g() % op::num_ops)
                                         : op::num_ops + static_cast<std::int32_t>(g() % 3);
        RegisterOp ins = instruction(id);
        for (auto& slot : ins.r) slot = i == 0 ? 0 : static_cast<std::int32_t>(g() % static_cast<std::uint32_t>(i));
        program.ops.push_back(ins);
      }
      program.dirty = true;
      const bool expected = illegal_by_pairs(program);
      ASSERT_EQ(evo::has_illegal_nesting(program), expected) << n << " " << round;
      ++(expected ? illegal : legal);
    }
  }
  EXPECT_GT(illegal, 100);
  EXPECT_GT(legal, 100);
}

}  // namespace
