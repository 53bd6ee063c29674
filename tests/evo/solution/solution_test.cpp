/*
 * Checks a solution as a list of compiled equations, one per nested function: compiling it from
 * texts, printing, hashing, counting constants and terms, and building the expression shown to the
 * user. Most tests compile texts under a search context and then combine the solution with a
 * relation, an expression whose function nodes call equations by index. That relation decides
 * which equations are used, and the counts cover only those. The display tests put the equations
 * in place of the calls and then simplify or not, according to the flags.
 */
#include "evo/solution/solution.hpp"

#include "solution_support.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace plx_test;
using evo::Solution;

// A failed assignment is reported without stopping the test, so the caller may then go on with
// only the equations compiled before the bad text. The number of texts must match the context's
// number of functions.
Solution solution_of(const std::vector<std::string>& texts, const math::Context& ctx) {
  Solution s;
  EXPECT_TRUE(s.assign_from_expressions(texts, ctx));
  return s;
}

TEST(Solution_text_forms, names_and_placeholders) {
  const math::Context one = search_context({"x", "y"}, 1);
  const Solution single = solution_of({"x0 + 1"}, one);
  // A lone function prints as f without an index; from two functions on, the names are f0, f1 and
  // so on.
  EXPECT_EQ(single.to_string(one, 1), "f = x0 + 1");

  const math::Context two = search_context({"x", "y"}, 2);
  const Solution pair = solution_of({"x0 * x1", "2.5 - x0"}, two);
  const std::vector<std::string> strings = pair.equation_strings(two);
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(strings[1], "2.5 - x0");
  // The second argument is how many equations are written out; the rest keep their name and show a
  // question mark.
  EXPECT_EQ(pair.to_string(two, 1), "f0 = " + strings[0] + ", f1 = ?");
  EXPECT_EQ(pair.to_string(two, 2), "f0 = " + strings[0] + ", f1 = " + strings[1]);
  EXPECT_EQ(pair.to_string(two, 0), "f0 = ?, f1 = ?");

  // Equations beyond the nested contexts print under the default context, never past the list.
  math::Context short_list = two;
  short_list.function_context.resize(1);
  EXPECT_EQ(pair.to_string(short_list, 2), "f0 = " + strings[0] + ", f1 = 2.5 - _0");
}

TEST(Solution_text_forms, printing_ignores_the_process_locale) {
  const math::Context ctx = search_context({"x"}, 1);
  const Solution s = solution_of({"2.5*x0"}, ctx);
  std::string text;
  {
    // The text is both printed and parsed back while the comma locale is active, so either
    // direction would fail if it took the decimal sign from the locale. A comma also separates
    // equations in this text form, so a number printed as 2,5 would be ambiguous.
    Comma_locale comma;
    if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    text = s.to_string(ctx, 1);
    EXPECT_NE(text.find("2.5"), std::string::npos) << text;
    Solution back;
    ASSERT_TRUE(back.parse(text, ctx)) << text;
    EXPECT_EQ(back.hash_value(), s.hash_value());
  }
}

TEST(Solution_empty, no_equations) {
  const Solution empty;
  const math::Context ctx = search_context({"x"}, 0);
  EXPECT_EQ(empty.to_string(ctx, 3), "");
  EXPECT_TRUE(empty.equation_strings(ctx).empty());
  // The hash starts as the number of equations plus this constant and then mixes in each program.
  // With no equations nothing is added or mixed, so the constant itself remains.
  EXPECT_EQ(empty.hash_value(), 0x9E3779B9u);
  const Expression relation = eq(var(0), call(0, {var(0)}));
  EXPECT_EQ(empty.num_constants(relation), 0);
  EXPECT_EQ(empty.num_terms(relation), 0.0);
  EXPECT_FALSE(evo::uses_equation(relation, empty, 1));
  // ... but a call of f_i itself counts, whatever the solution holds.
  EXPECT_TRUE(evo::uses_equation(relation, empty, 0));
}

