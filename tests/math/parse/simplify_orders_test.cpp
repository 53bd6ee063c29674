// The simplifier's two argument orders must be strict weak orders, or sorting the arguments
// of a sum or product is undefined behaviour.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/simplify.hpp"

#include "support/expression_builders.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using math::Comparison_memo;
using namespace plx_test;

using Less = bool (*)(const Expression&, const Expression&, Comparison_memo&);

bool less(Less order, const Expression& a, const Expression& b) {
  Comparison_memo memo;
  return order(a, b, memo);
}

// Random trees over few operators and variables, so that many pairs tie, plus numbers of
// both kinds with equal values and NaN.
std::vector<Expression> sample_trees() {
  math::Context ctx = context_of({"x", "y"});
  ctx.ops = {op::CONSTANT, op::INTEGER_CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY, op::NEGATE,
             op::SIN, op::DELAYED_VARIABLE};
  ctx.max_history_offset = 2;
  hv::Random_state state(12345);
  std::vector<Expression> trees;
  for (int i = 0; i < 70; ++i) {
    Expression e;
    e.grow_random(state, ctx, 0.5);
    trees.push_back(e);
    if (i % 7 == 0) trees.push_back(e);  // equal copies
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Expression e : {c(nan), c(nan), c(2), n(2), c(-0.0), c(0), n(-3), c(INFINITY), add(n(1), n(2)),
                       add(c(nan), var(0)), unary(op::SIN, n(1))})
    trees.push_back(e);
  return trees;
}

void expect_strict_weak_order(Less order, const char* name) {
  const std::vector<Expression> trees = sample_trees();
  const std::size_t count = trees.size();
  std::vector<std::vector<char>> lt(count, std::vector<char>(count));
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = 0; j < count; ++j) lt[i][j] = less(order, trees[i], trees[j]);
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 5; ++i) {
    if (lt[i][i]) {
      ADD_FAILURE() << name << " not irreflexive:" << trees[i].dump_text();
      ++failures;
    }
    for (std::size_t j = 0; j < count && failures < 5; ++j) {
      if (lt[i][j] && lt[j][i]) {
        ADD_FAILURE() << name << " not asymmetric:" << trees[i].dump_text() << trees[j].dump_text();
        ++failures;
      }
      for (std::size_t k = 0; k < count && failures < 5; ++k) {
        if (lt[i][j] && lt[j][k] && !lt[i][k]) {
          ADD_FAILURE() << name << " not transitive:" << trees[i].dump_text() << trees[j].dump_text()
                        << trees[k].dump_text();
          ++failures;
        }
        const bool tie_ij = !lt[i][j] && !lt[j][i], tie_jk = !lt[j][k] && !lt[k][j];
        if (tie_ij && tie_jk && (lt[i][k] || lt[k][i])) {
          ADD_FAILURE() << name << " incomparability not transitive:" << trees[i].dump_text()
                        << trees[j].dump_text() << trees[k].dump_text();
          ++failures;
        }
      }
    }
  }
}

TEST(Simplify_orders, both_are_strict_weak_orders) {
  expect_strict_weak_order(&Expression::canonical_less, "canonical");
  expect_strict_weak_order(&Expression::display_less, "display");
}

TEST(Simplify_orders, where_numbers_and_nan_go) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Expression x = var(0), y = var(1);
  // Canonical: reals ascending with NaN last, then integers, then constant subtrees, then the
  // rest by operator id.
  const std::vector<Expression> canonical = {c(-1), c(2), c(nan), n(-5), n(3), unary(op::SIN, n(1)), x,
                                             add(x, y)};
  for (std::size_t i = 0; i + 1 < canonical.size(); ++i) {
    EXPECT_TRUE(less(&Expression::canonical_less, canonical[i], canonical[i + 1])) << i;
    EXPECT_FALSE(less(&Expression::canonical_less, canonical[i + 1], canonical[i])) << i;
  }
  // Display: numbers descending with NaN first, constant subtrees, variables by index,
  // negations, infix operators, calls, shorter before longer.
  const std::vector<Expression> display = {c(nan), n(3), c(2), c(-1), unary(op::SIN, n(1)), x, y,
                                           neg(x), mul(x, y), mul(x, add(x, y)), unary(op::SIN, x)};
  for (std::size_t i = 0; i + 1 < display.size(); ++i) {
    EXPECT_TRUE(less(&Expression::display_less, display[i], display[i + 1])) << i;
    EXPECT_FALSE(less(&Expression::display_less, display[i + 1], display[i])) << i;
  }
  // Ties: two NaNs in both orders; a Constant and an Integer Constant of one value in display.
  EXPECT_FALSE(less(&Expression::canonical_less, c(nan), c(nan)));
  EXPECT_FALSE(less(&Expression::display_less, c(nan), c(nan)));
  EXPECT_FALSE(less(&Expression::display_less, c(2), n(2)));
  EXPECT_FALSE(less(&Expression::display_less, n(2), c(2)));
}

TEST(Sort_arguments, sorts_only_when_out_of_order) {
  Expression sorted = add({n(1), var(0), var(1)});
  EXPECT_FALSE(sorted.sort_arguments());
  Expression e = add({var(1), n(3), c(2), var(0)});
  EXPECT_TRUE(e.sort_arguments());
  EXPECT_EQ(e, add({c(2), n(3), var(0), var(1)}));
  Expression not_commutative = sub(var(1), var(0));
  EXPECT_FALSE(not_commutative.sort_arguments());
}

// A second simplification should find nothing left to do; a failure here points at rules that
// undo each other. The tree itself may still change once: a subtraction comes back through
// the canonical (-1)*t, which turns an integer subtrahend into a real one of the same value.
TEST(Simplify_probe, second_call_changes_nothing) {
  math::Context ctx = context_of({"x", "y", "z"});
  ctx.ops = {op::CONSTANT, op::INTEGER_CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SUBTRACT, op::MULTIPLY,
             op::DIVIDE, op::NEGATE, op::POW, op::EXP, op::LOG, op::SIN, op::COS, op::ABS};
  hv::Random_state state(777);
  int unstable = 0;
  for (int i = 0; i < 300; ++i) {
    Expression e;
    e.grow_random(state, ctx, 0.35);
    for (bool expanding : {true, false}) {
      Expression once = e;
      once.simplify(ctx, expanding);
      Expression twice = once;
      twice.simplify(ctx, expanding);
      Expression thrice = twice;
      const bool moved = twice.print_plain(ctx, "%.15g") != once.print_plain(ctx, "%.15g");
      if ((moved || thrice.simplify(ctx, expanding)) && unstable++ < 5)
        ADD_FAILURE() << e.print_plain(ctx, "%.15g") << " -> " << once.print_plain(ctx, "%.15g")
                      << " -> " << twice.print_plain(ctx, "%.15g");
    }
  }
}

}  // namespace
