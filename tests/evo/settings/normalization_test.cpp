/*
 * Checks how a normalised variable's offset and scale are worked out, looked up and written back
 * into expressions. The texts in a variable's options are first evaluated over a data set into the
 * effective numbers. The lookup then turns those numbers into a usable scale and offset for the
 * variable a node reads, and denormalising replaces such a read by (read - offset) / scale. The
 * fixture tests mostly fill in the effective numbers directly, so they depend on the rewriting and
 * not on the evaluation. A last test asks which solution texts read a normalised variable at all.
 */
#include "evo/settings/normalization.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "settings_support.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace normalization_test {

using namespace plx_test;
using evo::Variable_options;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sets the effective numbers directly and leaves both texts untouched, so a test using it needs no
// data set and no evaluation before the lookup.
Variable_options normalized(double offset, double scale) {
  Variable_options o;
  o.normalized = true;
  o.normalized_offset_effective = offset;
  o.normalized_scale_effective = scale;
  return o;
}

// Engine settings over the inputs x (0) and y (1).
struct Denormalizing : ::testing::Test {
  evo::Report_settings s{evo::Desktop_settings()};
  void SetUp() override {
    s.context = context_of({"x", "y"});
    // Options are found by variable index, so there must be one entry for each of the two inputs.
    // Both start as not normalised, and each test switches on what it needs.
    s.variable_options.assign(2, Variable_options());
  }
};

TEST(Normalization, effective_numbers_from_the_texts_over_every_row) {
  // Two series: the statistics cover both, a plain read gives the first row.
  math::Data_set data = columns_data_set({{1, 2}, {5, 6}});
  data.series.push_back(columns_data_set({{3, 4, 10}, {7, 8, 9}}).series[0]);
  // The second series was appended by hand after the data set was built, so the statistics are
  // refreshed before mean(x) and std(x) are evaluated. With x = 1, 2, 3, 4, 10 the mean is 20 / 5
  // = 4 and the squared deviations add up to 9 + 4 + 1 + 0 + 36 = 50.
  data.update_stats();
  const math::Context context = context_of({"x", "y"});

  std::vector<Variable_options> options(3);
  options[0].normalized = true;
  options[0].normalized_offset = "mean(x)";
  options[0].normalized_scale = "std(x)";
  options[1].normalized_offset = "mean(y)";  // not normalised: keeps its numbers
  options[1].normalized_offset_effective = 5;
  options[1].normalized_scale_effective = 6;
  options[2].normalized = true;
  // This text names no variable of the context, so the offset becomes NaN. The scale beside it is
  // still evaluated: a plain y reads its first row, 5.
  options[2].normalized_offset = "zzz";
  options[2].normalized_scale = "y";

  data.compute_normalization(options, context);
  EXPECT_DOUBLE_EQ(options[0].normalized_offset_effective, 4.0);
  // The standard deviation over all five rows: sqrt(50 / 5).
  EXPECT_DOUBLE_EQ(options[0].normalized_scale_effective, std::sqrt(10.0));
  EXPECT_EQ(options[1].normalized_offset_effective, 5);
  EXPECT_EQ(options[1].normalized_scale_effective, 6);
  EXPECT_TRUE(std::isnan(options[2].normalized_offset_effective));
  EXPECT_EQ(options[2].normalized_scale_effective, 5.0);

  // Without a row both numbers become NaN, which the lookup reads as neutral.
  for (const math::Data_set& empty : {math::Data_set(), columns_data_set({{}})}) {
    std::vector<Variable_options> o(1);
    o[0].normalized = true;
    // Both texts are constants that read no column, yet without a row they give NaN as well.
    o[0].normalized_offset = "1";
    o[0].normalized_scale = "2";
    empty.compute_normalization(o, context);
    EXPECT_TRUE(std::isnan(o[0].normalized_offset_effective));
    EXPECT_TRUE(std::isnan(o[0].normalized_scale_effective));
    // The scale starts at 0, which is not the neutral value, so the 1.0 found below must have been
    // written by the lookup.
    double scale = 0, offset = 0;
    EXPECT_TRUE(evo::variable_normalization(var(0), o, context, scale, offset));
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
  }
}