TEST(Solution_hash, combines_live_instructions_of_each_equation_in_order) {
  const math::Context ctx = search_context({"x", "y"}, 2);
  const Solution s = solution_of({"x0 + 1", "sin(x1)"}, ctx);
  std::uint64_t expected = 2 + 0x9E3779B9u;
  // Each step depends on the value so far, which is why exchanging two equations changes the
  // result.
  for (const math::Bytecode& b : s.equations) expected ^= b.hash_value() + 0x9E3779B9u + (expected << 6) + (expected >> 2);
  EXPECT_EQ(s.hash_value(), expected);

  // Solutions differing only in a dead instruction hash alike; the order of the equations counts.
  Solution dead = s;
  dead.equations[0].insert_instruction(0, math::RegisterOp(math::Op(op::CONSTANT), 0, 0, 0));
  Solution other_dead = dead;
  // Only instruction 0 differs between the two copies, and the live instructions sit at the same
  // positions in both, so the hashes must agree. The operation is overwritten directly in the
  // list, so the test marks the program dirty itself.
  other_dead.equations[0].ops[0].op = math::Op(op::COS);
  other_dead.equations[0].dirty = true;
  EXPECT_EQ(other_dead.equations[0].print(ctx.function_context[0], "%.15g"), "x0 + 1");
  EXPECT_EQ(other_dead.hash_value(), dead.hash_value());
  EXPECT_NE(dead.hash_value(), s.hash_value());  // the live instructions moved
  Solution swapped = s;
  std::swap(swapped.equations[0], swapped.equations[1]);
  EXPECT_NE(swapped.hash_value(), s.hash_value());
}

TEST(Solution_usage, which_equations_the_relation_reaches) {
  const math::Context ctx = search_context({"x", "y"}, 3);
  // Equation 0 reads only its variable 1, equation 1 reads its variable 0, equation 2 a constant.
  const Solution s = solution_of({"2 * x1", "x0 + 3", "4"}, ctx);
  // An argument is followed only if the called equation reads that input. In f0(f1(x)), f1 is
  // argument 0 but f0 = 2 * x1 reads only input 1, so f1 is unused; in f0(x, f1(x)) it is argument
  // 1 and is used. The relation is not simplified first, so 0*f1(x) still uses f1.
  const struct {
    const char* what;
    Expression relation;
    bool used[3];
  } cases[] = {
      {"y = f0(f1(x))", eq(var(1), call(0, {call(1, {var(0)})})), {true, false, false}},
      {"y = f0(x, f1(x))", eq(var(1), call(0, {var(0), call(1, {var(0)})})), {true, true, false}},
      {"y = f0(x) + 0*f1(x)", eq(var(1), add(call(0, {var(0)}), mul(c(0), call(1, {var(0)})))), {true, true, false}},
      {"y = f1(f2(x))", eq(var(1), call(1, {call(2, {var(0)})})), {false, true, true}},
      {"y = f2(f1(x))", eq(var(1), call(2, {call(1, {var(0)})})), {false, false, true}},
      // A call of a function without an equation follows none of its arguments.
      {"y = f7(f1(x))", eq(var(1), call(7, {call(1, {var(0)})})), {false, false, false}},
      {"y = f(-1)(f0(x))", eq(var(1), call(-1, {call(0, {var(0)})})), {false, false, false}},
  };
  for (const auto& k : cases)
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(evo::uses_equation(k.relation, s, i), k.used[i]) << k.what << " f" << i;
}

