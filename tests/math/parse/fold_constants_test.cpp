// Constant folding: the three steps on hand-built trees, the folding driven from formula
// text, and agreement with the folding evaluator.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/evaluator_instances.hpp"
#include "math/parse/parse.hpp"
#include "math/row/value_stack.hpp"

#include "simplify_test_support.hpp"
#include "support/expression_builders.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace fold_constants_test {

using math::Context;
using namespace plx_test;


const Context any_op = simplifier_context({});
// Whole numbers are the one number kind listed here, so a folded value must be whole and fit 32
// bits: 6/2 becomes 3, while 7/2 and 100000*100000 (10,000,000,000) stay as written.
const Context integers_only = simplifier_context({op::INTEGER_CONSTANT, op::ADD, op::MULTIPLY, op::DIVIDE});
// Neither number kind is listed, yet the leading-argument step still joins whole values into an
// integer: 2+3 gives 5, and the reals 2 and 3 before x give the integer 5.
const Context no_numbers = simplifier_context({op::ADD, op::MULTIPLY});
Expression x() { return var(3); }
Expression y() { return var(4); }

TEST(Fold_constants, steps_on_hand_built_trees) {
  struct Case {
    const char* name;
    const Context* ctx;
    Expression input;
    Expression expected;
    bool fires;
  };
  // Each row shows the result of a single call, so a rewrite may leave something still foldable:
  // x/4 with an integer 4 becomes (1/4)*x with the division kept, while a real 4 gives 0.25*x at
  // once. A real zero divisor gives (1/0)*x, because 1/0 is infinite and is not folded to a
  // number.
  const std::vector<Case> cases = {
      {"evaluated", &any_op, unary(op::SIN, n(0)), c(0), true},
      {"evaluated as an integer", &integers_only, div(n(6), n(2)), n(3), true},
      {"not whole", &integers_only, div(n(7), n(2)), div(n(7), n(2)), false},
      {"beyond 32 bits", &integers_only, mul(n(100000), n(100000)), mul(n(100000), n(100000)), false},
      {"infinite", &any_op, div(n(1), n(0)), div(n(1), n(0)), false},
      {"an equation relates its sides", &any_op, eq(n(0), n(0)), eq(n(0), n(0)), false},
      {"nested call is not constant", &any_op, unary(op::SIN, call(0, {n(1)})),
       unary(op::SIN, call(0, {n(1)})), false},
      // Step 2: constant divisors.
      {"real divisor", &any_op, div(x(), c(4)), mul(c(0.25), x()), true},
      {"integer divisor", &any_op, div(x(), n(4)), mul(div(c(1), n(4)), x()), true},
      {"zero divisor", &any_op, div(x(), c(0)), mul(div(c(1), c(0)), x()), true},
      {"unit divisor", &any_op, div(x(), c(1)), div(x(), c(1)), false},
      {"constant factor of the divisor", &any_op, div(x(), mul(c(2), y())), div(mul(c(0.5), x()), y()), true},
      {"constant factor of a longer divisor", &any_op, div(x(), mul({n(2), y(), var(5)})),
       div(mul(div(c(1), n(2)), x()), mul(y(), var(5))), true},
      {"variable divisor", &any_op, div(n(2), x()), div(n(2), x()), false},
      // Step 3: leading arguments.
      {"two numbers", &any_op, add({n(2), c(3), x()}), add(c(5), x()), true},
      {"product of numbers", &any_op, mul({c(2), n(3), x()}), mul(c(6), x()), true},
      {"grouped constant arguments", &any_op, add({unary(op::SIN, n(1)), unary(op::SIN, n(2)), x()}),
       add(add(unary(op::SIN, n(1)), unary(op::SIN, n(2))), x()), true},
      {"integers without number kinds", &no_numbers, add(n(2), n(3)), n(5), true},
      {"whole reals without number kinds", &no_numbers, add({c(2), c(3), x()}), add(n(5), x()), true},
      {"fractional reals are not truncated", &integers_only, add({c(2.7), c(3.9), x()}),
       add({c(2.7), c(3.9), x()}), false},
      {"integer sum beyond 32 bits", &no_numbers, add({n(2000000000), n(2000000000), x()}),
       add({n(2000000000), n(2000000000), x()}), false},
      {"one number", &any_op, add(n(2), x()), add(n(2), x()), false},
  };
  for (const Case& k : cases) {
    // fold_constants rewrites the tree in place, so it works on a copy and k.input stays available
    // for the comparison below.
    Expression e = k.input;
    EXPECT_EQ(e.fold_constants(*k.ctx), k.fires) << k.name;
    EXPECT_EQ(e, k.fires ? k.expected : k.input) << k.name;
  }
}

