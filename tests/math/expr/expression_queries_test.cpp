/*
 * Checks the queries, walks, builders and rewrites that work on an Expression tree. Most tests
 * build a small tree with the helpers from plx_test and compare a query's answer with a literal,
 * or a rewritten tree with a second tree built by hand. Queries leave the tree alone and may
 * return pointers into it, while rewrites change it in place and report whether they did. Input
 * variables are identified by x_index but history variables by a raw index in misc_index, so tests
 * that relate the two need a Context with allowed_raw_vars.
 */
#include "math/expr/visitor.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace expression_queries_test {

using namespace plx_test;

const Expression x = var(0), y = var(1), z = var(2);

// The two calls of function 2 take two and one arguments, so the argument counts tell which call
// find_function and find_last_function return. Absent functions give nullptr or an arity of 0.
TEST(ExpressionQueries, FunctionCalls) {
  // x + g(x, y) + g(z), both calls of nested function 2
  const Expression tree = add(add(x, call(2, {x, y})), call(2, {z}));
  EXPECT_EQ(tree.function_call_arity(2), 2);
  EXPECT_EQ(tree.function_call_arity(1), 0);
  EXPECT_EQ(tree.max_function_index(), 2);
  ASSERT_NE(tree.find_function(2), nullptr);
  EXPECT_EQ(tree.find_function(2)->args.size(), 2u);
  ASSERT_NE(tree.find_last_function(2), nullptr);
  EXPECT_EQ(tree.find_last_function(2)->args.size(), 1u);
  EXPECT_EQ(tree.find_function(0), nullptr);
  // Compares addresses: both queries return the node inside the tree, not a copy.
  EXPECT_EQ(tree.largest_function_call(), tree.find_function(2));
  EXPECT_TRUE(tree.calls_function(2));
  EXPECT_FALSE(tree.calls_function(0));
  EXPECT_TRUE(tree.uses_input_variables());
  EXPECT_EQ(tree.count_functions(), 2);
  EXPECT_TRUE(tree.contains_function_call());

  // Variables read only inside calls do not count as reading data.
  EXPECT_FALSE(add(call(0, {x}), c(1)).uses_input_variables());
  EXPECT_TRUE(add(call(0, {x}), var_history(op::SMA_VARIABLE, 0, 3)).uses_input_variables());
  // -1 stands for no call at all, and negative indices do not go below it, so call(-5) gives -1 as
  // well.
  EXPECT_EQ(c(1).max_function_index(), -1);
  EXPECT_EQ(call(-5).max_function_index(), -1);
  EXPECT_EQ(add(var(-3), var(4)).max_variable_index(), 4);
  EXPECT_EQ(var(-3).max_variable_index(), -1);
  // Calls 1 and 3 both have one argument; the tie goes to the one met first.
  EXPECT_EQ(add(add(call(0), call(1, {x})), call(3, {x})).largest_function_call()->op.misc_index, 1);
  // A call inside another call's arguments counts too, hence 3.
  EXPECT_EQ(add(call(0, {call(1, {x})}), call(0, {y})).count_functions(), 3);
  EXPECT_EQ(add(x, unary(op::SIN, y)).count_functions(), 0);
}

TEST(ExpressionQueries, VariablesOperatorsAndCounts) {
  const Expression tree = add(mul(c(2.5), x), var_history(op::DELAYED_VARIABLE, 5, 1));
  EXPECT_TRUE(tree.contains_variable(0));
  EXPECT_FALSE(tree.contains_variable(5));
  // The delayed variable keeps 5 as a raw index in misc_index. contains_variable(5) does not see
  // it, while uses_variable(5) does.
  EXPECT_TRUE(tree.uses_variable(5));  // misc_index as stored
  EXPECT_TRUE(tree.has_misc_index(5));
  EXPECT_FALSE(tree.has_misc_index(0));
  EXPECT_TRUE(tree.uses_history());
  EXPECT_FALSE(x.uses_history());
  EXPECT_TRUE(tree.contains_op(op::MULTIPLY));
  EXPECT_FALSE(tree.contains_op(op::DIVIDE));
  EXPECT_EQ(tree.find_first_op(op::CONSTANT), &tree.args[0].args[0]);
  // Five nodes: the sum, the product, its two arguments and the delayed variable.
  EXPECT_EQ(tree.size(), 5);
  EXPECT_EQ(add(c(1), mul(n(2), c(3))).num_constants(), 3);
  EXPECT_EQ(add(c(1), mul(n(2), c(3))).num_real_constants(), 2);

  math::Context ctx = context_of({"x", "y", "z"});
  // Counts distinct variables, so x, which occurs twice, adds one. With num_inputs lowered to 2, z
  // at index 2 falls outside and the answer drops to 1.
  EXPECT_EQ(add(x, mul(x, z)).num_variables_used(ctx), 2);
  ctx.num_inputs = 2;
  EXPECT_EQ(add(x, mul(x, z)).num_variables_used(ctx), 1);

  EXPECT_TRUE(add(x, unary(op::SIN, y)).is_elementwise());
  EXPECT_FALSE(add(x, unary(op::MEAN, y)).is_elementwise());
  EXPECT_FALSE(node(static_cast<op::OP_ID>(99)).is_elementwise());
}