TEST(Solution_counts, constants_and_terms_of_used_equations_only) {
  const math::Context ctx = search_context({"x", "y"}, 2);
  // f0 = 2.5*x1 reads only its variable 1; f1 = 1.5*x0 + 3.5 has two constants and two terms.
  // (Whole numbers parse as integer constants, which are no parameters.)
  const Solution s = solution_of({"2.5 * x1", "1.5*x0 + 3.5"}, ctx);
  const Expression nested = eq(var(1), call(0, {call(1, {var(0)})}));
  // f0 ignores its argument 0, so f1 is never reached and only the 2.5 counts. In the sum below
  // both are called directly, giving 1 + 2 constants and 1 + 2 terms.
  EXPECT_EQ(s.num_constants(nested), 1);
  EXPECT_EQ(s.num_terms(nested), 1.0);
  const Expression both = eq(var(1), add(call(0, {var(0)}), mul(c(0), call(1, {var(0)}))));
  EXPECT_EQ(s.num_constants(both), 3);
  EXPECT_EQ(s.num_terms(both), 3.0);

  // Parameter counts of one used equation.
  const struct {
    const char* text;
    double terms;
  } terms[] = {{"x0 + x1", 2}, {"2.5 * x0", 1}, {"x0", 1}, {"2 * x0 + x1", 2}, {"x0 * (x1 + x2)", 3}};
  const math::Context one = search_context({"x", "y"}, 1);
  // Three arguments are passed because the last text reads x2. That text gives 3 although
  // expanding it yields only two products, so the count is not the number of expanded summands.
  const Expression relation = eq(var(1), call(0, {var(0), var(1), var(0)}));
  for (const auto& k : terms) EXPECT_EQ(solution_of({k.text}, one).num_terms(relation), k.terms) << k.text;
}

TEST(Solution_missing_equation, a_relation_calling_past_the_equations) {
  const math::Context ctx = search_context({"x", "y"}, 3);
  Solution s;
  // A wrong number of texts is refused before anything is compiled, so the solution stays empty,
  // unlike a bad text in the middle of a list of the right length.
  ASSERT_FALSE(s.assign_from_expressions({"x0 + 1", "x0"}, ctx));  // fewer texts than functions
  EXPECT_TRUE(s.equations.empty());
  // Compiling under a two-function context is how the test gets a solution too short for the
  // relation, which calls f2.
  s = solution_of({"x0 + 1", "x0"}, search_context({"x", "y"}, 2));
  const Expression relation = eq(var(1), call(2, {var(0)}));
  EXPECT_FALSE(evo::uses_equation(relation, s, 0));
  EXPECT_FALSE(evo::uses_equation(relation, s, 1));
  EXPECT_EQ(s.num_terms(relation), 0.0);
  EXPECT_EQ(s.num_constants(relation), 0);
  // The call that has no equation stays in the tree as a function node with its index, even with
  // simplification on.
  const Expression shown = s.build_display_expression(ctx, relation, true, true, false);
  ASSERT_EQ(shown.args.size(), 2u);
  EXPECT_EQ(shown.args[1].op.id, op::FUNCTION);
  EXPECT_EQ(shown.args[1].op.misc_index, 2);
}

TEST(Solution_assign, stops_at_the_first_bad_text) {
  const math::Context ctx = search_context({"x", "y"}, 3);
  const struct {
    const char* bad;
  } cases[] = {{"x0 + 1 )"}, {"x0 +"}, {"f0(x0)"}, {"mean(x0)"}, {"delay(x0 + 1, 2)"}, {""}};
  for (const auto& k : cases) {
    Solution s;
    EXPECT_FALSE(s.assign_from_expressions({"x0 * 2", k.bad, "x1"}, ctx)) << k.bad;
    // Only the text before the bad one is kept, and the valid third text is not compiled either.
    EXPECT_EQ(s.equations.size(), 1u) << k.bad;
  }
  // No nested function: nothing appended, true.
  Solution none;
  EXPECT_TRUE(none.assign_from_expressions({}, search_context({"x"}, 0)));
  EXPECT_TRUE(none.equations.empty());
  // Compiled as written, not fitted to a size.
  const Solution s = solution_of({"x0 * 2", "x1", "3"}, ctx);
  ASSERT_EQ(s.equations.size(), 3u);
  // x0 * 2 takes three instructions: the variable, the constant and the product. A solution built
  // through set_equation can be padded instead, as x0 + 1 is to 32.
  EXPECT_EQ(s.equations[0].ops.size(), 3u);
  EXPECT_EQ(s.equations[2].ops.size(), 1u);
}

