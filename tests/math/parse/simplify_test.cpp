// The simplifier end to end, from formula text to the printed reduced form.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include "simplify_test_support.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simplify_test {

using math::Context;
using namespace plx_test;


Expression parse(const std::string& text, const Context& ctx) {
  Expression e;
  EXPECT_EQ(math::parse_expression(text, ctx, e), -1) << text;
  return e;
}

const std::vector<op::OP_ID> any_op = {};
const std::vector<op::OP_ID> integers_not_reals = {op::INTEGER_CONSTANT, op::ADD, op::MULTIPLY, op::DIVIDE};
const std::vector<op::OP_ID> no_numbers = {op::ADD};

struct Case {
  const char* text;
  std::vector<op::OP_ID> ops;
  bool expanding;
  const char* expected;
  bool changed;
};

TEST(Simplify, table_of_texts) {
  const std::vector<Case> cases = {
      // Already in display form: the canonical pass undoes it, the display pass restores it.
      {"x - y", any_op, true, "x - y", false},
      {"2 + 3", any_op, true, "5", true},
      {"x*0", any_op, true, "0", true},
      {"x/x", any_op, true, "1", true},
      {"cos(abs(x))", any_op, true, "cos(x)", true},
      {"abs(exp(x))", any_op, true, "exp(x)", true},
      {"x + 1", any_op, true, "1 + x", true},
      {"1 + x + 3", any_op, true, "4 + x", true},
      {"(-1)*x + (-1)*y", any_op, true, "-x - y", true},
      {"a + (-2)*b + (-1)*c", any_op, true, "a - c - 2*b", true},
      {"(-1)*x*y", any_op, true, "-(x*y)", true},
      {"x/z + y/z", any_op, true, "(x + y)/z", true},
      // Like terms and products.
      {"2*x + 3*x", any_op, true, "5*x", true},
      {"x + x", any_op, true, "2*x", true},
      {"x + 2*x", any_op, true, "3*x", true},
      {"x*(y/z)", any_op, true, "x*y/z", true},
      {"a/(b/c)", any_op, true, "a*c/b", true},
      {"x*x", any_op, true, "x^2", false},
      {"x*x^3", any_op, true, "x^4", true},
      {"x^3/x", any_op, true, "x^2", true},
      {"x/x^3", any_op, true, "x^(-2)", true},
      {"(x*y)/x", any_op, true, "y", true},
      {"(2*x)/(2*y)", any_op, true, "x/y", true},
      {"exp(a)*exp(b)", any_op, true, "exp(a + b)", true},
      {"log(x^3)", any_op, true, "3*log(x)", true},
      {"log(x^2)", any_op, true, "log(x^2)", false},
      {"log(x*y)", any_op, true, "log(x) + log(y)", true},
      // Expansion, and its absence without the flag.
      {"(a + b)*c", any_op, true, "a*c + b*c", true},
      {"(a + b)*c", any_op, false, "c*(a + b)", true},
      // Expanded by the rewrite pass, joined again over the common denominator for display.
      {"(a + b)/c", any_op, true, "(a + b)/c", false},
      {"1/(a/b + c)", any_op, true, "b/(a + b*c)", true},
      // Integer fractions where only Integer Constants may be made.
      {"6/4", integers_not_reals, true, "3/2", true},
      {"3/(-4)", integers_not_reals, true, "-3/4", true},
      {"7/0", integers_not_reals, true, "1/0", true},
      {"7/2", integers_not_reals, true, "7/2", false},
      {"6/2", integers_not_reals, true, "3", true},
      {"2 + 3", no_numbers, true, "5", true},
      // Constant folding.
      {"sin(0)", any_op, true, "0", true},
      {"2^10", any_op, true, "1024", true},
      {"1 < 2", any_op, true, "1", true},
      // An equation keeps its two sides, constant or not.
      {"0 = 0", any_op, true, "0 = 0", false},
      {"2*3 = 1 + 1", any_op, true, "6 = 2", true},
      {"x + x = 0", any_op, true, "2*x = 0", true},
      {"log(0)", any_op, true, "log(0)", false},
      {"1/0", any_op, true, "1/0", false},
      {"sqrt(-1)", any_op, true, "sqrt(-1)", false},
      {"0/0", any_op, true, "0", true},
      {"x/4", any_op, true, "0.25*x", true},
      {"x/(2*y)", any_op, true, "0.5*x/y", true},
      {"x/0", any_op, true, "(1/0)*x", true},
      {"2 + 3 + x", any_op, true, "5 + x", true},
      {"sin(1) + sin(2) + x", any_op, true, "1.75076841163358 + x", true},
      // Expression queries are computed from the argument, variables and all.
      {"complexity(x + y) + x", any_op, true, "3 + x", true},
      // Whole-column statistics are not evaluated on the empty folding data.
      {"mean(x) + x", any_op, true, "mean(x) + x", false},
      {"2*mean(x)", any_op, true, "2*mean(x)", false},
      {"std(x + 1)*x", any_op, true, "std(1 + x)*x", true},
      // Reals are not truncated into integers.
      {"2.7 + 3.9 + x", {op::INTEGER_CONSTANT, op::ADD}, true, "3.9 + 2.7 + x", true},
      {"2 + 3 + x", {op::INTEGER_CONSTANT, op::ADD}, true, "5 + x", true},
      // Integer results outside 32 bits are left alone.
      {"(-2147483648)/6", {op::INTEGER_CONSTANT, op::DIVIDE}, true, "-1073741824/3", true},
      {"2000000000 + 2000000000/3", {op::INTEGER_CONSTANT, op::ADD, op::DIVIDE}, true,
       "2000000000 + 2000000000/3", false},
  };
  for (const Case& k : cases) {
    const Context ctx = simplifier_context(k.ops);
    Expression e = parse(k.text, ctx);
    EXPECT_EQ(e.simplify(ctx, k.expanding), k.changed) << k.text;
    EXPECT_EQ(e.print_plain(ctx, "%.15g"), k.expected) << k.text;
  }
}

