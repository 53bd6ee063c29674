/*
 * Checks how a shown equation is reduced to the part a search relation's function call stands for.
 * Each test puts a target equation into the settings' `search_relation`, passes a shown equation
 * to `strip_target_context` and compares the expression returned. The two right sides are
 * descended in step while their outer one-argument operators match, and the rest of the shown side
 * is the result.
 */
#include "evo/analysis/strip_target_context.hpp"

#include "evo/settings/settings.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace plx_test;

Expression delayed(Expression e, std::int32_t rows) { return history(op::DELAY, std::move(e), rows); }

// A sum at the top has two arguments, so nothing is peeled and the exp inside it stays, even
// though the target has the same one.
TEST(Strip_target_context, peels_the_shared_one_argument_operators) {
  const Expression f = call(0, {var(0)});
  const Expression a_bx = add(var(1), mul(var(2), var(0)));
  const struct {
    const char* what;
    // For target log(log(f(x))) and shown log(x), one log is peeled from both; log(f(x)) then
    // faces plain x, so x is the result.
    Expression target, shown, searched;
  } cases[] = {
      {"y = f(x)", eq(var(3), f), eq(var(3), a_bx), a_bx},
      {"y = exp(f(x))", eq(var(3), unary(op::EXP, f)), eq(var(3), unary(op::EXP, a_bx)), a_bx},
      {"y = exp(f(x)) + 1", eq(var(3), add(unary(op::EXP, f), c(1))),
       eq(var(3), add(unary(op::EXP, a_bx), c(1))), add(unary(op::EXP, a_bx), c(1))},
      {"y = log(log(f(x))) shown as log(x)", eq(var(3), unary(op::LOG, unary(op::LOG, f))),
       eq(var(3), unary(op::LOG, var(0))), var(0)},
      {"y = exp(f(x)) shown as log(..)", eq(var(3), unary(op::EXP, f)), eq(var(3), unary(op::LOG, a_bx)),
       unary(op::LOG, a_bx)},
      // The fields the operator uses must agree: delays of other lengths stop the descent.
      {"delay 2 against delay 3", eq(var(3), delayed(f, 2)), eq(var(3), delayed(a_bx, 3)), delayed(a_bx, 3)},
      {"delay 2 against delay 2", eq(var(3), delayed(f, 2)), eq(var(3), delayed(a_bx, 2)), a_bx},
      // Only as deep as the target goes: below its call the shown negation stays.
      {"y = -(f(x))", eq(var(3), neg(f)), eq(var(3), neg(neg(var(0)))), neg(var(0))},
  };
  for (const auto& k : cases) {
    evo::Desktop_settings settings;
    settings.search_relation = k.target;
    EXPECT_EQ(evo::strip_target_context(k.shown, settings), k.searched) << k.what;
  }
}

TEST(Strip_target_context, both_must_be_equations) {
  evo::Desktop_settings settings;
  settings.search_relation = eq(var(0), call(0, {var(1)}));
  const char* message = "Internal error computing solution info. Expression isn't an equals";
  const Expression equation = eq(var(0), var(1));
  // The equality operator alone is not enough: one or three arguments are refused like a sum or a
  // default-constructed expression.
  const Expression not_equations[] = {add(var(0), var(1)), node(op::EQUATION_EQUAL, {var(0)}),
                                      node(op::EQUATION_EQUAL, {var(0), var(1), var(2)}), Expression()};
  for (const Expression& e : not_equations) {
    try {
      evo::strip_target_context(e, settings);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), message);
    }
    settings.search_relation = e;
    EXPECT_THROW(evo::strip_target_context(equation, settings), std::runtime_error);
    // Restores a valid target, so that the next pass's first call can throw only because of its
    // shown expression.
    settings.search_relation = eq(var(0), call(0, {var(1)}));
  }
}

}  // namespace