TEST(Solution_display, raw_and_switched_off_forms_only_put_the_equations_in) {
  const math::Context ctx = search_context({"x", "y"}, 1);
  Solution s;
  s.equations.emplace_back(add(mul(var(0), c(1)), c(0)));
  const Expression relation = eq(var(1), add(call(0, {var(0)}), c(2)));
  const Expression inlined = eq(var(1), add(add(mul(var(0), c(1)), c(0)), c(2)));
  // The last flag asks for the raw form and overrides the simplification flag. The third argument
  // switches simplification, so the next call gives the same tree with it off.
  EXPECT_EQ(s.build_display_expression(ctx, relation, true, true, true), inlined);
  EXPECT_EQ(s.build_display_expression(ctx, relation, false, true, false), inlined);
  const Expression shown = s.build_display_expression(ctx, relation, true, true, false);
  EXPECT_EQ(shown.print_plain(ctx, "%.15g"), "y = 2 + x");
  EXPECT_EQ(s.display_text_with(ctx, relation, true, false, "%.15g"), "y = 2 + x");
  EXPECT_EQ(s.display_text_with(ctx, relation, false, false, "%.15g"), inlined.print_plain(ctx, "%.15g"));
  // An equation whose tree is too large to build shows as NaN in its place.
  Solution huge;
  huge.equations.emplace_back(var(0));
  // Each addition adds the previous register to itself, doubling the tree: 41 instructions stand
  // for a tree with 2^40 leaves.
  for (std::int32_t i = 0; i < 40; ++i) huge.equations[0].ops.emplace_back(math::Op(op::ADD), i, i, 0);
  huge.equations[0].dirty = true;
  const Expression nan_shown = huge.build_display_expression(ctx, relation, false, false, false);
  ASSERT_EQ(nan_shown.args.size(), 2u);
  ASSERT_EQ(nan_shown.args[1].args.size(), 2u);
  EXPECT_EQ(nan_shown.args[1].args[0], Expression());
  // Without nested functions in the context every call stays.
  math::Context flat = ctx;
  // The list of nested contexts still has its entry, so it is the function count that decides
  // whether calls are replaced.
  flat.num_functions = 0;
  EXPECT_EQ(s.build_display_expression(flat, relation, false, false, false), relation);
}

TEST(Solution_display, an_equation_stays_an_equation_when_both_sides_are_constant) {
  // A constant solution of an implicit relation makes both sides constant; simplified as one
  // tree the equation folded into the truth value of the comparison ("1" for 0 = 0).
  const math::Context ctx = search_context({"x", "y"}, 1);
  // The sides are simplified separately: 3 - 1 folds to 2 and the other side stays 0, so the
  // result is shown as 2 = 0 although it does not hold.
  const struct {
    const char* relation;
    const char* equation;
    const char* shown;
  } cases[] = {
      {"f(x, y) = 0", "0", "0 = 0"},
      {"f(x, y) = 0", "3 - 1", "2 = 0"},
      {"f(x, y) = 0", "x0 - x1", "x - y = 0"},
      {"y = f(x)", "x0 + 1 - 1", "y = x"},
  };
  for (const auto& k : cases) {
    const Solution s = solution_of({k.equation}, ctx);
    const Expression relation = parsed(k.relation, ctx);
    const Expression shown = s.build_display_expression(ctx, relation, true, true, false);
    EXPECT_EQ(shown.op.id, op::EQUATION_EQUAL) << k.equation;
    const std::string text = s.display_text_with(ctx, relation, true, true, "%.15g");
    EXPECT_EQ(text, k.shown) << k.equation;
    // The shown text must also read back whole as an equation, which a bare truth value would not.
    EXPECT_EQ(parsed(text, ctx).op.id, op::EQUATION_EQUAL) << text;
  }
}

}  // namespace
