/*
 * Checks Context as a value and as a lookup table: equality and hashing, the setters that reach
 * into nested contexts, the raw-variable arithmetic, row counts and the text dump. sample() and
 * dump_sample() return a fresh context on each call, and a test alters its own copy, so no state
 * passes between cases. Nested contexts live by value in function_context, which is why the setter
 * tests size that vector before they call a setter. The hash tests compare with stored numbers, so
 * a change in field order or in how a value is mixed shows up there.
 */
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

using math::Context;
namespace op = math::op;

TEST(Context, default_has_unit_complexities_and_nothing_else) {
  const Context c;
  // The vector is indexed by operator id, so 83 entries serve ids 0 to 82.
  EXPECT_EQ(c.op_complexities, std::vector<double>(83, 1.0));
  EXPECT_TRUE(c.variable_names.empty() && c.ops.empty() && c.function_context.empty() &&
              c.allowed_raw_vars.empty());
  EXPECT_EQ(c.num_functions, 0);
  EXPECT_EQ(c.num_inputs, 0);
  EXPECT_EQ(c.max_history_offset, 0);
  EXPECT_EQ(c.num_raw_variables, 0);
  EXPECT_EQ(c.num_continuous_variable_weight(), 0.0);
  EXPECT_EQ(c.num_boolean_variable_weight(), 0.0);
  EXPECT_EQ(c.nest_depth_weight(), 0.0);
  // An empty ops list means no restriction, so a default context accepts an operator it never
  // listed.
  EXPECT_TRUE(c.allows_op(op::FUNCTION));
}

// Gives each list the elements that the difference table below indexes, such as ops[1],
// allowed_raw_vars[1] and function_context[0], and gives the integers values other than those the
// table assigns. A shorter list here would make a case write out of bounds, and a
// max_history_offset of 0 would turn its case into no change at all.
Context sample() {
  Context c;
  c.variable_names = {"x", "y"};
  c.ops = {op::ADD, op::SIN};
  c.function_context.resize(1);
  c.function_context[0].variable_names = {"a"};
  c.num_functions = 1;
  c.num_inputs = 2;
  c.allowed_raw_vars = {0, 3};
  c.max_history_offset = 4;
  c.num_raw_variables = 5;
  return c;
}

// Each case changes one thing; `ignorable` when equal_ignoring_ops must still hold.
struct Difference {
  const char* what;
  std::function<void(Context&)> change;
  bool ignorable;
};

// Equality sees each change in the table, while equal_ignoring_ops lets through the operator list,
// the complexities and the three weights; the "nested ops" case shows that it does so inside
// function_context too. Names, counts, limits and raw variables still have to match.
TEST(Context, every_field_takes_part_in_equality_and_hash) {
  const Difference cases[] = {
      {"name", [](Context& c) { c.variable_names[1] = "z"; }, false},
      {"name count", [](Context& c) { c.variable_names.push_back("z"); }, false},
      {"ops", [](Context& c) { c.ops[1] = op::COS; }, true},
      {"complexity", [](Context& c) { c.op_complexities[7] = 2.0; }, true},
      {"nested", [](Context& c) { c.function_context[0].num_inputs = 1; }, false},
      {"nested ops", [](Context& c) { c.function_context[0].ops = {op::ADD}; }, true},
      {"num_functions", [](Context& c) { c.num_functions = 2; }, false},
      {"num_inputs", [](Context& c) { c.num_inputs = 3; }, false},
      {"raw vars", [](Context& c) { c.allowed_raw_vars[1] = 2; }, false},
      {"max_history_offset", [](Context& c) { c.max_history_offset = 0; }, false},
      {"num_raw_variables", [](Context& c) { c.num_raw_variables = 0; }, false},
      {"continuous weight", [](Context& c) { c.set_num_continuous_variable_weight(0.5); }, true},
      {"boolean weight", [](Context& c) { c.set_num_boolean_variable_weight(0.5); }, true},
      {"nest depth weight", [](Context& c) { c.set_nest_depth_weight(0.5); }, true},
  };
  const Context base = sample();
  // Two separately built samples must agree first, so that a later mismatch can come only from the
  // change under test.
  EXPECT_EQ(base, sample());
  EXPECT_EQ(base.hash_value(), sample().hash_value());
  for (const auto& d : cases) {
    SCOPED_TRACE(d.what);
    Context other = sample();
    d.change(other);
    EXPECT_FALSE(base == other);
    // Unequal objects may share a hash in general; this asks for more, namely that these
    // particular changes do not collide.
    EXPECT_NE(base.hash_value(), other.hash_value());
    EXPECT_EQ(base.equal_ignoring_ops(other), d.ignorable);
  }
}