TEST(ExpressionQueries, HistoryAndNestDepth) {
  // Lengths add up along a path, 2 + 5 = 7, whereas sibling branches give the larger one, 6 for 4
  // and 6.
  EXPECT_EQ(history(op::DELAY, history(op::SMA, x, 5), 2).history_depth(), 7);
  EXPECT_EQ(add(history(op::DELAY, x, 4), history(op::SMA, y, 6)).history_depth(), 6);
  EXPECT_EQ(add(x, y).history_depth(), 0);
  EXPECT_EQ(add(var_history(op::DELAYED_VARIABLE, 0, 3), x).history_depth(), 3);
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  // The sum of two INT32_MAX delays would overflow, so the depth stops at INT32_MAX.
  EXPECT_EQ(history(op::DELAY, history(op::DELAY, x, big), big).history_depth(), big);

  EXPECT_EQ(unary(op::EXP, unary(op::LOG, x)).nest_depth(), 2);
  // Not each operator adds a level: this pair gives 1 where EXP over LOG gives 2.
  EXPECT_EQ(unary(op::SIN, unary(op::EXP, x)).nest_depth(), 1);
  EXPECT_EQ(add(x, y).nest_depth(), 0);
  EXPECT_EQ(add(pow(x, c(2)), unary(op::SQRT, unary(op::ERF, x))).nest_depth(), 2);
}

// Constant here means one value for all rows, not free of variables: the mean of x qualifies
// although x does not. Calls, history operators, custom operators and unknown ids are not
// constant, even with constant arguments or under a mean.
TEST(ExpressionQueries, Constancy) {
  const struct {
    Expression tree;
    bool constant;
  } cases[] = {
      {mul(c(2), c(3)), true},
      {unary(op::MEAN, x), true},
      {unary(op::MEAN, call(0, {x})), false},
      {node(op::NUM_POINTS), false},
      {x, false},
      {n(4), true},
      {unary(op::SIN, add(c(1), n(2))), true},
      {add(c(1), x), false},
      {history(op::DELAY, c(1), 2), false},
      {var_history(op::DELAYED_VARIABLE, 0, 1), false},
      {node(op::CUSTOM0), false},
      {call(0), false},
      {node(static_cast<op::OP_ID>(90), {c(1)}), false},
      {unary(op::COMPLEXITY, add(x, y)), true},
  };
  for (const auto& tc : cases) EXPECT_EQ(tc.tree.is_constant(), tc.constant) << tc.tree.dump_text();
}

TEST(ExpressionQueries, SubexpressionSearchSeesHistoryVariables) {
  math::Context ctx = context_of({"a", "b"});
  ctx.allowed_raw_vars = {3, 7};
  const Expression tree = mul(c(2), var_history(op::SMA_VARIABLE, 7, 4));
  // Raw variable 7 sits at position 1 of {3, 7}, so the window over it matches var(1) and not
  // var(0).
  EXPECT_TRUE(tree.contains_subexpression(var(1), ctx));
  EXPECT_FALSE(tree.contains_subexpression(var(0), ctx));
  EXPECT_TRUE(tree.contains_subexpression(c(2), ctx));
  EXPECT_TRUE(tree.contains_subexpression(tree, ctx));
  EXPECT_FALSE(tree.contains_subexpression(c(3), ctx));
  // A raw variable outside the list has position -1, which no variable matches.
  EXPECT_FALSE(var_history(op::SMA_VARIABLE, 9, 4).contains_subexpression(var(-1), ctx));
}

// Records the walk order and can stop at chosen nodes.
class Recorder : public math::Expression_visitor {
 public:
  bool previsit(const Expression& e) override {
    order += "<" + std::to_string(e.op.id);
    // Returning false at a SIN node makes the walk skip its arguments and its postvisit, so the
    // record holds <7 with no >7.
    return e.op.id != op::SIN;
  }
  void postvisit(const Expression& e) override { order += ">" + std::to_string(e.op.id); }
  std::string order;
};