TEST(Normalization, lookup_of_the_variable_a_node_reads) {
  math::Context context = context_of({"a", "b", "c"});
  // Three kinds of variable: a is not normalised, b is normalised with numbers that are not
  // finite, and c has offset 3 and scale 4.
  std::vector<Variable_options> options = {Variable_options(), normalized(inf, nan), normalized(3, 4)};
  double scale = 0, offset = 0;
  // Four nodes get the answer false: a variable that is not normalised, an index past the options,
  // a negative index, and a sum, which is no read itself although both its operands read c.
  EXPECT_FALSE(evo::variable_normalization(var(0), options, context, scale, offset));
  EXPECT_FALSE(evo::variable_normalization(var(3), options, context, scale, offset));
  EXPECT_FALSE(evo::variable_normalization(var(-1), options, context, scale, offset));
  EXPECT_FALSE(evo::variable_normalization(add(var(2), var(2)), options, context, scale, offset));
  // The answer says that the variable is normalised, not that its numbers are usable. The infinite
  // offset is read as 0 and the NaN scale as 1.
  EXPECT_TRUE(evo::variable_normalization(var(1), options, context, scale, offset));
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(offset, 0.0);
  // A history form's variable is |misc_index| modulo the raw variable count (3 here).
  EXPECT_TRUE(evo::variable_normalization(var_history(math::op::SMM_VARIABLE, -5, 2), options, context, scale, offset));
  EXPECT_EQ(scale, 4.0);
  EXPECT_EQ(offset, 3.0);
  // With three raw variables, 6 modulo 3 is 0, the variable that is not normalised; -5 above gave
  // 5 modulo 3 = 2.
  EXPECT_FALSE(evo::variable_normalization(var_history(math::op::SMM_VARIABLE, -6, 2), options, context, scale, offset));
  // A stated count replaces the derived one: -6 now reads variable 2.
  context.num_raw_variables = 4;
  EXPECT_TRUE(evo::variable_normalization(var_history(math::op::SMM_VARIABLE, -6, 2), options, context, scale, offset));
  EXPECT_EQ(scale, 4.0);
}

TEST_F(Denormalizing, a_read_becomes_offset_and_scaled) {
  s.variable_options[0] = normalized(2, 4);
  // x + 1 becomes (x - 2) / 4 + 1: the read is replaced where it stands and the constant beside it
  // is left alone.
  Expression e = add(var(0), c(1));
  EXPECT_TRUE(s.denormalize_expression(e));
  EXPECT_EQ(e, add(div(sub(var(0), c(2)), c(4)), c(1)));

  s.variable_options[0] = normalized(0, 1);
  Expression neutral = add(var(0), c(1));
  // The answer is true because a normalised variable was read, although offset 0 and scale 1 add
  // no node to the expression.
  EXPECT_TRUE(s.denormalize_expression(neutral));
  EXPECT_EQ(neutral, add(var(0), c(1)));

  // Each half is left out on its own: offset 0 drops the subtraction and the division by 4 stays.
  s.variable_options[0] = normalized(0, 4);
  Expression scaled_only = var(0);
  EXPECT_TRUE(s.denormalize_expression(scaled_only));
  EXPECT_EQ(scaled_only, div(var(0), c(4)));

  Expression other = var(1);
  EXPECT_FALSE(s.denormalize_expression(other));
  EXPECT_EQ(other, var(1));
}

TEST_F(Denormalizing, an_unparsable_offset_leaves_the_scale) {
  // x holds 1 and 3, so its mean is 2, both deviations are 1 and std(x) is 1.
  math::Data_set data = columns_data_set({{1, 3}, {0, 0}});
  s.variable_options[0].normalized = true;
  s.variable_options[0].normalized_offset = "zzz";
  s.variable_options[0].normalized_scale = "std(x)";
  // The data must be in place before the update, which evaluates the texts over it.
  s.data_holder = std::make_shared<const math::Data_set>(data);
  s.update_normalization();
  EXPECT_TRUE(std::isnan(s.variable_options[0].normalized_offset_effective));
  EXPECT_EQ(s.variable_options[0].normalized_scale_effective, 1.0);
  // A scale of 1 is neutral and would add no division, so it is raised to 2 to make the scale
  // visible. The NaN offset counts as 0 and adds no subtraction.
  s.variable_options[0].normalized_scale_effective = 2.0;
  Expression e = var(0);
  EXPECT_TRUE(s.denormalize_expression(e));
  EXPECT_EQ(e, div(var(0), c(2.0)));
}

