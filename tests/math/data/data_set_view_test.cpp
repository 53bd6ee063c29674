// Views: construction and copies, the tables, the refresh and its sync check, row removal,
// appended variables, keep-missing mode and the cached-value table.

#include "view_test_support.hpp"

#include "math/expr/context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace data_set_view_test {

using namespace plx_test;
using math::Data_set_view;

// The length check is fatal, so the indexing below cannot run past the end of a shorter text. Only
// the dash positions of the usual 36-character layout are compared; the other characters go
// unchecked.
void expect_uuid_text(const std::string& text) {
  ASSERT_EQ(text.size(), 36u);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[i], '-');
}

TEST(Data_set_view, shows_every_series_row_and_column_of_its_data_set) {
  // Series 0 brings its own weights 0.5 and 2; series 1 brings none, so the view has to fill in a
  // 1 for each of its three rows.
  const math::Data_set ds = data_set({series({0.5, 2}, {{1, 2}, {3, 4}}), series({}, {{5, 6, 7}, {8, 9, 10}})});
  const Data_set_view view(ds);
  EXPECT_EQ(view.data_set, &ds);
  EXPECT_EQ(view.data_set_hash, ds.hash);
  expect_uuid_text(view.hash);
  // The view has a hash of its own and remembers the one of its data set in data_set_hash, so a
  // change on either side can be noticed separately.
  EXPECT_NE(view.hash, ds.hash);
  EXPECT_EQ(view.series, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 1}, {0, 1, 2}}));
  EXPECT_EQ(view.weights, (std::vector<std::vector<double>>{{0.5, 2}, {1, 1, 1}}));
  EXPECT_EQ(view.variables, (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(view.variable_options.empty());
  EXPECT_EQ(view.value_mode, Data_set_view::plain_mode);
  EXPECT_EQ(view.context, nullptr);
  // The arguments are series 1, row 2, column 1, which is the last value of {8, 9, 10}.
  EXPECT_EQ(read(view, 1, 2, 1), 10.0);

  // A second view of the same data set shows equal rows under another hash: equal hashes are not
  // to be expected from views that were built separately.
  const auto shared = math::make_data_set_view(ds);
  EXPECT_EQ(shared->rows, view.rows);
  EXPECT_NE(shared->hash, view.hash);
}

TEST(Data_set_view, a_data_set_without_series_gives_empty_tables_and_skips_the_sync_check) {
  const math::Data_set ds;
  Data_set_view view(ds);
  EXPECT_TRUE(view.series.empty() && view.rows.empty() && view.weights.empty() && view.variables.empty());
  // Three records against no columns would be a mismatch, but without a series there is nothing to
  // compare them with. The call must still switch the mode.
  EXPECT_NO_THROW(view.set_variable_options(options(3), nullptr, true, true));
  EXPECT_EQ(view.value_mode, Data_set_view::prepared_mode);
}

TEST(Data_set_view, refresh_renews_the_hashes_and_empties_the_cached_values) {
  // The single NaN is what gives the cached-value table exactly one entry once the options are
  // installed.
  math::Data_set ds = data_set({series({}, {{1, NaN}})});
  Data_set_view view(ds);
  auto o = missing_options(1, 0, 6);
  view.set_variable_options(o, nullptr, true, true);
  EXPECT_EQ(view.cached_values.size(), 1u);
  const std::string before = view.hash;
  // The data set gets its new hash before the rebuild, so that the check on data_set_hash shows
  // the view reading it again and not keeping the value from its construction.
  ds.new_hash();
  view.rebuild();  // drops the options: nothing fills the table again
  EXPECT_NE(view.hash, before);
  EXPECT_EQ(view.data_set_hash, ds.hash);
  EXPECT_TRUE(view.cached_values.empty());
  EXPECT_TRUE(view.variable_options.empty());
}

TEST(Data_set_view, options_that_do_not_match_the_columns_fail_the_sync_check) {
  const math::Data_set ds = data_set({series({}, {{1, 2}, {3, 4}})});
  Data_set_view view(ds);
  math::Context context;
  const std::string before = view.hash;
  try {
    // Three records meet two columns here. If the call returned normally, FAIL() would end the
    // test, so the checks after the catch block run only when the exception was thrown.
    view.set_variable_options(options(3), &context, true, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Variable out of sync with the dataset");
  }
  // The records and context stay installed; the hash is new; nothing else changed.
  EXPECT_EQ(view.variable_options.size(), 3u);
  EXPECT_EQ(view.context, &context);
  EXPECT_NE(view.hash, before);
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 1}}));
  // An empty list of records passes the check even with two columns, so installing one is a way
  // out after a failed call.
  EXPECT_NO_THROW(view.set_variable_options({}, nullptr, true, true));
}

