// The training and validation split, the history limits and the effective data sets.

#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "settings_support.hpp"

#include "math/expr/expression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace data_views_test {

using plx_test::columns_data_set;

// One series per list of row counts; columns "<row>", x = row index, y = 2 x.
math::Data_set series_data_set(const std::vector<int>& lengths) {
  math::Data_set d;
  for (int n : lengths) {
    math::Data_series s(n, 3);
    for (int r = 0; r < n; ++r) {
      s.x[0][r] = r + 1;
      // x counts rows from 0 while "<row>" counts from 1, so a selection such as x > 3 on six rows
      // picks row indexes 4 and 5.
      s.x[1][r] = r;
      s.x[2][r] = 2.0 * r;
    }
    d.series.push_back(std::move(s));
  }
  d.update_stats();
  return d;
}

// A Desktop_settings over `data` with the variables "<row>", x, y and the relation text.
void install(evo::Desktop_settings& s, const math::Data_set& data, const char* relation) {
  // The order matters: the relation text is parsed against the names in s.context, and the final
  // true rebuilds the effective data and the views from data_original. Variables and data must
  // therefore be in place first. "<row>" takes index 0, which makes x variable 1 and y variable 2.
  s.set_variables({"x", "y"});
  *s.data_original = data;
  s.set_search_relation(math::Expression::from_string(relation, s.context), true);
}

// Turns a mask into ascending row indexes, so that a failed comparison prints the rows themselves.
std::vector<int> mask_rows(const std::vector<bool>& mask) {
  std::vector<int> rows;
  for (std::size_t r = 0; r < mask.size(); ++r) {
    if (mask[r]) rows.push_back(static_cast<int>(r));
  }
  return rows;
}

TEST(Data_split, sizes_by_row_count_and_data_mode) {
  evo::Desktop_settings s;
  struct Case {
    int mode;
    int n;
    int train;
    int valid;
    bool shuffle;
  };
  // The training counts of mode 0 fit n / (1 + n / 10000), rounded up: 1000 / 1.1 = 909.09 gives
  // 910, and 10000 / 2 gives 5000. From 50 to 9000 rows validation is nine tenths of that, rounded
  // up, so the parts overlap: 910 + 819 exceeds 1000. At 10000 the two halves just fill the data.
  // Mode 1 trains on two thirds, rounded up (100 gives 67), and validates on all rows.
  const Case cases[] = {
      {0, 0, 0, 0, true},          {0, 49, 49, 49, true},       {0, 50, 50, 45, true},
      {0, 100, 100, 90, true},     {0, 150, 148, 134, true},    {0, 1000, 910, 819, true},
      {0, 9000, 4737, 4264, true}, {0, 10000, 5000, 5000, true}, {0, 100000, 9091, 47369, true},
      {0, 1000000, 9901, 82569, true}, {1, 49, 33, 49, false},   {1, 100, 67, 100, false},
      {1, 1000, 667, 1000, false},
  };
  for (const Case& c : cases) {
    s.set_data_mode(c.mode);
    const evo::Split_sizes sizes = s.compute_split_sizes(c.n);
    EXPECT_EQ(sizes.train_rows, c.train) << c.mode << " " << c.n;
    EXPECT_EQ(sizes.validation_rows, c.valid) << c.mode << " " << c.n;
    EXPECT_EQ(sizes.shuffle, c.shuffle) << c.mode << " " << c.n;
  }

  // Custom fractions are used as given; the split mode decides the shuffle.
  s.set_data_mode(2);
  s.set_data_custom_train_fraction(0.25);
  s.set_data_custom_validation_fraction(0.8);
  s.set_data_custom_split_mode(1);
  evo::Split_sizes sizes = s.compute_split_sizes(10);
  // 0.25 of 10 rows is 2.5, which rounds up to 3. With 8 validation rows the sizes add up to 11,
  // so custom parts may overlap.
  EXPECT_EQ(sizes.train_rows, 3);
  EXPECT_EQ(sizes.validation_rows, 8);
  EXPECT_FALSE(sizes.shuffle);
  // A fraction far out of range saturates instead of overflowing.
  s.set_data_custom_train_fraction(1e300);
  sizes = s.compute_split_sizes(10);
  // The size stops at the largest 32-bit integer and is not capped at the 10 rows asked about.
  EXPECT_EQ(sizes.train_rows, std::numeric_limits<std::int32_t>::max());
}