// Gives a one-argument sum a second argument before its arguments are walked, and adds 1 to
// every constant after.
class Grower : public math::Expression_mutator {
 public:
  bool previsit(Expression& e) override {
    // The new argument is appended before the walk reaches the first one, so growing the vector
    // here does not disturb a child being visited.
    if (e.op.id == op::ADD && e.args.size() == 1) e.args.push_back(c(7));
    return true;
  }
  void postvisit(Expression& e) override {
    if (e.op.id == op::CONSTANT) e.op.real += 1;
  }
};

TEST(ExpressionWalks, ContractOfVisitorsAndMutators) {
  Recorder recorder;
  add(unary(op::SIN, x), mul(y, z)).accept_visitor(recorder);
  EXPECT_EQ(recorder.order, "<3<7<5<2>2<2>2>5>3");

  // The mutator walk reads the argument count afresh, so an argument added in previsit is
  // walked too.
  Expression tree = mul(add({c(1)}), c(2));
  Grower grower;
  tree.accept_mutator(grower);
  // The added 7 was walked like the original arguments, so postvisit raised it to 8.
  EXPECT_EQ(tree, mul(add(c(2), c(8)), c(3)));

  std::vector<std::int32_t> calls;
  add(call(0, {call(1)}), call(2)).for_each_function_call(
      [&](const Expression& e) { calls.push_back(e.op.misc_index); });
  // A call is reported before the calls in its own arguments: 0, then 1 inside it, then 2.
  EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 1, 2}));
  // An empty std::function throws only when invoked, so a tree without calls passes and one with a
  // call throws.
  std::function<void(const Expression&)> empty;
  EXPECT_NO_THROW(add(x, y).for_each_function_call(empty));
  EXPECT_THROW(add(x, call(0)).for_each_function_call(empty), std::bad_function_call);
}

TEST(ExpressionBuilders, ConsumeTheirArguments) {
  Expression left = add(x, y);
  Expression right = unary(op::SIN, z);
  Expression binary = Expression::make_binary(Op(op::DIVIDE), std::move(left), std::move(right));
  EXPECT_EQ(binary, div(add(x, y), unary(op::SIN, z)));
  // Room for exactly two arguments is allocated, with none to spare.
  EXPECT_EQ(binary.args.capacity(), 2u);
  EXPECT_TRUE(left.args.empty());
  EXPECT_TRUE(right.args.empty());

  Expression leaf = x;
  Expression negation = Expression::negate(std::move(leaf));
  EXPECT_EQ(negation, neg(x));
  EXPECT_EQ(negation.args.size(), 1u);
  EXPECT_EQ(negation.op.real, 0.0);

  Expression e = x;
  Expression other = mul(y, z);
  // Each of these members makes the whole current tree the left operand of a new node, so the
  // operations nest in call order and the last one, the division, ends up as the root.
  e.add(std::move(other));
  EXPECT_TRUE(other.args.empty());
  e.subtract(c(1));
  e.multiply_by(Expression(y));
  e.divide_by(n(2));
  EXPECT_EQ(e, div(mul(sub(add(x, mul(y, z)), c(1)), y), n(2)));

  e.reset();
  EXPECT_EQ(e, Expression());
  EXPECT_TRUE(e.args.empty());
}

// A power is expanded when it has exactly two arguments and its exponent is a constant whole
// number from 2 to 16. The result is one flat product, so an exponent of 3 gives three factors
// under a single node. 17 is left alone, which bounds the growth of the tree, and 1e300 and NaN
// are left alone too, as neither fits an integer.
TEST(ExpressionRewrites, IntegerPowersBecomeProducts) {
  const struct {
    Expression tree;
    bool changed;
    Expression result;
  } cases[] = {
      {pow(x, n(3)), true, mul({x, x, x})},
      {pow(x, c(2)), true, mul({x, x})},
      {pow(add(x, y), n(16)), true, mul(std::vector<Expression>(16, add(x, y)))},
      {add(c(1), pow(pow(x, n(2)), n(2))), true, add(c(1), mul(mul(x, x), mul(x, x)))},
      {pow(x, c(2.5)), false, pow(x, c(2.5))},
      {pow(x, y), false, pow(x, y)},
      {pow(x, n(-2)), false, pow(x, n(-2))},
      {pow(x, n(1)), false, pow(x, n(1))},
      {pow(x, n(0)), false, pow(x, n(0))},
      {pow(x, n(17)), false, pow(x, n(17))},
      {pow(x, n(100000)), false, pow(x, n(100000))},
      {pow(x, c(1e300)), false, pow(x, c(1e300))},
      {pow(x, c(std::numeric_limits<double>::quiet_NaN())), false,
       pow(x, c(std::numeric_limits<double>::quiet_NaN()))},
      {node(op::POW, {x, n(3), n(2)}), false, node(op::POW, {x, n(3), n(2)})},
  };
  for (const auto& tc : cases) {
    // The table is const and the rewrite works in place, so it runs on a copy.
    Expression tree = tc.tree;
    EXPECT_EQ(tree.expand_integer_powers(), tc.changed) << tc.tree.dump_text();
    EXPECT_EQ(tree, tc.result) << tc.tree.dump_text();
  }
}