// For constant-valued trees without column statistics, the folded number is the folding
// evaluator's value on the empty view.
TEST(Fold_constants, folded_number_equals_the_evaluated_value) {
  Context ctx = context_of({});
  // Both number kinds are listed but no kind that reads an input, and the context names no inputs,
  // so grown trees compute from numbers alone.
  ctx.ops = {op::CONSTANT, op::INTEGER_CONSTANT, op::ADD, op::SUBTRACT, op::MULTIPLY, op::DIVIDE, op::SIN,
             op::EXP, op::LOG, op::POW, op::SQRT, op::LESS, op::IF, op::MIN, op::MOD, op::TANH, op::ROUND};
  hv::Random_state state(2024);
  int folded = 0;
  for (int i = 0; i < 400; ++i) {
    Expression e;
    e.grow_random(state, ctx, 0.4);
    if (!e.is_constant() || e.op.id == op::CONSTANT || e.op.id == op::INTEGER_CONSTANT) continue;
    const std::vector<double> no_values;
    const int row = 0;
    math::Value_stack<double> stack;
    double expected = 0.0;
    e.evaluate_row_double_folding(&math::folding_view(), 0, &row, &no_values, &ctx, nullptr, stack, &expected);
    Expression copy = e;
    const bool fires = copy.fold_constants(ctx);
    // An infinite or NaN value must not end up as a Constant. Another step may still rewrite the
    // tree, so fires alone is no failure here.
    if (!std::isfinite(expected)) {
      EXPECT_TRUE(!fires || copy.op.id != op::CONSTANT) << e.print_plain(ctx, "%.15g");
      continue;
    }
    ASSERT_TRUE(fires) << e.print_plain(ctx, "%.15g");
    ASSERT_EQ(copy.op.id, op::CONSTANT);
    // Exact equality, with no tolerance: folding has to give the very number the evaluator gives,
    // or simplifying would change a formula's value.
    EXPECT_EQ(copy.op.real, expected) << e.print_plain(ctx, "%.15g");
    ++folded;
  }
  // Guards against a run in which nearly all trees were skipped and the loop checked almost
  // nothing; at least 51 of the 400 must fold.
  EXPECT_GT(folded, 50);
}

// Every thread folds against the one shared empty view; the results do not depend on who
// else is folding at the same time.
TEST(Fold_constants, threads_fold_at_the_same_time) {
  const math::Context ctx = simplifier_context({});
  std::vector<Expression> trees;
  for (const char* text : {"sin(1) + sin(2) + x", "complexity(x + y)*x", "2^10 + x/4", "mean(x) + x",
                           "variables(x*y + z) + exp(2 + x)", "sqrt(2)*sqrt(3)*y"}) {
    Expression e;
    ASSERT_EQ(math::parse_expression(text, ctx, e), -1) << text;
    trees.push_back(e);
  }
  std::vector<Expression> expected = trees;
  for (Expression& e : expected) e.simplify(ctx, true);
  // One counter per thread: each thread writes only its own element and the vector keeps its size,
  // so no lock or atomic is needed.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
          // simplify changes its tree, so each round starts from a fresh copy and the shared trees
          // are only read.
          Expression e = trees[i];
          e.simplify(ctx, true);
          if (!(e == expected[i])) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace fold_constants_test