TEST_F(Denormalizing, history_reads_are_rewritten_but_not_delays_of_expressions) {
  s.variable_options[0] = normalized(2, 4);
  // The first operand is a history form that reads x by itself, so it is wrapped as a whole. The
  // second delays an expression: the x inside is rewritten and the delay stays outside.
  Expression e = add(var_history(math::op::DELAYED_VARIABLE, 0, 3), history(math::op::DELAY, var(0), 2));
  EXPECT_TRUE(s.denormalize_expression(e));
  const Expression read = div(sub(var(0), c(2)), c(4));
  EXPECT_EQ(e, add(div(sub(var_history(math::op::DELAYED_VARIABLE, 0, 3), c(2)), c(4)),
                   history(math::op::DELAY, read, 2)));
}

TEST_F(Denormalizing, relation_on_a_normalised_target) {
  s.variable_options[1] = normalized(10, 2);
  s.variable_options[0] = normalized(3, 5);
  // With y' = (y - 10) / 2 as the fitted target, y' = f(...) solved for y is f(...) * 2 + 10. The
  // left side therefore stays a plain y, while the x inside the call is rewritten as a read.
  s.search_relation = eq(var(1), call(0, {var(0)}));
  EXPECT_TRUE(s.denormalize_search_relation());
  EXPECT_EQ(s.search_relation, eq(var(1), add(mul(call(0, {div(sub(var(0), c(3)), c(5))}), c(2)), c(10))));

  // Only the input normalised: the whole relation is walked.
  s.variable_options[1] = Variable_options();
  // The relation is rewritten in place, so each part of this test installs a new one first.
  s.search_relation = eq(var(1), call(0, {var(0)}));
  EXPECT_TRUE(s.denormalize_search_relation());
  EXPECT_EQ(s.search_relation, eq(var(1), call(0, {div(sub(var(0), c(3)), c(5))})));

  // A neutral target still counts and leaves the right side's shape.
  s.variable_options[0] = Variable_options();
  s.variable_options[1] = normalized(0, 1);
  s.search_relation = eq(var(1), call(0, {var(0)}));
  EXPECT_TRUE(s.denormalize_search_relation());
  EXPECT_EQ(s.search_relation, eq(var(1), call(0, {var(0)})));

  s.variable_options[1] = Variable_options();
  EXPECT_FALSE(s.denormalize_search_relation());
}

TEST_F(Denormalizing, a_delayed_target_is_walked_whole) {
  // A delayed y on the left cannot be solved for as a plain y can. Both sides are then rewritten
  // read by read, and nothing is multiplied or added on the right.
  s.variable_options[1] = normalized(10, 2);
  s.search_relation = eq(var_history(math::op::DELAYED_VARIABLE, 1, 1), call(0, {var(1)}));
  EXPECT_TRUE(s.denormalize_search_relation());
  const auto read = [](Expression e) { return div(sub(std::move(e), c(10)), c(2)); };
  EXPECT_EQ(s.search_relation, eq(read(var_history(math::op::DELAYED_VARIABLE, 1, 1)), call(0, {read(var(1))})));
}

}  // namespace normalization_test

namespace normalization_test {

TEST(Normalization, solution_texts_that_read_a_normalised_variable) {
  evo::Desktop_settings s;
  s.set_variables({"x", "y", "z"});
  // The qualified name calls the Base_settings function itself, whatever Desktop_settings may
  // declare under the same name.
  s.Base_settings::set_search_relation(math::Expression::from_string("y = f(x, z)", s.context), true);
  s.variable_options[1].normalized = true;  // x
  struct Case {
    const char* text;
    bool reads;
  };
  // Only x is normalised, so reading z or a constant does not count. A text that does not parse
  // and the empty text answer false too.
  const Case cases[] = {
      {"f = x", true}, {"f = 2*x + z", true}, {"f = z", false}, {"f = 2", false}, {"f = x +", false}, {"", false},
  };
  for (const Case& c : cases) {
    // Each text gets a new solution, so nothing parsed for one case is left for the next.
    evo::Solution solution;
    EXPECT_EQ(s.uses_normalized_variable(c.text, solution), c.reads) << c.text;
  }
  // A normalised target is read by every solution.
  s.variable_options[2].normalized = true;
  evo::Solution solution;
  // The same text answered false above, when only x was normalised.
  EXPECT_TRUE(s.uses_normalized_variable("f = 2", solution));
}

}  // namespace normalization_test
