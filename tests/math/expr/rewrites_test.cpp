/*
 * Exercises the rewriting and query methods of Expression on small hand-built trees. Some methods
 * change the tree in place, some fill output arguments, and others only read it, so the tests copy
 * a tree first where the original is needed again. Where a context takes part, it supplies the
 * input names and the mapping from raw history variables to input positions. The last test grows
 * random trees from seeded generators and checks structural rules instead of fixed results.
 */
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rewrites_test {

using namespace plx_test;

// x, y, z are inputs 0, 1, 2; f is nested function 0.
Expression x() { return var(0); }
Expression y() { return var(1); }
Expression z() { return var(2); }
Expression f(Expression arg) { return call(0, {std::move(arg)}); }

TEST(Split_sides, table_of_shapes) {
  struct Case {
    const char* text;
    Expression tree;
    Expression first, second;
    bool result;
  };
  // In these rows the result is true only where both sides hold a variable. A difference or
  // two-term sum is read as an equation with 0: f(x) - y gives y and f(x), and x + y gives x and
  // -y. The sine in sin(x) is stripped because 0 = sin(x) is searched further, leaving 0 and x.
  const std::vector<Case> cases = {
      {"y = f(x)", eq(y(), f(x())), y(), f(x()), true},
      {"f(x) - y", sub(f(x()), y()), y(), f(x()), true},
      {"3 = f(x)", eq(c(3), f(x())), c(0.0), f(x()), false},
      {"x + y", add(x(), y()), x(), neg(y()), true},
      {"sin(x)", unary(op::SIN, x()), c(0.0), x(), false},
      {"x + y + z", add({x(), y(), z()}), c(0.0), z(), false},
      {"2 = 3", eq(c(2), c(3)), c(2), c(3), false},
      {"x - 3", sub(x(), c(3)), x(), c(3), false},
      // The nested search: 0 = sin(x - y) finds the difference inside.
      {"sin(x - y)", unary(op::SIN, sub(x(), y())), x(), y(), true},
      // An equation with one argument is 0 = E; no missing argument is read.
      {"equation_equal(y)", node(op::EQUATION_EQUAL, {y()}), c(0.0), y(), false},
      {"subtract()", node(op::SUBTRACT), c(0.0), node(op::SUBTRACT), false},
  };
  for (const Case& k : cases) {
    // Both outputs start with a value that no row expects, so a side left unwritten shows up, also
    // in the rows that return false.
    Expression first = n(99), second = n(99);
    EXPECT_EQ(k.tree.split_sides(first, second, true), k.result) << k.text;
    EXPECT_EQ(first, k.first) << k.text;
    EXPECT_EQ(second, k.second) << k.text;
  }
  // Without the search, a constant first side is just false.
  Expression first, second;
  EXPECT_FALSE(unary(op::SIN, sub(x(), y())).split_sides(first, second, false));
  EXPECT_EQ(second, unary(op::SIN, sub(x(), y())));
  // A difference at the top is split even with the search switched off; only the one hidden inside
  // the sine needs it.
  EXPECT_TRUE(sub(x(), y()).split_sides(first, second, false));
}

TEST(Additive_terms, signs_through_sums_differences_and_negations) {
  const Expression a = var(0), b = var(1), cc = var(2);
  // The minus sign is carried into the nested sum: a - (b + cc) gives a, -b and -cc.
  EXPECT_EQ(sub(a, add(b, cc)).additive_terms(), (std::vector<Expression>{a, neg(b), neg(cc)}));
  EXPECT_EQ(sub(a, neg(b)).additive_terms(), (std::vector<Expression>{a, b}));
  // A negation at the top is not distributed; the whole negated sum counts as a single term.
  EXPECT_EQ(neg(add(a, b)).additive_terms(), (std::vector<Expression>{neg(add(a, b))}));
  EXPECT_EQ(add(a, neg(b)).additive_terms(), (std::vector<Expression>{a, neg(b)}));
  // Two minus signs cancel: in a - (b - cc*a) the product comes back with a plus.
  EXPECT_EQ(sub(a, sub(b, mul(cc, a))).additive_terms(),
            (std::vector<Expression>{a, neg(b), mul(cc, a)}));
  EXPECT_EQ(mul(a, b).additive_terms(), (std::vector<Expression>{mul(a, b)}));
}

TEST(Flatten, splices_sums_and_products_and_splits_long_equations) {
  Expression product = mul(mul(mul(var(0), var(1)), var(2)), var(3));
  // The return value tells whether the tree changed, which is why a second call on the flattened
  // product gives false.
  EXPECT_TRUE(product.flatten());
  EXPECT_EQ(product, mul({var(0), var(1), var(2), var(3)}));
  EXPECT_FALSE(product.flatten());

  Expression sums = add(add(var(0), var(1)), add(var(2), var(3)));
  EXPECT_TRUE(sums.flatten());
  EXPECT_EQ(sums, add({var(0), var(1), var(2), var(3)}));

  Expression mixed = mul(var(0), add(var(1), var(2)));
  // Only a child with the same operator is spliced into its parent, so a sum inside a product
  // stays nested.
  EXPECT_FALSE(mixed.flatten());

  Expression equation = node(op::EQUATION_EQUAL, {var(0), var(1), var(2)});
  // Equations go the other way from sums: three arguments are split into nested two-argument
  // equations, the first pair innermost.
  EXPECT_TRUE(equation.flatten());
  EXPECT_EQ(equation, eq(eq(var(0), var(1)), var(2)));

  // An empty sum inside disappears.
  Expression with_empty = add({var(0), node(op::ADD), var(1)});
  EXPECT_TRUE(with_empty.flatten());
  EXPECT_EQ(with_empty, add(var(0), var(1)));
}

TEST(Binarize, left_nested_two_argument_nodes) {
  Expression sum = add({var(0), var(1), var(2), var(3)});
  EXPECT_TRUE(sum.binarize());
  EXPECT_EQ(sum, add(add(add(var(0), var(1)), var(2)), var(3)));
  // The sine itself has one argument and stays; the product below it is still reached and split.
  Expression nested = unary(op::SIN, mul({var(0), var(1), var(2)}));
  EXPECT_TRUE(nested.binarize());
  EXPECT_EQ(nested, unary(op::SIN, mul(mul(var(0), var(1)), var(2))));
  Expression plain = add(var(0), mul(var(1), var(2)));
  EXPECT_FALSE(plain.binarize());
  // A call is no infix node, whatever its argument count.
  Expression calls = call(0, {var(0), var(1), var(2)});
  EXPECT_FALSE(calls.binarize());
}

TEST(Freeze_variables, variables_and_history_forms_become_column_means) {
  math::Data_set data;
  data.x_stats.resize(3);
  data.x_stats[0].mean = 1.5;
  data.x_stats[2].mean = -4.0;
  math::Data_set_view view;
  view.data_set = &data;

  // Input 7 lies beyond the three columns of statistics, and input 1 is left out of the frozen set
  // further down.
  const Expression tree = add({var(0), var_history(op::SMA_VARIABLE, 0, 3), var(1),
                               var_history(op::DELAYED_VARIABLE, 2, 1), var(7)});
  Expression unchanged = tree;
  // An empty set freezes nothing; it does not stand for all variables.
  unchanged.freeze_variables({}, view);
  EXPECT_EQ(unchanged, tree);

  Expression frozen = tree;
  frozen.freeze_variables({0, 2, 7}, view);
  // The moving average of column 0 becomes the plain mean 1.5, the same as the variable itself,
  // and the delayed column 2 becomes -4. Input 7 has no statistics and falls back to 0.
  EXPECT_EQ(frozen, add({c(1.5), c(1.5), var(1), c(-4.0), c(0.0)}));
  EXPECT_EQ(frozen.args[0].op.integer, 0);
}

TEST(Replace_subexpression, fixes_an_input_also_inside_variable_history_forms) {
  math::Context ctx = context_of({"a", "b"});
  // Raw variables 0 and 1 stand for inputs 0 and 1, so a history form over raw 0 counts as a
  // reading of var(0).
  ctx.allowed_raw_vars = {0, 1};
  const Expression three = c(3);
  const struct {
    const char* what;
    // A history form that names its variable cannot hold an expression, so it turns into the
    // matching operator with the replacement as argument: a delay of x0 by 2 becomes DELAY(3, 2).
    Expression tree, expected;
  } cases[] = {
      {"x1*x0", mul(var(1), var(0)), mul(var(1), three)},
      {"delay of x0", var_history(op::DELAYED_VARIABLE, 0, 2), history(op::DELAY, three, 2)},
      {"moving average of x0", var_history(op::SMA_VARIABLE, 0, 4), history(op::SMA, three, 4)},
      {"delay of x1", var_history(op::DELAYED_VARIABLE, 1, 2), var_history(op::DELAYED_VARIABLE, 1, 2)},
      {"the replacement is not searched", add(var(0), unary(op::SIN, var(0))), add(three, unary(op::SIN, three))},
  };
  for (const auto& k : cases) {
    Expression e = k.tree;
    e.replace_subexpression(var(0), three, ctx);
    EXPECT_EQ(e, k.expected) << k.what;
  }
  // The delay keeps its length and its other fields.
  Expression delayed = var_history(op::DELAYED_VARIABLE, 0, 2);
  delayed.replace_subexpression(var(0), three, ctx);
  EXPECT_EQ(delayed.op.integer, 2);
  // A whole subtree as the target; a replacement holding the target is not entered again.
  Expression sum = mul(add(var(0), var(1)), add(var(0), var(1)));
  // Both factors match and are replaced once. Searching the inserted copies again would find the
  // target inside them and never end.
  sum.replace_subexpression(add(var(0), var(1)), add(add(var(0), var(1)), c(1)), ctx);
  EXPECT_EQ(sum, mul(add(add(var(0), var(1)), c(1)), add(add(var(0), var(1)), c(1))));
  // A history form over a raw variable that the context does not list is left as it is.
  Expression unlisted = var_history(op::DELAYED_VARIABLE, 5, 1);
  // Unlisted raw variables are reported at position -1 elsewhere, so the target var(-1) checks
  // that this value is not taken for a match here.
  unlisted.replace_subexpression(var(-1), three, ctx);
  EXPECT_EQ(unlisted, var_history(op::DELAYED_VARIABLE, 5, 1));
}

TEST(Input_terms, whole_column_subtrees_once_in_first_occurrence) {
  const Expression d = history(op::DELAY, add(var(0), var(1)), 2);
  // The delayed sum is taken whole, so its inner var(1) is not listed, and its second use adds
  // nothing.
  EXPECT_EQ(add(mul(d, d), var(0)).input_terms(), (std::vector<Expression>{d, var(0)}));
  const Expression mean_x = unary(op::MEAN, var(0));
  // The sine works row by row and is entered, which yields var(0) first; the mean depends on the
  // whole column and stays one term.
  EXPECT_EQ(add(mul(unary(op::SIN, var(0)), mean_x), var(0)).input_terms(),
            (std::vector<Expression>{var(0), mean_x}));
  EXPECT_EQ(mul(c(2), n(3)).input_terms(), std::vector<Expression>{});
  EXPECT_EQ(add(f(var(1)), var_history(op::SMM_VARIABLE, 1, 4)).input_terms(),
            (std::vector<Expression>{f(var(1)), var_history(op::SMM_VARIABLE, 1, 4)}));
}

TEST(Variable_uses, counts_positions_indexes_and_names) {
  math::Context ctx = context_of({"a", "b", "c"});
  ctx.allowed_raw_vars = {4, 6, 9};
  // History variable 16 wraps to 16 mod 10 = 6, at position 1; 25 wraps to 5, absent.
  const Expression tree = add({mul(var(0), var(0)), var_history(op::SMA_VARIABLE, 16, 2),
                               var_history(op::DELAYED_VARIABLE, 25, 1), var(2)});
  // Key -1 collects history variables without a position, here raw 25. Input 0 is read twice, and
  // raw 16 is counted at position 1.
  EXPECT_EQ(tree.variable_use_counts(ctx), (std::map<int, int>{{-1, 1}, {0, 2}, {1, 1}, {2, 1}}));
  EXPECT_EQ(tree.used_variable_positions(ctx), (std::set<int>{-1, 0, 1, 2}));
  // This query takes no context, so the raw numbers 16 and 25 appear unwrapped next to the plain
  // input indices.
  EXPECT_EQ(tree.variable_indices(), (std::unordered_set<int>{0, 16, 25, 2}));

  const Expression readable = add(var(2), mul(var(0), var(2)));
  // Names come back in context order without repeats, although input 2 is read first in the tree.
  EXPECT_EQ(readable.used_variable_names(ctx), (std::vector<std::string>{"a", "c"}));

  math::Context five = context_of({"a", "b", "c", "d", "e"});
  try {
    // Index 1 has a name and index 7 has none, hence the count of 1 in the message.
    add(var(1), var(7)).used_variable_names(five);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Internal error: 1 variable indices were not found in the supplied context.");
  }
  // num_inputs above the names cannot name the missing inputs either.
  math::Context short_names = context_of({"a"});
  short_names.num_inputs = 3;
  EXPECT_THROW(var(2).used_variable_names(short_names), std::runtime_error);
}

TEST(Isolate_function, moves_operations_across_and_records_them) {
  struct Case {
    const char* text;
    Expression equation;
    bool result;
    Expression left;
    std::map<int, int> record;
  };
  // The record maps a function number to the id of the last arithmetic step moved: 3 is a sum, 4 a
  // difference, 5 a product, 6 a quotient. For y = 2*f(x) + 1 the 1 goes first and the factor 2
  // second, giving (y - 1)/2 and 5. Negation, exponential and logarithm leave no entry.
  const std::vector<Case> cases = {
      {"y = 2*f(x) + 1", eq(y(), add(mul(c(2), f(x())), c(1))), true, div(sub(y(), c(1)), c(2)),
       {{0, 5}}},
      {"f(x) + 1 = y (sides exchanged)", eq(add(f(x()), c(1)), y()), true, sub(y(), c(1)), {{0, 3}}},
      {"y = 3 - f(x)", eq(y(), sub(c(3), f(x()))), true, sub(c(3), y()), {{0, 4}}},
      {"y = 3 / f(x)", eq(y(), div(c(3), f(x()))), true, div(c(3), y()), {{0, 6}}},
      {"y = f(x) / 3", eq(y(), div(f(x()), c(3))), true, mul(y(), c(3)), {{0, 6}}},
      {"y = -exp(f(x))", eq(y(), neg(unary(op::EXP, f(x())))), true,
       unary(op::LOG, neg(y())), {}},
      {"y = log(f(x))", eq(y(), unary(op::LOG, f(x()))), true, unary(op::EXP, y()), {}},
      {"y = f(x)", eq(y(), f(x())), true, y(), {}},
      // Nothing undoes the sine.
      {"y = sin(f(x))", eq(y(), unary(op::SIN, f(x()))), false, y(), {}},
      {"y = x", eq(y(), x()), false, y(), {}},
      // The same operation on both sides cancels.
      {"sin(y) = sin(f(x))", eq(unary(op::SIN, y()), unary(op::SIN, f(x()))), true, y(), {}},
  };
  for (const Case& k : cases) {
    Expression left, right;
    // The stale entry must be gone after the call, also when the function cannot be isolated.
    std::map<int, int> record{{9, 9}};
    EXPECT_EQ(k.equation.isolate_function(left, right, record), k.result) << k.text;
    EXPECT_EQ(left, k.left) << k.text;
    // On failure only the left side and the record are checked; the right side carries no promise
    // here.
    if (k.result) {
      EXPECT_EQ(right, f(x())) << k.text;
    }
    EXPECT_EQ(record, k.record) << k.text;
  }

  // The record names every called function with the last sum, difference, product or
  // quotient moved.
  Expression left, right;
  std::map<int, int> record;
  // The call to function 3 moves across with the sum, then the factor 2 follows, so both functions
  // are recorded with 5.
  const Expression two_calls = eq(y(), add(mul(c(2), call(1, {x(), z()})), call(3, {x()})));
  EXPECT_TRUE(two_calls.isolate_function(left, right, record));
  EXPECT_EQ(right, call(1, {x(), z()}));
  EXPECT_EQ(record, (std::map<int, int>{{1, 5}, {3, 5}}));

  // Too few arguments, at the top or in a difference on the way, give false.
  EXPECT_FALSE(node(op::EQUATION_EQUAL, {y()}).isolate_function(left, right, record));
  EXPECT_FALSE(eq(y(), node(op::SUBTRACT, {f(x())})).isolate_function(left, right, record));
  // n-ary sums are brought into two-argument form first.
  EXPECT_TRUE(eq(y(), add({x(), z(), f(x())})).isolate_function(left, right, record));
  // The sum is nested as (x + z) + f(x), so x + z crosses in one step as a single subtracted term.
  EXPECT_EQ(left, sub(y(), add(x(), z())));
}

TEST(Grow_random, leaf_probability_reproducibility_and_wrapped_history) {
  math::Context ctx = context_of({"x", "y"});
  ctx.max_history_offset = 2;
  ctx.num_raw_variables = 2;
  hv::Random_state g(3);
  Expression leaf = add(var(0), var(1));
  // With leaf probability 1 the old sum is replaced by a single node, and its arguments must not
  // survive.
  EXPECT_EQ(leaf.grow_random(g, ctx, 1.0), 1);
  EXPECT_TRUE(leaf.args.empty());
  EXPECT_EQ(op::arity(leaf.op.id), 0);

  for (std::uint32_t seed = 1; seed < 60; ++seed) {
    hv::Random_state g1(seed), g2(seed);
    Expression t1, t2;
    const int n1 = t1.grow_random(g1, ctx, 0.0);
    // Equal seeds must give equal trees and equal node counts, so growth may depend on nothing but
    // the generator, the context and the probability.
    EXPECT_EQ(t2.grow_random(g2, ctx, 0.0), n1);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(t1.size(), n1);
    Expression wrapped = t1;
    wrapped.wrap_history_parameters(ctx);
    EXPECT_EQ(wrapped, t1);  // already within the context's range
    // Every node holds as many arguments as its arity.
    std::vector<const Expression*> pending{&t1};
    while (!pending.empty()) {
      const Expression* e = pending.back();
      pending.pop_back();
      EXPECT_EQ(e->args.size(), static_cast<std::size_t>(op::arity(e->op.id)));
      for (const Expression& a : e->args) pending.push_back(&a);
    }
  }
}

}  // namespace rewrites_test