TEST(Data_split, masks_from_the_rule_and_from_selection_expressions) {
  evo::Desktop_settings s;
  s.set_variables({"x", "y"});
  const math::Data_set d = series_data_set({6});

  // Custom halves, shuffled: the permutation of the default generator state over 6 positions
  // is 0 3 5 4 2 1 (swap i with random_int(i, 5)), so rows 0, 4, 5 hold positions below 3.
  s.set_data_mode(2);
  s.set_data_custom_train_fraction(0.5);
  s.set_data_custom_validation_fraction(0.5);
  std::vector<math::Data_set::Split_mask_series> m = s.compute_split_masks(d);
  ASSERT_EQ(m.size(), 1u);
  // Row r is in training when its entry in the permutation is below the training size. The entries
  // of rows 0, 4 and 5 are 0, 2 and 1, all below 3.
  EXPECT_EQ(mask_rows(m[0].in_training), (std::vector<int>{0, 4, 5}));
  // Validation takes positions from the end: rows 1, 2 and 3 hold positions 3, 5 and 4, the last
  // three of six.
  EXPECT_EQ(mask_rows(m[0].in_validation), (std::vector<int>{1, 2, 3}));
  // A second call must start from the same generator state, or each rebuild of the views would
  // move rows between the parts.
  EXPECT_EQ(s.compute_split_masks(d)[0].in_training, m[0].in_training);  // reproducible

  // Without the shuffle: the first half trains, the last half validates.
  s.set_data_custom_split_mode(1);
  m = s.compute_split_masks(d);
  EXPECT_EQ(mask_rows(m[0].in_training), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(mask_rows(m[0].in_validation), (std::vector<int>{3, 4, 5}));

  // A validation selection alone: training is its complement.
  s.set_validation_selection_expression("x > 3");
  m = s.compute_split_masks(d);
  // The selection replaces the custom fraction of 0.5, which is still set: two rows validate here,
  // not three.
  EXPECT_EQ(mask_rows(m[0].in_validation), (std::vector<int>{4, 5}));
  EXPECT_EQ(mask_rows(m[0].in_training), (std::vector<int>{0, 1, 2, 3}));

  // A selection that does not parse selects no row.
  s.set_validation_selection_expression("x >");
  m = s.compute_split_masks(d);
  EXPECT_TRUE(mask_rows(m[0].in_validation).empty());
  // The complement of an empty selection is the whole series, so a broken expression leaves all
  // six rows in training and raises no exception.
  EXPECT_EQ(mask_rows(m[0].in_training).size(), 6u);
}

TEST(Data_split, history_limits) {
  struct Case {
    const char* relation;
    int mode;
    bool with_history;
    int min_rows;
    int offset;
  };
  // In mode 0 the limit is a fifth of the shortest series less one: 100 rows give 19, and 37 give
  // 7 - 1 = 6. Mode 2 rounds its fraction up, so 37 rows give 8 - 1 = 7. A deeper relation raises
  // the limit to its own depth (25), but never past the last row index: 10 rows stop at 9. Three
  // rows still get an offset of 1, while one row or none gets 0.
  const Case cases[] = {
      {"y = f(x)", 0, true, 100, 19},   {"y = f(delay(x, 25))", 0, true, 100, 25},
      {"y = f(x)", 0, true, 3, 1},      {"y = f(x)", 0, true, 1, 0},
      {"y = f(x)", 0, true, 0, 0},      {"y = f(x)", 0, false, 100, 0},
      {"y = f(x)", 0, true, 37, 6},     {"y = f(x)", 2, true, 37, 7},
      {"y = f(delay(x, 25))", 0, true, 10, 9},
  };
  for (const Case& c : cases) {
    evo::Desktop_settings s;
    s.set_variables({"x", "y"});
    // The qualified call runs the Base_settings version itself, with no dispatch to a derived
    // class. No data are installed here; the limits come solely from the arguments passed to
    // compute_history_limits below.
    s.Base_settings::set_search_relation(math::Expression::from_string(c.relation, s.context), true);
    s.set_data_mode(c.mode);
    s.compute_history_limits(c.with_history, c.min_rows, 3);
    EXPECT_EQ(s.context.max_history_offset, c.offset) << c.relation << " " << c.mode << " " << c.min_rows;
    EXPECT_EQ(s.context.num_raw_variables, 3);
    const int depth = s.search_relation.history_depth();
    // Delays in the relation and delays inside f add up, so f gets what the relation's depth
    // leaves over: 19 - 0 = 19 and 25 - 25 = 0. With 10 rows, 9 - 25 is negative and is held at 0.
    EXPECT_EQ(s.context.function_context.at(0).max_history_offset, std::max(c.offset - depth, 0));
  }

  // max_delays_per_variable replaces the fifth.
  evo::Desktop_settings s;
  s.set_variables({"x", "y"});
  s.set_max_delays_per_variable(4);
  s.compute_history_limits(true, 100, 3);
  // Four delays cover the offsets 0 to 3, hence a largest offset of 3.
  EXPECT_EQ(s.context.max_history_offset, 3);

  // The overrides win, with history off too.
  evo::Desktop_settings o;
  o.set_variables({"x", "y"});
  o.Base_settings::set_search_relation(math::Expression::from_string("y = f(delay(x, 2))", o.context), true);
  o.set_override_max_history_offset(5);
  o.compute_history_limits(false, 100, 3);
  EXPECT_EQ(o.context.max_history_offset, 5);
  // The function limit is still derived from the overridden total: 5 less the relation's delay of
  // 2.
  EXPECT_EQ(o.context.function_context.at(0).max_history_offset, 3);
  o.set_override_function_max_history_offset(1);
  o.compute_history_limits(false, 100, 3);
  // A separate override for the function replaces the derived 3.
  EXPECT_EQ(o.context.function_context.at(0).max_history_offset, 1);
}

TEST(Data_split, history_limits_from_the_raw_data) {
  evo::Original_settings s;
  s.set_variables({"x", "y"});
  s.Base_settings::set_search_relation(math::Expression::from_string("y = f(x)", s.context), true);
  s.set_building_block(47, true, -1);  // a delay among the building blocks: history is used
  *s.data_original = series_data_set({100, 37});
  s.update_history_limits();
  // The 37 rows decide: 37 / 5 = 7, less one is 6. The series of 100 rows would have allowed 19,
  // more than the short one can supply.
  EXPECT_EQ(s.context.max_history_offset, 6);  // the shortest series
  EXPECT_EQ(s.context.num_raw_variables, 3);
  *s.data_original = math::Data_set();
  s.update_history_limits();
  EXPECT_EQ(s.context.max_history_offset, 0);
  // The raw variable count follows the columns of the data, not the declared names: it falls to 0
  // although x and y are still set.
  EXPECT_EQ(s.context.num_raw_variables, 0);
}

TEST(Data_views, extrapolation_weights_the_training_rows_down) {
  evo::Desktop_settings s;
  s.set_data_mode(1);
  install(s, series_data_set({100}), "y = f(x)");
  ASSERT_EQ(s.training_view->rows.size(), 1u);
  EXPECT_EQ(s.training_view->rows[0].size(), 67u);
  ASSERT_EQ(s.validation_view->rows.size(), 1u);
  ASSERT_EQ(s.validation_view->rows[0].size(), 100u);
  for (int r = 0; r < 100; ++r) {
    EXPECT_EQ(s.validation_view->rows[0][r], r);
    // The 67 training rows weigh 1/67 each and together count as much as a single unseen row. The
    // 33 rows after them keep weight 1, so the total weight is 34 and extrapolation dominates the
    // error.
    EXPECT_DOUBLE_EQ(s.validation_view->weights[0][r], r < 67 ? 1.0 / 67 : 1.0) << r;
  }
}

TEST(Data_views, history_keeps_every_row_with_weight_zero_outside_its_part) {
  evo::Desktop_settings s;
  s.set_data_mode(2);
  s.set_data_custom_split_mode(1);
  s.set_data_custom_train_fraction(0.5);
  s.set_data_custom_validation_fraction(0.5);
  install(s, series_data_set({10}), "y = f(delay(x, 1))");
  // A delayed value is read from an earlier row, which may belong to the other part: row 5
  // validates, but delay(x, 1) there needs row 4 of the training part. Both views therefore list
  // all ten rows and separate the parts by weight.
  ASSERT_EQ(s.training_view->rows.at(0).size(), 10u);
  ASSERT_EQ(s.validation_view->rows.at(0).size(), 10u);
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(s.training_view->weights[0][r], r < 5 ? 1.0 : 0.0);
    EXPECT_EQ(s.validation_view->weights[0][r], r < 5 ? 0.0 : 1.0);
  }
  // min_rows 10, custom history fraction 0.2: ceil(2) - 1 = 1, the relation's depth 1.
  EXPECT_EQ(s.context.max_history_offset, 1);

  // Without history each view holds its own rows only.
  s.set_search_relation(math::Expression::from_string("y = f(x)", s.context), true);
  EXPECT_EQ(s.training_view->rows.at(0), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.validation_view->rows.at(0), (std::vector<std::int32_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(s.context.max_history_offset, 0);
}

TEST(Effective_data, rebuilt_from_the_raw_data_with_the_options) {
  evo::Desktop_settings s;
  install(s, series_data_set({10, 5}), "y = f(x)");
  ASSERT_EQ(s.data_holder->series.size(), 2u);
  EXPECT_TRUE(s.data_holder->prepared);
  // The views refer to the held data set by address, so whoever replaces data_holder has to
  // rebuild the views with it, or they go on pointing at the former set.
  EXPECT_EQ(s.full_view->data_set, s.data_holder.get());
  EXPECT_EQ(s.training_view->data_set, s.data_holder.get());
  // One mask per series, in the order of the data.
  EXPECT_EQ(s.split_mask.size(), 2u);
  // 15 rows: all train and validate.
  EXPECT_EQ(s.training_view->rows.at(0).size() + s.training_view->rows.at(1).size(), 15u);

  // A normalised x is written normalised into the effective data, and kept in the raw data.
  s.variable_options[1].normalized = true;
  s.variable_options[1].normalized_offset = "2";
  s.variable_options[1].normalized_scale = "4";
  s.update_effective_datasets(true);
  // Row 6 has x = 6, and (6 - 2) / 4 = 1.
  EXPECT_DOUBLE_EQ(s.data_holder->series[0].x[1][6], 1.0);
  EXPECT_DOUBLE_EQ(s.data_original->series[0].x[1][6], 6.0);
  EXPECT_TRUE(s.variable_options[1].normalized);  // the settings keep their options
  // With false the options are not applied. The rebuild starts from the raw data, so x is 6 again
  // rather than a value derived from the normalised 1.
  s.update_effective_datasets(false);
  EXPECT_DOUBLE_EQ(s.data_holder->series[0].x[1][6], 6.0);
}

TEST(Effective_data, refused_before_anything_changes) {
  evo::Desktop_settings s;
  install(s, series_data_set({10}), "y = f(x)");
  const auto holder = s.data_holder;
  const auto masks = s.split_mask;
  math::Data_set wide = series_data_set({4});
  // A copy of the first column makes four columns against the three variables "<row>", x and y.
  for (math::Data_series& series : wide.series) series.x.push_back(series.x[0]);
  try {
    s.set_effective_datasets(wide, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error setting effective datasets. Dataset contained more columns than variables");
  }
  // Comparing pointers shows that the holder was not even replaced by an equal copy.
  EXPECT_EQ(s.data_holder, holder);
  EXPECT_EQ(s.split_mask.size(), masks.size());

  evo::Search_settings search(s);
  // std::bad_cast is what a failed dynamic_cast to a reference throws: the operation needs a type
  // that a Search_settings is not.
  EXPECT_THROW(search.set_effective_datasets(*s.data_original, true), std::bad_cast);
  // Constructing the search settings from s did not bring its rows along, and the refused call
  // added none.
  EXPECT_EQ(search.data_holder->series.size(), 0u);
}

TEST(Effective_data, desktop_operations_reach_the_same_code_through_both_interfaces) {
  evo::Desktop_settings s;
  install(s, series_data_set({10}), "y = f(x)");
  s.set_weight_expression("x");
  evo::Engine_settings& engine = s;
  engine.apply_weight_expression();  // acts on data_original
  ASSERT_EQ(s.data_original->series[0].w.size(), 10u);
  // The weight is x itself, so row 0 weighs 0 and row 3 weighs 3.
  EXPECT_EQ(s.data_original->series[0].w[0], 0.0);
  EXPECT_EQ(s.data_original->series[0].w[3], 3.0);

  evo::Original_settings& original = s;
  original.update_building_blocks(true);  // rebuilds the effective data, weights included
  ASSERT_EQ(s.data_holder->series[0].w.size(), 10u);
  EXPECT_EQ(s.data_holder->series[0].w[3], 3.0);
  // All ten rows train, as the data are below 50 rows, and the view carries the data weight 3
  // unchanged.
  EXPECT_EQ(s.training_view->weights.at(0).at(3), 3.0);

  original.set_search_relation(math::Expression::from_string("y = f(x, x)", s.context), true);
  // Both arguments count, although they name the same variable.
  EXPECT_EQ(s.context.function_context.at(0).num_inputs, 2);
}

TEST(Effective_data, private_copy_with_computed_variables) {
  evo::Desktop_settings s;
  install(s, series_data_set({10}), "y = f(x*x)");
  math::Expression relation = s.search_relation;
  // Holding the pointer keeps the earlier data alive, so they can be inspected after the settings
  // have moved on to a new set.
  const auto before = s.data_holder;
  const std::size_t columns = before->series[0].x.size();
  EXPECT_TRUE(s.prepare_data_copy(false, 0, relation));
  EXPECT_NE(s.data_holder, before);
  EXPECT_EQ(before->series[0].x.size(), columns);  // the previous data stay as they were
  ASSERT_EQ(s.data_holder->series[0].x.size(), columns + 1);
  // The computed column goes after the existing ones, which keep their indexes: x = 3 in row 3
  // gives 9.
  EXPECT_EQ(s.data_holder->series[0].x[columns][3], 9.0);
  EXPECT_EQ(s.full_view->data_set, s.data_holder.get());
  // The computed column counts as an input, so the context has to grow together with the data.
  EXPECT_EQ(s.context.num_inputs, static_cast<int>(columns) + 1);
}

}  // namespace data_views_test

namespace data_views_test {

// The x values (the row index in the user's data) of a view's rows, series by series; x is
// found by name, since a search's private copy renumbers its columns.
std::vector<double> row_numbers(const evo::Engine_settings& settings, const math::Data_set_view& view) {
  const auto& names = settings.context.variable_names;
  // If x is absent, the index equals names.size(), one past the last name.
  const auto x = static_cast<std::size_t>(std::find(names.begin(), names.end(), "x") - names.begin());
  std::vector<double> out;
  // A view numbers its series by position k, and view.series[k] gives the index of that series in
  // the data set; the two need not be equal. The rows are collected in view order, so comparing
  // two results checks order as well as membership.
  for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k)
    for (std::int32_t r : view.rows[k])
      out.push_back(settings.data_holder->series.at(static_cast<std::size_t>(view.series[k])).x.at(x)[r]);
  return out;
}

// The split is drawn once, on the user's data: the search's and the report's private copies
// show the same training and validation rows, never a split of the split.
TEST(Data_views, the_split_is_applied_once_in_every_data_mode) {
  // The row counts expose a second split: mode 1 applied again to its own 67 training rows would
  // leave 45, and halves of halves would leave 25. The zero fractions of modes 0 and 1 are not
  // passed on to the settings. In the last case 60 + 30 leaves ten rows in neither part.
  struct Case {
    int mode;
    double train, validation;
    bool shuffle;
    std::size_t train_rows, validation_rows;
  } cases[] = {
      {0, 0, 0, true, 100, 90},
      {1, 0, 0, false, 67, 100},
      {2, 0.5, 0.5, true, 50, 50},
      {2, 0.5, 0.25, true, 50, 25},
      {2, 0.6, 0.3, false, 60, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.train) + "/" + std::to_string(c.validation));
    evo::Desktop_settings user;
    user.set_data_mode(c.mode);
    if (c.mode == 2) {
      user.set_data_custom_train_fraction(c.train);
      user.set_data_custom_validation_fraction(c.validation);
      user.set_data_custom_split_mode(c.shuffle ? 0 : 1);
    }
    install(user, series_data_set({100}), "y = f(x)");
    user.update_effective_datasets(true);
    const std::vector<double> training = row_numbers(user, *user.training_view);
    const std::vector<double> validation = row_numbers(user, *user.validation_view);
    // The sizes are checked against the table first, since the comparisons below would also hold
    // if the user's views and the copies shared the same wrong split.
    EXPECT_EQ(training.size(), c.train_rows);
    EXPECT_EQ(validation.size(), c.validation_rows);

    const auto search = evo::make_search_settings(user, user.data_holder, true);
    // Values of x are compared instead of row or column indexes, because they identify the user's
    // rows whatever columns the copy has kept.
    EXPECT_EQ(row_numbers(*search, *search->training_view), training);
    EXPECT_EQ(row_numbers(*search, *search->validation_view), validation);
    const auto report = evo::make_report_settings(user, user.data_holder);
    EXPECT_EQ(row_numbers(*report, *report->training_view), training);
    EXPECT_EQ(row_numbers(*report, *report->validation_view), validation);
  }
}

}  // namespace data_views_test