TEST(Simplify, product_of_equal_factors_stays_a_product) {
  const Context ctx = simplifier_context(any_op);
  Expression e = parse("x*x", ctx);
  e.simplify(ctx, true);
  EXPECT_EQ(e, mul(var(3), var(3)));
}

// The printed "5" does not show the kind: with neither number kind allowed it must be an
// Integer Constant.
TEST(Simplify, sum_of_numbers_without_number_kinds_is_an_integer) {
  const Context ctx = simplifier_context(no_numbers);
  Expression e = parse("2 + 3", ctx);
  EXPECT_TRUE(e.simplify(ctx, true));
  EXPECT_EQ(e, n(5));
}

TEST(Bytecode_simplify, keeps_the_instruction_count) {
  const Context ctx = simplifier_context(any_op);
  // Already simplified: nothing changes.
  math::Bytecode done(parse("x - y", ctx));
  const math::Bytecode before = done;
  EXPECT_FALSE(done.simplify(ctx, true));
  EXPECT_EQ(done.ops, before.ops);
  // x*0 + y needs 5 instructions and simplifies to y: filled up to 5 again, same value.
  math::Bytecode program(parse("x*0 + y", ctx));
  ASSERT_EQ(program.ops.size(), 5u);
  EXPECT_TRUE(program.simplify(ctx, true));
  EXPECT_EQ(program.ops.size(), 5u);
  EXPECT_EQ(program.print(ctx, "%.15g"), "y");
  // An empty program stays empty.
  math::Bytecode empty;
  EXPECT_FALSE(empty.simplify(ctx, true));
  EXPECT_TRUE(empty.ops.empty());
}

TEST(Bytecode_simplify, compiled_form_keeps_the_size_of_the_simplified_tree) {
  const Context ctx = simplifier_context(any_op);
  math::Bytecode program(parse("x*0 + y", ctx));
  EXPECT_TRUE(program.simplify_compiled(ctx, true));
  EXPECT_EQ(program.ops.size(), 1u);
  EXPECT_EQ(program.print(ctx, "%.15g"), "y");
  EXPECT_FALSE(program.simplify_compiled(ctx, true));
  EXPECT_EQ(program.ops.size(), 1u);
}

TEST(Bytecode_simplify, program_over_the_tree_limit_is_left_alone) {
  const Context ctx = simplifier_context(any_op);
  // Each instruction adds the previous one to itself: 2^40 nodes, and x*0 at the bottom.
  math::Bytecode program(parse("x*0", ctx));
  for (int i = 0; i < 40; ++i) {
    const std::int32_t last = static_cast<std::int32_t>(program.ops.size()) - 1;
    program.ops.push_back(math::RegisterOp(math::Op(op::ADD), last, last, 0));
  }
  program.dirty = true;
  const auto before = program.ops;
  EXPECT_FALSE(program.simplify(ctx, true));
  EXPECT_EQ(program.ops, before);
}

}  // namespace simplify_test
