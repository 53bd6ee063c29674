// Write-back of a view's prepared values into its data set, with the split masks following
// their rows.

#include "view_test_support.hpp"

#include "math/expr/context.hpp"

#include <gtest/gtest.h>

namespace view_materialize_test {

using namespace plx_test;
using math::Data_set_view;
using Masks = math::Data_set::Split_mask_series;

// Method 0 drops a row as soon as its value of variable v is missing. The records of the other
// variables keep their defaults.
std::vector<evo::Variable_options> drop_missing_of(std::size_t n, std::size_t v) { return missing_options(n, v, 0); }

// The three names and the single allowed raw variable are the same for every n, so their lengths
// can differ from the data set's column count. With two columns, materialize cuts the names to {a,
// b} and extends the allowed list from {0} to {0, 0}.
math::Context context_with_inputs(std::int32_t n) {
  math::Context c;
  c.num_inputs = n;
  c.variable_names = {"a", "b", "c"};
  c.allowed_raw_vars = {0};
  return c;
}

TEST(View_materialize, writes_the_kept_rows_with_their_weights_and_masks) {
  // The NaN of variable 1 removes row 1 from both columns and from the weights, which leaves
  // stored rows 0, 2 and 3.
  math::Data_set ds = data_set({series({1, 2, 3, 4}, {{1, 2, 3, 4}, {1, NaN, 3, 4}})});
  // Four inputs against two columns: an option list of size 4 at the end can only come from the
  // context, since the data set has 2 columns and the caller also passes 2 records.
  math::Context context = context_with_inputs(4);
  Data_set_view view(ds);
  view.set_variable_options(drop_missing_of(2, 1), &context, true, true);
  // One bit per stored row. Taking bits 0, 2 and 3 turns the training mask 1,0,0,1 into 1,0,1 and
  // the validation mask 0,1,1,0 into 0,1,0.
  std::vector<Masks> masks = {{{true, false, false, true}, {false, true, true, false}}};
  std::vector<evo::Variable_options> caller_options = options(2);

  view.materialize(ds, context, caller_options, &masks);

  ASSERT_EQ(ds.series.size(), 1u);
  EXPECT_EQ(values(ds.series[0].x[0]), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(values(ds.series[0].x[1]), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(values(ds.series[0].w), (std::vector<double>{1, 3, 4}));
  // Each bit still names the row it named before.
  EXPECT_EQ(masks[0].in_training, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(masks[0].in_validation, (std::vector<bool>{false, true, false}));

  // The view shows the written data with its previous weights and no options.
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 1, 2}}));
  // The row numbers above restart at 0 because the series now holds three rows. The weights must
  // stay paired with their values, so the 2 of the dropped row is gone.
  EXPECT_EQ(view.weights, (std::vector<std::vector<double>>{{1, 3, 4}}));
  EXPECT_EQ(view.variables, (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(view.variable_options.empty());
  EXPECT_EQ(view.context, nullptr);
  EXPECT_EQ(caller_options.size(), 4u);  // the context's input count
  EXPECT_EQ(ds.x_stats.size(), 2u);
  EXPECT_EQ(context.variable_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(context.allowed_raw_vars, (std::vector<std::int32_t>{0, 0}));
}

TEST(View_materialize, written_values_are_prepared_and_read_back_as_stored) {
  // The empty first argument gives the series no weights. The first row has no earlier value to
  // repeat, so it falls back to the iqm of 8 and 2, which is 2.
  math::Data_set ds = data_set({series({}, {{NaN, 8, NaN, NaN, 2}, {1, 2, 3, 4, 5}})});
  math::Context context = context_with_inputs(2);
  auto o = missing_options(2, 0, 6);
  o[0].normalized = true;
  // Filling gives {2, 8, 8, 8, 2}, and the scale then halves each value to {1, 4, 4, 4, 1}. The
  // offset keeps its default and shifts nothing.
  o[0].normalized_scale_effective = 2;
  Data_set_view view(ds);
  view.set_variable_options(o, &context, true, true);
  std::vector<evo::Variable_options> caller_options;
  view.materialize(ds, context, caller_options, nullptr);
  EXPECT_EQ(values(ds.series[0].x[0]), (std::vector<double>{1, 4, 4, 4, 1}));
  EXPECT_EQ(values(ds.series[0].w), (std::vector<double>(5, 1.0)));  // a weight column of 1s

  // Once prepared, no option of a view changes what is read.
  ds.prepared = true;
  // This NaN goes in after the write-back, so it shows whether a read of prepared data still
  // repairs missing values.
  ds.series[0].x[1][0] = NaN;
  // The same options are set again on purpose: applied a second time, the scale would turn the
  // stored 4 into 2.
  view.set_variable_options(o, &context, true, true);
  expect_values(read_series(view, 0, 0), {1, 4, 4, 4, 1});
  EXPECT_TRUE(std::isnan(read(view, 0, 0, 1)));
}

TEST(View_materialize, series_without_kept_rows_disappear_and_the_shown_ones_come_first) {
  // Both rows of series 0 lack variable 0, so the whole series goes. Series 1 loses its middle
  // row, and series 2 has no weights of its own.
  math::Data_set ds = data_set({series({5, 6}, {{NaN, NaN}, {1, 2}}), series({7, 8, 9}, {{10, NaN, 30}, {3, 4, 5}}),
                                series({}, {{40}, {6}})});
  math::Context context = context_with_inputs(2);
  Data_set_view view(ds);
  view.set_variable_options(drop_missing_of(2, 0), &context, true, true);
  ASSERT_EQ(view.series, (std::vector<std::int32_t>{1, 2}));
  // The masks are indexed by data set series, not by view series, so entry 0 belongs to the series
  // that is about to vanish.
  std::vector<Masks> masks = {{{true, true}, {false, false}}, {{true, false, false}, {false, true, true}},
                              {{false}, {true}}};
  std::vector<evo::Variable_options> caller_options;
  view.materialize(ds, context, caller_options, &masks);

  ASSERT_EQ(ds.series.size(), 2u);
  EXPECT_EQ(values(ds.series[0].x[0]), (std::vector<double>{10, 30}));
  EXPECT_EQ(values(ds.series[0].x[1]), (std::vector<double>{3, 5}));
  EXPECT_EQ(values(ds.series[0].w), (std::vector<double>{7, 9}));
  EXPECT_EQ(values(ds.series[1].x[0]), (std::vector<double>{40}));
  // A series stored without weights gets a weight of 1 for its row, even though the other series
  // carries its own.
  EXPECT_EQ(values(ds.series[1].w), (std::vector<double>{1}));
  // Entry 0 now holds the second series' masks, cut to its kept rows 0 and 2.
  EXPECT_EQ(masks[0].in_training, (std::vector<bool>{true, false}));
  EXPECT_EQ(masks[0].in_validation, (std::vector<bool>{false, true}));
  EXPECT_EQ(masks[1].in_validation, (std::vector<bool>{true}));
  // Entry 2 is left over and belongs to no series now, so the valid entries are those below
  // ds.series.size().
  EXPECT_EQ(masks.size(), 3u);  // the list itself is not shortened
  // The view showed series 1 and 2 before the write. They moved to the front of the data set, so
  // its indices have to follow.
  EXPECT_EQ(view.series, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(view.weights, (std::vector<std::vector<double>>{{7, 9}, {1}}));
}

TEST(View_materialize, a_short_split_does_not_read_out_of_range) {
  for (bool one_entry : {true, false}) {
    SCOPED_TRACE(one_entry);
    math::Data_set ds = data_set({series({}, {{NaN, 1, 2}}), series({}, {{3, 4}})});
    math::Context context = context_with_inputs(1);
    Data_set_view view(ds);
    view.set_variable_options(drop_missing_of(1, 0), &context, true, true);
    // One entry for two series, or masks shorter than their series.
    std::vector<Masks> masks = one_entry ? std::vector<Masks>{{{true, true, true}, {false, false, false}}}
                                         : std::vector<Masks>{{{true}, {false, true}}, {{true}, {}}};
    std::vector<evo::Variable_options> caller_options;
    view.materialize(ds, context, caller_options, &masks);
    ASSERT_EQ(ds.series.size(), 2u);
    if (one_entry) {
      // The second series has no entry, and none is added for it.
      ASSERT_EQ(masks.size(), 1u);
      EXPECT_EQ(masks[0].in_training, (std::vector<bool>{true, true}));
    } else {
      // Kept rows 1 and 2 of series 0: the bits past the masks count as clear.
      EXPECT_EQ(masks[0].in_training, (std::vector<bool>{false, false}));
      EXPECT_EQ(masks[0].in_validation, (std::vector<bool>{true, false}));
      EXPECT_EQ(masks[1].in_training, (std::vector<bool>{true, false}));
      EXPECT_EQ(masks[1].in_validation, (std::vector<bool>{false, false}));
    }
  }
}

}  // namespace view_materialize_test