// Moving averages with a window of 1 or less turn into their argument, but a delay disappears only
// at exactly 0, and -1 is kept. Stacked delays merge from the inside out: 2 and 3 become 5, and an
// outer 0 then drops out. A raw index is replaced by its position in allowed_raw_vars, so 6
// becomes var(1), and 5, which is not listed, becomes var(-1).
TEST(ExpressionRewrites, TrivialHistoryOperatorsDisappear) {
  math::Context ctx = context_of({"a", "b", "c"});
  ctx.allowed_raw_vars = {4, 6, 8};
  const Expression e = add(var(0), var(2));
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const struct {
    Expression tree;
    bool changed;
    Expression result;
  } cases[] = {
      {var_history(op::SMA_VARIABLE, 6, 1), true, var(1)},
      {var_history(op::SMM_VARIABLE, 8, 0), true, var(2)},
      {var_history(op::WMA_VARIABLE, 5, 1), true, var(-1)},
      {var_history(op::MMA_VARIABLE, 4, 2), false, var_history(op::MMA_VARIABLE, 4, 2)},
      {history(op::SMA, e, 1), true, e},
      {history(op::WMA, e, -3), true, e},
      {node(op::SMM), false, node(op::SMM)},
      {var_history(op::DELAYED_VARIABLE, 4, 0), true, var(0)},
      {var_history(op::DELAYED_VARIABLE, 4, -1), false, var_history(op::DELAYED_VARIABLE, 4, -1)},
      {history(op::DELAY, history(op::DELAY, e, 2), 3), true, history(op::DELAY, e, 5)},
      {history(op::DELAY, var_history(op::DELAYED_VARIABLE, 6, 2), 3), true,
       history(op::DELAY, var(1), 5)},
      {history(op::DELAY, e, 0), true, e},
      {history(op::DELAY, var(0), -1), false, history(op::DELAY, var(0), -1)},
      {history(op::DELAY, history(op::DELAY, history(op::DELAY, e, 1), 2), 4), true,
       history(op::DELAY, e, 7)},
      {history(op::DELAY, history(op::DELAY, history(op::DELAY, e, 2), 3), 0), true,
       history(op::DELAY, e, 5)},
      {history(op::DELAY, history(op::SMA, var_history(op::SMA_VARIABLE, 4, 1), 1), 2), true,
       history(op::DELAY, var(0), 2)},
      // sums that leave int32, and the two extremes, are stored as 0
      {history(op::DELAY, history(op::DELAY, e, big), 1), true, history(op::DELAY, e, 0)},
      {history(op::DELAY, history(op::DELAY, e, big - 1), 1), true, history(op::DELAY, e, 0)},
      {history(op::DELAY, history(op::DELAY, e, big - 2), 1), true, history(op::DELAY, e, big - 1)},
  };
  for (const auto& tc : cases) {
    Expression tree = tc.tree;
    // The message prints the original tree, while the next one prints the tree after rewriting.
    EXPECT_EQ(tree.simplify_history_ops(ctx), tc.changed) << tc.tree.dump_text();
    EXPECT_EQ(tree, tc.result) << tree.dump_text();
  }
  // The Input Variable made from a window carries nothing else.
  Expression window = var_history(op::SMA_VARIABLE, 6, 1);
  window.simplify_history_ops(ctx);
  // The raw index 6 and the window length 1 belonged to the old operator and must not linger in
  // the new node.
  EXPECT_EQ(window.op.real, 0.0);
  EXPECT_EQ(window.op.misc_index, 0);
  EXPECT_EQ(window.op.integer, 0);
}

}  // namespace expression_queries_test
