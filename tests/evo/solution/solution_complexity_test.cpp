#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution.hpp"

#include "solution_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace plx_test;
using evo::Solution;

// Settings over x, y with `functions` nested functions of inputs x0, x1, x2; every operator
// costs 1.0 and the weights are 0.
struct Complexity_fixture {
  evo::Desktop_settings settings;
  Complexity_fixture(Expression relation, std::int32_t functions) {
    settings.context = search_context({"x", "y"}, functions);
    settings.search_relation = std::move(relation);
  }
  Solution solution(const std::vector<Expression>& equations) {
    Solution s;
    for (std::size_t i = 0; i < equations.size(); ++i)
      EXPECT_TRUE(s.set_equation(static_cast<std::int32_t>(i), equations[i], settings));
    return s;
  }
};

TEST(Solution_complexity, live_instructions_of_used_equations) {
  Complexity_fixture f(eq(var(1), call(0, {var(0)})), 2);
  // x0 + 1 grown to 32 instructions: the dead ones cost nothing.
  const Solution s = f.solution({add(var(0), c(1)), unary(op::SIN, unary(op::COS, var(0)))});
  ASSERT_EQ(s.equations[0].ops.size(), 32u);
  EXPECT_EQ(s.base_complexity(f.settings), 3.0);
  EXPECT_EQ(s.complexity(f.settings), 3.0);  // only f0 is used; f1 would add 8

  // sin(cos(x0 + x1)): five live instructions, cos under sin: (1 + 5) * 2.
  Complexity_fixture g(eq(var(1), call(0, {var(0), var(1)})), 1);
  const Solution illegal = g.solution({unary(op::SIN, unary(op::COS, add(var(0), var(1))))});
  EXPECT_EQ(illegal.base_complexity(g.settings), 12.0);
  const evo::Fitness_context context{&g.settings, nullptr, 3};
  EXPECT_EQ(illegal.complexity_in(context), 12.0);

  // Per-operator complexities of the nested context.
  g.settings.context.function_context[0].op_complexities[op::SIN] = 4.5;
  const Solution legal = g.solution({unary(op::SIN, add(var(0), var(1)))});
  EXPECT_EQ(legal.base_complexity(g.settings), 7.5);
}

TEST(Solution_complexity, weighted_part_of_the_searched_part) {
  Complexity_fixture f(eq(var(1), unary(op::LOG, call(0, {var(0)}))), 1);
  f.settings.context.set_nest_depth_weight(2.0);
  f.settings.set_display_simplifications(false);
  const Solution s = f.solution({unary(op::SQRT, unary(op::SQRT, var(0)))});
  // Base 3, plus 2 * (depth 2 - 1) for sqrt(sqrt(x)) once the shared log is peeled off.
  EXPECT_EQ(s.complexity(f.settings), 5.0);
  EXPECT_EQ(s.base_complexity(f.settings), 3.0);
  EXPECT_EQ(s.complexity_in(evo::Fitness_context{&f.settings, nullptr, 0}), 3.0);

  // Continuous variables repeated in one term: x*x*y adds (3 - 1) * 1.
  Complexity_fixture g(eq(var(1), call(0, {var(0), var(1)})), 1);
  g.settings.context.set_num_continuous_variable_weight(1.0);
  const Solution product = g.solution({mul(mul(var(0), var(0)), var(1))});
  EXPECT_EQ(product.complexity(g.settings), 5.0 + 2.0);
}

TEST(Solution_complexity, a_weight_needs_an_equation_relation) {
  Complexity_fixture f(call(0, {var(0)}), 1);
  const Solution s = f.solution({add(var(0), c(1))});
  EXPECT_EQ(s.complexity(f.settings), 3.0);  // all weights 0: nothing built, nothing thrown
  f.settings.context.set_num_boolean_variable_weight(0.5);
  try {
    s.complexity(f.settings);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Internal error computing solution info. Expression isn't an equals");
  }
  // A NaN weight is not 0 either.
  f.settings.context.set_num_boolean_variable_weight(0.0);
  f.settings.context.set_nest_depth_weight(std::nan(""));
  EXPECT_THROW(s.complexity(f.settings), std::runtime_error);
}

TEST(Solution_complexity, relation_calling_a_missing_equation) {
  // y = f2(x) with a solution of two equations.
  Complexity_fixture f(eq(var(1), call(2, {var(0)})), 3);
  const Solution s = f.solution({add(var(0), c(1)), var(0)});
  ASSERT_EQ(s.equations.size(), 2u);
  EXPECT_EQ(s.base_complexity(f.settings), 0.0);
  EXPECT_EQ(s.num_terms(f.settings.search_relation), 0.0);
  const Expression shown = s.display_expression(f.settings, false);
  ASSERT_EQ(shown.args.size(), 2u);
  EXPECT_EQ(shown.args[1].op.id, op::FUNCTION);
  EXPECT_EQ(shown.args[1].op.misc_index, 2);
  // Settings with fewer nested contexts than equations: the missing ones are never read.
  Complexity_fixture g(eq(var(1), add(call(0, {var(0)}), call(1, {var(0)}))), 2);
  const Solution two = g.solution({add(var(0), c(1)), mul(var(0), c(2))});
  g.settings.context.function_context.resize(1);
  EXPECT_EQ(two.base_complexity(g.settings), 6.0);
  EXPECT_NE(two.to_string(g.settings.context, 2).find("f1 = "), std::string::npos);
  EXPECT_NO_THROW(two.display_text(g.settings, "%.15g"));
}

TEST(Solution_display, follows_the_two_display_options) {
  Complexity_fixture f(eq(var(1), add(call(0, {var(0)}), c(2))), 1);
  const Solution s = f.solution({add(mul(var(0), c(1)), c(0))});
  EXPECT_EQ(s.display_text(f.settings, "%.15g"), "y = 2 + x");
  const Expression raw = s.display_expression(f.settings, true);
  EXPECT_EQ(raw, eq(var(1), add(add(mul(var(0), c(1)), c(0)), c(2))));
  f.settings.set_display_simplifications(false);
  EXPECT_EQ(s.display_expression(f.settings, false), raw);
  EXPECT_EQ(s.display_text(f.settings, "%.15g"), raw.print_plain(f.settings.context, "%.15g"));
  // The expanding option chooses the simplifier's variant.
  Complexity_fixture g(eq(var(1), call(0, {var(0), var(1)})), 1);
  const Solution product = g.solution({mul(add(var(0), var(1)), var(0))});
  g.settings.set_expanding_simplifications(true);
  const std::string expanded = product.display_text(g.settings, "%.15g");
  g.settings.set_expanding_simplifications(false);
  const std::string kept = product.display_text(g.settings, "%.15g");
  EXPECT_NE(expanded, kept);
  EXPECT_EQ(kept, product.display_text_with(g.settings.context, g.settings.search_relation, true, false, "%.15g"));
}

}  // namespace