// NaN differs from itself, so a single NaN complexity makes == false even between identically
// built contexts. equal_ignoring_ops does not look at complexities and stays true, and the hash
// uses one fixed value for NaN, so both hashes agree.
TEST(Context, nan_complexity_is_never_equal_but_hashes_alike) {
  Context a = sample(), b = sample();
  a.op_complexities[3] = b.op_complexities[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.equal_ignoring_ops(b));
  EXPECT_EQ(a.hash_value(), b.hash_value());
}

// The hash keys the parser cache; these values follow the combination order field by field
// (names by signed characters, doubles with the fixed values for zeros, NaN and infinities).
TEST(Context, hash_follows_the_combination_order) {
  EXPECT_EQ(Context().hash_value(), 5421319031676740500u);

  Context c;
  // The second name is one UTF-8 character of two bytes, both negative as signed characters;
  // mixing them as unsigned would give another number.
  c.variable_names = {"x", "\xC3\xA9"};
  c.ops = {op::ADD, op::SIN};
  c.op_complexities[3] = 2.5;
  c.op_complexities[4] = std::numeric_limits<double>::quiet_NaN();
  // -0.0 compares equal to 0.0, so the two need the same hash; hashing the raw bits would separate
  // contexts that == calls equal.
  c.op_complexities[5] = -0.0;
  c.op_complexities[6] = -std::numeric_limits<double>::infinity();
  Context nested;
  nested.variable_names = {"u"};
  nested.num_inputs = 1;
  nested.allowed_raw_vars = {0};
  c.function_context = {nested};
  c.num_functions = 1;
  c.num_inputs = 2;
  c.allowed_raw_vars = {4, -1};
  c.max_history_offset = 3;
  c.num_raw_variables = -5;
  c.set_num_continuous_variable_weight(0.5);
  c.set_num_boolean_variable_weight(std::numeric_limits<double>::infinity());
  c.set_nest_depth_weight(-2.0);
  EXPECT_EQ(c.hash_value(), 7425654449440076592u);
}

// One child is a leaf and the other has a child of its own, so the check covers siblings as well
// as depth. A setter that stopped after one level would leave the last context in the loop at 0.
TEST(Context, weight_setters_reach_every_nested_level) {
  Context c;
  c.function_context.resize(2);
  c.function_context[1].function_context.resize(1);
  c.set_num_continuous_variable_weight(0.25);
  c.set_num_boolean_variable_weight(0.5);
  c.set_nest_depth_weight(2.0);
  for (const Context* n : {&c, &c.function_context[0], &c.function_context[1],
                           &c.function_context[1].function_context[0]}) {
    EXPECT_EQ(n->num_continuous_variable_weight(), 0.25);
    EXPECT_EQ(n->num_boolean_variable_weight(), 0.5);
    EXPECT_EQ(n->nest_depth_weight(), 2.0);
  }
}

// The first argument goes to the context itself, the second to its direct children, and the level
// below gets 0, while the third, the raw-variable count, is stored alike at all three levels.
TEST(Context, history_limits_go_to_the_nested_offset_then_zero) {
  Context c;
  c.function_context.resize(1);
  c.function_context[0].function_context.resize(1);
  c.set_history_limits(5, 2, 9);
  const Context& n1 = c.function_context[0];
  const Context& n2 = n1.function_context[0];
  EXPECT_EQ(c.max_history_offset, 5);
  EXPECT_EQ(n1.max_history_offset, 2);
  EXPECT_EQ(n2.max_history_offset, 0);
  EXPECT_EQ(c.num_raw_variables, 9);
  EXPECT_EQ(n1.num_raw_variables, 9);
  EXPECT_EQ(n2.num_raw_variables, 9);

  // Unlike set_history_limits, this setter changes its own level only, so the child keeps its 2.
  c.set_max_history_offset(7);
  EXPECT_EQ(c.max_history_offset, 7);
  EXPECT_EQ(n1.max_history_offset, 2);
}