TEST(Data_set_view, set_variable_options_keeps_normalisation_and_filter_only_when_asked) {
  const math::Data_set ds = data_set({series({}, {{1, 2}})});
  auto o = options(1);
  // Two of these flags have a keep argument in set_variable_options. The third, outliers, has none
  // and serves as the control: it must come through in all four combinations.
  o[0].normalized = true;
  o[0].filter = true;
  o[0].outliers = true;
  math::Context context;
  for (bool keep_normalization : {false, true}) {
    for (bool keep_filter : {false, true}) {
      // A new view for each combination keeps the flags installed by one call from showing up in
      // the next.
      Data_set_view view(ds);
      view.set_variable_options(o, &context, keep_normalization, keep_filter);
      EXPECT_EQ(view.variable_options[0].normalized, keep_normalization);
      EXPECT_EQ(view.variable_options[0].filter, keep_filter);
      EXPECT_TRUE(view.variable_options[0].outliers);
      EXPECT_EQ(view.context, &context);
    }
  }
}

TEST(Data_set_view, remove_rows_compacts_rows_and_weights_and_drops_emptied_series) {
  math::Data_series no_rows;
  no_rows.x.emplace_back();  // a first column without rows
  const math::Data_set ds = data_set({series({1, 2, 3}, {{1, 2, 3}}), no_rows, series({4, 5}, {{4, 5}}),
                                      series({6, 7}, {{6, 7}})});
  Data_set_view view(ds);
  // A series without rows stays until some row of the view is removed.
  ASSERT_EQ(view.series, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(view.rows[1].empty());

  // There is one list for each shown series. {1} takes the middle row of series 0 and {0, 1} takes
  // both rows of series 2, which then disappears. Series 1 had nothing to remove but goes as well,
  // because it is empty. Series 0 and 3 remain.
  view.remove_rows({{1}, {}, {0, 1}, {}});
  EXPECT_EQ(view.series, (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 2}, {0, 1}}));
  EXPECT_EQ(view.weights, (std::vector<std::vector<double>>{{1, 3}, {6, 7}}));
  // The first two arguments are positions in the view, not numbers in the data set. After the
  // removal, position 1 of the first series is data-set row 2 with the value 3, and series
  // position 1 is data-set series 3, which starts with 6.
  EXPECT_EQ(read(view, 0, 1, 0), 3.0);
  EXPECT_EQ(read(view, 1, 0, 0), 6.0);
}

TEST(Data_set_view, the_rebinding_copy_keeps_the_tables_and_finds_the_same_cached_values) {
  const math::Data_set ds = data_set({series({}, {{NaN, 1, NaN}})});
  math::Data_set other = ds;
  // Only row 1 differs, 1 here against 10 there. That tells a value read from the other data set
  // apart from a replacement carried over from the first view: a replacement worked out afresh
  // would be 10.
  other.series[0].x[0][1] = 10;
  other.new_hash();
  Data_set_view view(ds);
  auto o = missing_options(1, 0, 6);
  view.set_variable_options(o, nullptr, true, true);
  // Row 0 leaves the view, so position 0 is now data-set row 1 and position 1 is data-set row 2,
  // whose value is missing.
  view.remove_rows({{0}});

  const auto copy = math::make_shared_data_set_view(view, other);
  EXPECT_EQ(copy->data_set, &other);
  EXPECT_EQ(copy->data_set_hash, other.hash);
  // The copy keeps the hash of the view although its data set has another one, unlike a view built
  // from scratch.
  EXPECT_EQ(copy->hash, view.hash);
  EXPECT_EQ(copy->rows, view.rows);
  EXPECT_EQ(copy->value_mode, Data_set_view::prepared_mode);
  double cached = 0;
  // The key holds the data-set row, 2, while the read through the view below uses position 1 for
  // the same cell.
  ASSERT_TRUE(copy->find_cached_value(0, 2, 0, &cached));
  EXPECT_EQ(cached, 1.0);
  EXPECT_EQ(read(*copy, 0, 0, 0), 10.0);  // the stored value of the other data set
  EXPECT_EQ(read(*copy, 0, 1, 0), 1.0);   // the copied replacement
}

