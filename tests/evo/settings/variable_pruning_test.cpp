/*
 * Checks how unused input columns are removed from a data set, and the expression and weight
 * helpers that go with it. The data columns, the context's inputs, the options and the variable
 * numbers in the relation share one numbering, so removing a column has to shrink or renumber them
 * all together. Most tests change one part of a four-column setup, call prune, and look at which
 * names, options and columns remain. The later tests use the relation helpers and the row-weight
 * setter on their own.
 */
#include "evo/settings/variable_pruning.hpp"

#include "math/data/data_set.hpp"
#include "math/kernels/vec.hpp"
#include "settings_support.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace plx_test;
using evo::Variable_options;
namespace op = math::op;

// Columns a, b, c, d (inputs 0 to 3, each reading its own column) in two series.
struct Four_column_data {
  math::Data_set data;
  math::Context context = context_of({"a", "b", "c", "d"});
  // Parentheses make this four default records; they stay in step with the inputs by index.
  std::vector<Variable_options> options = std::vector<Variable_options>(4);
  // d = f0(b)
  Expression relation = eq(var(3), call(0, {var(1)}));

  Four_column_data() {
    data = columns_data_set({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    // The second series has a single row, so a removal that handled only the first series would
    // show. It joins after the data set was built, which is why the statistics are updated next.
    data.series.push_back(columns_data_set({{10}, {30}, {50}, {70}}).series[0]);
    data.update_stats();
    // The smooth flag stays off, so these amounts have no effect on pruning and only show which
    // record ended up where.
    options[2].smooth_amount = 0.25;  // marks c's record
    options[3].smooth_amount = 0.75;  // marks d's record
  }

  // Changes data, context, options and relation in place and returns whether a column was removed,
  // so a second call works on already pruned state.
  bool prune(const std::string& weight = "") {
    return evo::remove_unused_variables(data, context, options, weight, relation);
  }

  void expect_nothing_removed() {
    for (const auto& s : data.series) EXPECT_EQ(s.x.size(), 4u);
    EXPECT_EQ(context.num_inputs, 4);
    EXPECT_EQ(options.size(), 4u);
  }
};

// The setup is a separate struct so that tests can also create fresh copies inside a loop, which a
// gtest fixture can't offer.
struct Four_columns : ::testing::Test, Four_column_data {};

TEST_F(Four_columns, unused_columns_go_and_the_relation_is_renumbered) {
  const std::string hash = data.hash;
  EXPECT_TRUE(prune());
  for (const auto& s : data.series) {
    ASSERT_EQ(s.x.size(), 2u);
  }
  // Indexing is series, column, row. Old column 1 is now 0 and old column 3 is now 1, and the
  // relation follows: var(3) becomes var(1) and var(1) becomes var(0).
  EXPECT_EQ(data.series[0].x[0][1], 4);   // b
  EXPECT_EQ(data.series[1].x[1][0], 70);  // d
  EXPECT_EQ(data.x_stats.size(), 2u);
  EXPECT_NE(data.hash, hash);
  EXPECT_EQ(relation, eq(var(1), call(0, {var(0)})));
  EXPECT_EQ(context.num_inputs, 2);
  EXPECT_EQ(context.variable_names, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(context.allowed_raw_vars, (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(options.size(), 2u);
  // d's marker moved from index 3 to index 1, so the options were removed by column and not just
  // cut to length.
  EXPECT_EQ(options[1].smooth_amount, 0.75);
}

TEST_F(Four_columns, what_the_options_read_is_kept) {
  struct Case {
    const char* name;
    void (*prepare)(Four_column_data&);
    // Names in column order. The relation itself reads b and d, so these two appear in each row.
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // Filters count for every variable, used by the relation or not.
      {"filter on a", [](Four_column_data& f) {
         f.options[0].filter = true;
         f.options[0].filter_expression = "a > c";
       }, {"a", "b", "c", "d"}},
      // The filter is a's record, which a removed would take with it.
      {"filter on a not naming a", [](Four_column_data& f) {
         f.options[0].filter = true;
         f.options[0].filter_expression = "c > 0";
       }, {"a", "b", "c", "d"}},
      // Normalisation and smoothing texts count only for variables the relation reads.
      {"normalised b", [](Four_column_data& f) {
         f.options[1].normalized = true;
         f.options[1].normalized_offset = "mean(a)";
         f.options[1].normalized_scale = "<none>";
       }, {"a", "b", "d"}},
      {"normalised c", [](Four_column_data& f) {
         // c is not read by the relation, so its offset text is not followed: neither a nor c is
         // kept.
         f.options[2].normalized = true;
         f.options[2].normalized_offset = "mean(a)";
       }, {"b", "d"}},
      {"smoothed d", [](Four_column_data& f) {
         f.options[3].smooth = true;
         f.options[3].smooth_along = "c";
         // Both the axis and the weight of the smoothing count, which brings in c and a.
         f.options[3].smooth_weight = "a";
       }, {"a", "b", "c", "d"}},
      {"smoothed a", [](Four_column_data& f) {
         f.options[0].smooth = true;
         f.options[0].smooth_along = "c";
       }, {"b", "d"}},
      // Steps that leave rows out by a variable's own values keep it, read or not; a value
      // filled in leaves no row out.
      {"outliers of c removed", [](Four_column_data& f) { f.options[2].outliers = true; }, {"b", "c", "d"}},
      {"rows without a left out", [](Four_column_data& f) { f.options[0].missing = true; }, {"a", "b", "d"}},
      {"a's missing values set to the mean", [](Four_column_data& f) {
         f.options[0].missing = true;
         f.options[0].missing_method = 3;
       }, {"b", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pruning changes the setup, so each row needs a new one.
    Four_column_data f;
    c.prepare(f);
    // The call returns true only if something went, so the rows that keep all four names expect
    // false.
    EXPECT_EQ(f.prune(), c.kept.size() < 4);
    EXPECT_EQ(f.context.variable_names, c.kept);
    EXPECT_EQ(f.options.size(), c.kept.size());
    EXPECT_EQ(f.data.series[0].x.size(), c.kept.size());
  }
}

TEST_F(Four_columns, the_weight_expression_keeps_its_variables_only) {
  // a is kept for the weights; its own smoothing text is not consulted.
  options[0].smooth = true;
  options[0].smooth_along = "c";
  // a is the only addition. c goes although a's smoothing names it, and d moves from 3 to 2 while
  // b stays at 1.
  EXPECT_TRUE(prune("a * 2"));
  EXPECT_EQ(context.variable_names, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(relation, eq(var(2), call(0, {var(1)})));

  Four_column_data g;
  // A weight text that can't be parsed contributes no variables, and pruning goes on as if there
  // were none.
  EXPECT_TRUE(g.prune("not a formula ("));
  EXPECT_EQ(g.context.variable_names, (std::vector<std::string>{"b", "d"}));
}

TEST_F(Four_columns, nothing_to_remove) {
  relation = eq(var(3), call(0, {var(0), var(1), var(2)}));
  EXPECT_FALSE(prune());
  expect_nothing_removed();
  EXPECT_EQ(relation, eq(var(3), call(0, {var(0), var(1), var(2)})));

  // A data set without series returns false and leaves the context as it was.
  math::Data_set empty;
  EXPECT_FALSE(evo::remove_unused_variables(empty, context, options, "", relation));
  EXPECT_EQ(context.num_inputs, 4);
}

// A variable history form names its column in misc_index, which renumbering does not reach:
// with one in the relation no column is removed.
TEST_F(Four_columns, a_variable_history_form_keeps_every_column) {
  for (op::OP_ID id : {op::DELAYED_VARIABLE, op::SMA_VARIABLE, op::WMA_VARIABLE, op::MMA_VARIABLE, op::SMM_VARIABLE}) {
    SCOPED_TRACE(id);
    Four_column_data f;
    // The history form reads column 3, and b is read by nothing. Removing b would move d to column
    // 2 while misc_index still said 3, so b has to stay.
    f.relation = eq(var(0), call(0, {var_history(id, 3, 2), var(2)}));
    EXPECT_FALSE(f.prune());
    f.expect_nothing_removed();
    EXPECT_EQ(f.relation, eq(var(0), call(0, {var_history(id, 3, 2), var(2)})));
  }
}

TEST_F(Four_columns, a_column_no_input_reads_leaves_the_context_alone) {
  // Three inputs over the first three columns; column 3 belongs to no input.
  context = context_of({"a", "b", "c"});
  // Options go by input, so there are three of them against four data columns.
  options.resize(3);
  relation = eq(var(0), call(0, {var(1), var(2)}));
  // Returns true because the data lost its fourth column, although the inputs, options and
  // relation come out unchanged.
  EXPECT_TRUE(prune());
  EXPECT_EQ(data.series[1].x.size(), 3u);
  EXPECT_EQ(context.variable_names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(context.allowed_raw_vars, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(context.num_inputs, 3);
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[2].smooth_amount, 0.25);
  EXPECT_EQ(relation, eq(var(0), call(0, {var(1), var(2)})));
}

TEST(Relation_utilities, mark_used_variables_sets_bits_below_the_mask_size) {
  std::vector<bool> used(4, false);
  used[0] = true;
  // var(9) lies outside the four-entry mask and is skipped, the history form marks its column 1,
  // and the bit already set for 0 stays set.
  add(var(2), add(var(9), var_history(op::SMA_VARIABLE, 1, 3))).mark_used_variables(used);
  EXPECT_EQ(used, (std::vector<bool>{true, true, true, false}));
}

TEST(Relation_utilities, remap_variables_renumbers_input_variables_only) {
  Op odd(op::INPUT_VARIABLE);
  odd.x_index = 1;
  odd.misc_index = 7;
  odd.integer = 3;
  Expression e = add({Expression(odd), var(5), var(-1), var_history(op::DELAYED_VARIABLE, 0, 2)});
  // The map's index is the old number and its value the new one, so var(1) becomes var(0). 5 and
  // -1 are outside the two-entry map and stay. The history form keeps column 0, though the map
  // would send 0 to 4.
  e.remap_variables({4, 0});
  EXPECT_EQ(e, add({var(0), var(5), var(-1), var_history(op::DELAYED_VARIABLE, 0, 2)}));
  // Renumbering also resets the unrelated members 7 and 3 to 0; they are checked directly so the
  // result does not rest on what == compares.
  EXPECT_EQ(e.args[0].op.misc_index, 0);
  EXPECT_EQ(e.args[0].op.integer, 0);
  EXPECT_EQ(e.args[1].op.x_index, 5);
}

TEST(Relation_utilities, add_missing_functions_appends_zero_terms) {
  math::Context context = context_of({"x", "y"});
  context.num_functions = 3;
  context.function_context.resize(3);
  Expression relation = eq(var(1), call(1, {var(0)}));
  // f1 is already called, so only f0 and f2 are added, to the right side of the equation. The zero
  // factor leaves the value unchanged while each function now occurs in the relation.
  relation.add_missing_functions(context, 3);
  EXPECT_EQ(relation.to_string(context, "%.15g"), "y = f1(x) + 0*f0() + 0*f2()");
  EXPECT_EQ(relation, eq(var(1), add(add(call(1, {var(0)}), mul(n(0), call(0))), mul(n(0), call(2)))));

  Expression unchanged = eq(var(1), call(1, {var(0)}));
  unchanged.add_missing_functions(context, 0);
  EXPECT_EQ(unchanged, eq(var(1), call(1, {var(0)})));

  // Not an equation: the whole relation gets the terms.
  Expression plain = var(0);
  plain.add_missing_functions(context, 1);
  EXPECT_EQ(plain, add(var(0), mul(n(0), call(0))));
}

TEST(Series_weights, values_become_row_weights) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  math::Data_set data = columns_data_set({{1, 2, 3, 4, 5}});
  math::Vec<double> values;
  // Only a finite positive value is kept as a weight; the negative, NaN and infinite ones become
  // 0.
  values.data = {2.0, -1.0, 0.0, nan, inf};
  evo::set_series_weights(data, 0, values);
  ASSERT_EQ(data.series[0].w.size(), 5);
  const double expected[] = {2.0, 0.0, 0.0, 0.0, 0.0};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(data.series[0].w[r], expected[r]) << r;

  // With data left empty, count and value describe one number repeated for five rows, and each row
  // must get it.
  math::Vec<double> broadcast;
  broadcast.count = 5;
  broadcast.value = 0.5;
  evo::set_series_weights(data, 0, broadcast);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(data.series[0].w[r], 0.5);

  // Out of range, no columns, no rows: nothing happens.
  evo::set_series_weights(data, 1, broadcast);
  evo::set_series_weights(data, -1, broadcast);
  math::Data_set no_columns;
  no_columns.series.emplace_back();
  evo::set_series_weights(no_columns, 0, broadcast);
  EXPECT_EQ(no_columns.series[0].w.size(), 0);
  // One column without rows: the broadcast's count of 5 must not make the weights grow beyond the
  // series.
  math::Data_set no_rows = columns_data_set({{}});
  evo::set_series_weights(no_rows, 0, broadcast);
  EXPECT_EQ(no_rows.series[0].w.size(), 0);
}

}  // namespace