// The count is the largest entry plus one, not the list length: {4, 1, 4} gives 5 and {-3} gives
// -2. For INT32_MAX the plus one would overflow, so the count stays at INT32_MAX. The position is
// that of the first match, 0 for the repeated 4, or -1 when the value is absent.
TEST(Context, raw_variable_count_and_position) {
  Context c;
  EXPECT_EQ(c.raw_variable_count(), 0);
  EXPECT_EQ(c.raw_variable_position(0), -1);
  c.allowed_raw_vars = {4, 1, 4};
  EXPECT_EQ(c.raw_variable_count(), 5);
  EXPECT_EQ(c.raw_variable_position(4), 0);
  EXPECT_EQ(c.raw_variable_position(1), 1);
  EXPECT_EQ(c.raw_variable_position(2), -1);
  c.allowed_raw_vars = {-3};
  EXPECT_EQ(c.raw_variable_count(), -2);
  c.allowed_raw_vars = {std::numeric_limits<std::int32_t>::max()};
  EXPECT_EQ(c.raw_variable_count(), std::numeric_limits<std::int32_t>::max());
}

TEST(Context, node_variable_index_wraps_history_variables) {
  struct Case {
    std::vector<std::int32_t> raw_vars;
    // 0 means not set; the modulus then comes from the largest entry of raw_vars plus one, which
    // is 3 for {0, 2}.
    std::int32_t num_raw_variables;
    std::int32_t misc_index;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{0, 2}, 0, 7, 1},                          // 7 mod 3
      {{0, 2}, 0, -7, 1},                         // |misc| first
      {{0, 2}, 4, 7, 3},                          // the field wins when set
      {{}, 0, -7, -7},                            // no count: misc as it is
      {{-1}, 0, 5, 5},                            // largest -1: no count
      {{0, 2}, 0, std::numeric_limits<std::int32_t>::min(), 2},  // 2^31 mod 3, no overflow
      {{}, 7, std::numeric_limits<std::int32_t>::min(), 2},      // 2^31 mod 7
  };
  for (const auto& k : cases) {
    Context c;
    c.allowed_raw_vars = k.raw_vars;
    c.num_raw_variables = k.num_raw_variables;
    math::Op node(op::SMA_VARIABLE);
    node.misc_index = k.misc_index;
    // A history variable is looked up through misc_index; reading x_index by mistake would show as
    // 99.
    node.x_index = 99;
    EXPECT_EQ(c.node_variable_index(node), k.expected) << k.misc_index;
  }
  // An Input Variable takes the other path: x_index comes back unwrapped and misc_index plays no
  // part.
  Context c;
  math::Op x(op::INPUT_VARIABLE);
  x.x_index = 6;
  x.misc_index = 1;
  EXPECT_EQ(c.node_variable_index(x), 6);
}

// variable_kind goes from a position through allowed_raw_vars to the column in x_stats and gives 1
// for a boolean column. The cases that give 2 have no statistics to read: raw index -1, column 7
// when only column 0 exists, position 3 past the list, and a view without a data set.
TEST(Context, variable_kind_reads_the_column_statistics_of_the_raw_variable) {
  math::Data_set ds;
  ds.x_stats.resize(1);
  ds.x_stats[0].datatype = math::Data_stats::boolean_type;
  math::Data_set_view view;
  view.data_set = &ds;
  Context c;
  c.allowed_raw_vars = {-1, 0, 7};
  EXPECT_EQ(c.variable_kind(0, view), 2);
  EXPECT_EQ(c.variable_kind(1, view), 1);
  EXPECT_EQ(c.variable_kind(2, view), 2);
  EXPECT_EQ(c.variable_kind(3, view), 2);
  EXPECT_EQ(c.variable_kind(1, math::Data_set_view()), 2);
}