TEST(Data_set_view, cached_values_are_told_apart_by_all_three_key_fields) {
  Data_set_view view;
  double out = -1;
  EXPECT_FALSE(view.find_cached_value(0, 0, 0, &out));
  view.cached_values[{1, 0, 0}] = 1;
  view.cached_values[{0, 1, 0}] = 2;
  view.cached_values[{0, 0, 1}] = 3;
  // Negative numbers are allowed in a key and must be found as an entry of their own.
  view.cached_values[{-1, -1, -1}] = 4;
  view.cached_values[{0, 65536, 0}] = 5;  // variable bits start at 48, series at 32
  const std::vector<std::pair<Data_set_view::Value_key, double>> expected = {
      {{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, 0, 1}, 3}, {{-1, -1, -1}, 4}, {{0, 65536, 0}, 5}};
  // The lookups start only after all five entries are in, so two keys taken for the same one would
  // show up as an overwritten value.
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(view.find_cached_value(key.series, key.row, key.variable, &out));
    EXPECT_EQ(out, value);
  }
  EXPECT_FALSE(view.find_cached_value(0, 0, 0, &out));
  // The 5 is left over from the last successful lookup in the loop.
  EXPECT_EQ(out, 5.0);  // untouched when absent
}

TEST(Data_set_view, append_variable_adds_a_record_and_the_last_column) {
  math::Data_set ds = data_set({series({}, {{1, 2}, {3, 4}})});
  Data_set_view view(ds);
  // The column and its statistics record go into the data set first, and the view, which points to
  // that data set, picks up the last column afterwards. In the other order the new record would be
  // tied to column 1.
  ds.series[0].x.push_back(column({5, 6}));
  ds.x_stats.emplace_back();
  const std::string hash = view.hash;
  evo::Variable_options appended;
  appended.missing = true;
  view.append_variable(appended);
  // The view had no records before the call. Columns 0 and 1 get default ones, so that the
  // appended record lands at index 2 and matches its column.
  ASSERT_EQ(view.variable_options.size(), 3u);
  EXPECT_FALSE(view.variable_options[0].missing);
  EXPECT_TRUE(view.variable_options[2].missing);
  EXPECT_EQ(view.variables, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(view.hash, hash);  // no refresh
  EXPECT_EQ(read(view, 0, 1, 2), 6.0);
}

TEST(Data_set_view, append_variable_without_columns_throws_and_changes_nothing) {
  const math::Data_set empty;
  const math::Data_set columnless = data_set({math::Data_series()});
  // One data set has no series and the other a series without columns. In both there is no last
  // column that a new record could belong to.
  for (const math::Data_set* ds : {&empty, &columnless}) {
    Data_set_view view(*ds);
    EXPECT_THROW(view.append_variable(evo::Variable_options()), std::runtime_error);
    // Nothing may be stored before the throw, otherwise the view would be left with a record that
    // has no column.
    EXPECT_TRUE(view.variable_options.empty());
    EXPECT_TRUE(view.variables.empty());
  }
}

TEST(Data_set_view, keep_missing_values_reads_missing_values_as_missing) {
  const math::Data_set ds = data_set({series({}, {{NaN, 8, 2}, {1, NaN, 3}})});
  Data_set_view view(ds);
  const std::string hash = view.hash;
  view.keep_missing_values();
  // The view started without records, so the call has to create one for each of the two columns.
  ASSERT_EQ(view.variable_options.size(), 2u);
  for (const auto& o : view.variable_options) {
    EXPECT_TRUE(o.missing);
    EXPECT_EQ(o.missing_method, 8);
  }
  EXPECT_EQ(view.value_mode, Data_set_view::prepared_mode);
  EXPECT_EQ(view.hash, hash);  // no refresh
  // Without these records a missing value would read as the interquartile mean of its column, so
  // the NaNs show that the records are in effect.
  expect_values(read_series(view, 0, 0), {NaN, 8, 2});
  expect_values(read_series(view, 0, 1), {1, NaN, 3});
}

}  // namespace data_set_view_test