// Each series contributes its rows minus the offset, but not less than zero: with offset 3, 10 and
// 2 rows give 7 + 0, not 7 - 1. A negative offset counts as 0, so -1 gives 12 rather than 14.
TEST(Context, num_usable_rows_skips_the_history_rows_of_each_series) {
  math::Data_set_view view;
  view.series = {0, 1};
  view.rows = {std::vector<std::int32_t>(10), std::vector<std::int32_t>(2)};
  Context c;
  c.max_history_offset = 3;
  EXPECT_EQ(c.num_usable_rows(view), 7);
  c.max_history_offset = -1;
  EXPECT_EQ(c.num_usable_rows(view), 12);
  view.series.push_back(2);  // a series without a row list counts no rows
  c.max_history_offset = 0;
  EXPECT_EQ(c.num_usable_rows(view), 12);
  view.rows.resize(1);
  EXPECT_EQ(c.num_usable_rows(view), 10);
  EXPECT_EQ(c.num_usable_rows(math::Data_set_view()), 0);
}

TEST(Context, allows_op_is_true_for_an_empty_list_or_a_listed_id) {
  Context c;
  c.ops = {op::ADD};
  EXPECT_TRUE(c.allows_op(op::ADD));
  EXPECT_FALSE(c.allows_op(op::SUBTRACT));
}

Context dump_sample() {
  Context c;
  c.variable_names = {"x"};
  c.ops = {op::ADD};
  c.allowed_raw_vars = {0};
  c.num_inputs = 1;
  return c;
}

// Nested dumps are indented by two spaces except for their weight lines. A dump ends without a
// newline, so the next nested context starts on the same line as the last weight of the previous
// one.
TEST(Context, dump_text_lists_the_fields_and_indents_nested_contexts) {
  const std::string plain =
      "num_functions_      = 0\nnum_inputs_         = 1\nmax_history_offset_ = 0\n"
      "num_raw_variables_  = 0\nvariable_names_.size() = 1\nvariable_names_[0]: x\n"
      "ops_.size() = 1\nops_[0]: Addition (1 complexity)\nallowed_raw_vars_.size() = 1\n"
      "allowed_raw_vars_[0]: 0\n\nnum_continuous_variables_weight = 0\n"
      "num_boolean_variables_weight = 0\nnest_depth_weight = 0";
  EXPECT_EQ(dump_sample().dump_text(), plain);

  Context outer = dump_sample();
  outer.op_complexities[3] = 2.5;
  outer.ops.push_back(op::OP_ID(90));
  // This runs before the nested contexts are attached, so it reaches the outer one only and theirs
  // stay 0.
  outer.set_nest_depth_weight(0.5);
  Context nested;
  nested.ops = {op::SIN};
  outer.function_context = {nested, nested};
  const std::string nested_text =
      "  num_functions_      = 0\n  num_inputs_         = 0\n  max_history_offset_ = 0\n"
      "  num_raw_variables_  = 0\n  variable_names_.size() = 0\n  ops_.size() = 1\n"
      "  ops_[0]: Sine (1 complexity)\n  allowed_raw_vars_.size() = 0\n\n"
      "num_continuous_variables_weight = 0\nnum_boolean_variables_weight = 0\nnest_depth_weight = 0";
  const std::string expected =
      "num_functions_      = 0\nnum_inputs_         = 1\nmax_history_offset_ = 0\n"
      "num_raw_variables_  = 0\nvariable_names_.size() = 1\nvariable_names_[0]: x\n"
      "ops_.size() = 2\nops_[0]: Addition (2.5 complexity)\nops_[1]: ??? (-1 complexity)\n"
      "allowed_raw_vars_.size() = 1\nallowed_raw_vars_[0]: 0\n" +
      nested_text + nested_text +
      "\nnum_continuous_variables_weight = 0\nnum_boolean_variables_weight = 0\n"
      "nest_depth_weight = 0.5";
  // The nested weight lines come from the setter too.
  const std::string with_nested_weights = [&] {
    // The first replacement hits the seam between the two nested dumps, the second the seam
    // between the last nested dump and the outer weights. The outer weight already reads 0.5, so
    // neither search can match it.
    std::string s = expected;
    const std::string from = "nest_depth_weight = 0  num";
    s.replace(s.find(from), from.size(), "nest_depth_weight = 0.5  num");
    const std::string last = "nest_depth_weight = 0\nnum_continuous";
    s.replace(s.find(last), last.size(), "nest_depth_weight = 0.5\nnum_continuous");
    return s;
  }();
  EXPECT_EQ(outer.dump_text(), expected);
  outer.set_nest_depth_weight(0.5);
  EXPECT_EQ(outer.dump_text(), with_nested_weights);
}

}  // namespace
