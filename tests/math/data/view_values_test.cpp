// What a reader of a view sees: missing values by method and value mode, normalisation,
// interpolation, and reads outside the tables.

#include "view_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace view_values_test {

using namespace plx_test;
using math::Data_set_view;

// One series, one column: iqm 2, mean 5, median 8 (statistics of 8 and 2).
math::Data_set sparse_column() { return data_set({series({}, {{NaN, 8, NaN, NaN, 2}})}); }

// One row of the table below: the options to apply and what series 0, variable 0 of the sparse
// column must then read.
struct Method_case {
  std::string name;
  std::function<void(std::vector<evo::Variable_options>&)> set_up;  // null: no options at all
  std::vector<double> expected;
  std::int32_t mode = -1;  // a mode forced after the refresh, or -1
};

// The column is {NaN, 8, NaN, NaN, 2}, so each method has to handle a gap with no earlier value as
// well as a gap between two finite ones.
TEST(View_values, missing_value_methods_and_value_modes) {
  auto method = [](std::int32_t id) {
    return [id](std::vector<evo::Variable_options>& o) {
      o[0].missing = true;
      o[0].missing_method = id;
    };
  };
  // Adds normalisation to another set-up. With offset 2 and scale 2, an 8 reads as (8 - 2) / 2 = 3
  // and a 2 as 0. The inner function is copied into the lambda because the parameter is gone once
  // this call returns.
  auto normalised = [](std::function<void(std::vector<evo::Variable_options>&)> inner) {
    return [inner](std::vector<evo::Variable_options>& o) {
      if (inner) inner(o);
      o[0].normalized = true;
      o[0].normalized_offset_effective = 2;
      o[0].normalized_scale_effective = 2;
    };
  };
  // Does nothing but is not null, so a record with missing handling off is still set. That is a
  // different path from having no records, though both read a gap as the iqm.
  auto missing_off = [](std::vector<evo::Variable_options>&) {};
  // Interpolation runs from 8 at row 1 to 2 at row 4, a step of -2, which gives 6 and 4. Row 0 has
  // no finite value before it and takes the 8. Normalised cases fill first and scale afterwards:
  // {2, 8, 8, 8, 2} becomes {0, 3, 3, 3, 0}.
  const std::vector<Method_case> cases = {
      {"previous row", method(6), {2, 8, 8, 8, 2}},
      {"previous row normalised", normalised(method(6)), {0, 3, 3, 3, 0}},
      {"interpolate", method(1), {8, 8, 6, 4, 2}},
      {"mean", method(3), {5, 8, 5, 5, 2}},
      {"median", method(4), {8, 8, 8, 8, 2}},
      {"zero", method(5), {0, 8, 0, 0, 2}},
      {"none", method(2), {NaN, 8, NaN, NaN, 2}},
      {"keep missing", method(8), {NaN, 8, NaN, NaN, 2}},
      {"unknown id", method(7), {NaN, 8, NaN, NaN, 2}},
      {"no options", nullptr, {2, 8, 2, 2, 2}},
      {"missing off", missing_off, {2, 8, 2, 2, 2}},
      {"missing off normalised", normalised(missing_off), {0, 3, 0, 0, 0}},
      {"plain mode: iqm, no normalisation", normalised(method(3)), {2, 8, 2, 2, 2}, Data_set_view::plain_mode},
      {"raw mode: as stored", normalised(method(3)), {NaN, 8, NaN, NaN, 2}, Data_set_view::raw_mode},
  };
  const math::Data_set ds = sparse_column();
  for (const Method_case& c : cases) {
    SCOPED_TRACE(c.name);
    Data_set_view view(ds);
    if (c.set_up) {
      auto o = options(1);
      c.set_up(o);
      view.set_variable_options(std::move(o), nullptr, true, true);
      EXPECT_EQ(view.value_mode, Data_set_view::prepared_mode);
    }
    // The mode is forced last because setting the options leaves the view in prepared mode, which
    // would overwrite an earlier choice.
    if (c.mode >= 0) view.value_mode = c.mode;
    expect_values(read_series(view, 0, 0), c.expected);
  }
}

TEST(View_values, interpolation_between_rows) {
  const math::Data_set ds = data_set({series({}, {{NaN, 10, 20, NaN, NaN, NaN, 60, NaN}, {NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}})});
  auto o = options(2);
  for (auto& each : o) {
    each.missing = true;
    each.missing_method = 1;
  }
  Data_set_view view(ds);
  view.set_variable_options(o, nullptr, true, true);
  // From 20 at row 2 to 60 at row 6 each row adds 10. The gaps at both ends have one finite
  // neighbour and repeat it.
  expect_values(read_series(view, 0, 0), {10, 10, 20, 30, 40, 50, 60, 60});
  expect_values(read_series(view, 0, 1), std::vector<double>(8, NaN));  // no finite neighbour

  o[0].normalized = true;
  o[0].normalized_offset_effective = 10;
  o[0].normalized_scale_effective = 2;
  // New options on the same view must replace what was filled under the old ones.
  view.set_variable_options(o, nullptr, true, true);
  // Normalising twice would give (10 - 10) / 2 = 0 here instead.
  EXPECT_DOUBLE_EQ(read(view, 0, 3, 0), 10.0);  // (30 - 10) / 2: normalised once
  EXPECT_DOUBLE_EQ(read(view, 0, 1, 0), 0.0);
}

TEST(View_values, neighbours_and_previous_rows_come_from_rows_the_view_does_not_show) {
  const math::Data_set ds = data_set({series({}, {{4, 8, NaN, NaN, 2}}), series({}, {{NaN, 1}})});
  for (std::int32_t method : {1, 6}) {
    SCOPED_TRACE(method);
    auto o = missing_options(1, 0, method);
    Data_set_view view(ds);
    // The options are set while the view still shows all its rows. The narrower row list comes
    // afterwards.
    view.set_variable_options(o, nullptr, true, true);
    // Rows 1 and 4 of series 0 (the finite neighbours) are not shown.
    view.set_rows({0, 1}, {{0, 2, 3}, {0}}, {{1, 1, 1}, {1}});
    // The gaps at rows 2 and 3 lie between 8 at row 1 and 2 at row 4, so interpolation gives 6 and
    // 4 and the previous row gives 8 twice. Had only the shown rows counted, the 4 of row 0 would
    // be the sole source.
    const std::vector<double> expected =
        method == 1 ? std::vector<double>{4, 6, 4} : std::vector<double>{4, 8, 8};
    expect_values(read_series(view, 0, 0), expected);
    // Series 1 starts missing: the previous row is the column's iqm (statistics of 4, 8, 2, 1).
    EXPECT_DOUBLE_EQ(read(view, 1, 0, 0), method == 1 ? 1.0 : ds.x_stats[0].iqm);
  }
}

TEST(View_values, a_prepared_data_set_reads_the_stored_values) {
  math::Data_set ds = sparse_column();
  auto o = missing_options(1, 0, 6);
  o[0].normalized = true;
  o[0].normalized_offset_effective = 1;
  Data_set_view view(ds);
  view.set_variable_options(o, nullptr, true, true);
  // Makes sure filled values exist, so the read below shows that they are passed over and not
  // merely absent.
  ASSERT_FALSE(view.cached_values.empty());
  // The flag is raised after the options were set, without a refresh, so it has to take effect
  // when a value is read.
  ds.prepared = true;
  expect_values(read_series(view, 0, 0), {NaN, 8, NaN, NaN, 2});
}

TEST(View_values, normalisation_with_unusable_offset_or_scale) {
  const math::Data_set ds = data_set({series({}, {{3}})});
  struct Case {
    double offset, scale, expected;
  };
  // A NaN or infinite offset or scale is left out of the calculation: 3 / 2 = 1.5 without the
  // offset, 3 - 1 = 2 without the scale. A scale of 0 is finite and is used, so (3 - 1) / 0 gives
  // infinity.
  const Case cases[] = {
      {1, 2, 1},
      {NaN, 2, 1.5},
      {1, std::numeric_limits<double>::infinity(), 2},
      {NaN, NaN, 3},
      {1, 0, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto o = options(1);
    o[0].normalized = true;
    o[0].normalized_offset_effective = c.offset;
    o[0].normalized_scale_effective = c.scale;
    Data_set_view view(ds);
    view.set_variable_options(o, nullptr, true, true);
    EXPECT_EQ(read(view, 0, 0, 0), c.expected);
    // The direct call must agree with the value read through the view.
    EXPECT_EQ(view.normalized_value(0, 3.0), c.expected);
  }
  Data_set_view bare(ds);
  EXPECT_EQ(bare.normalized_value(0, 3.0), 3.0);  // no records: unchanged
  EXPECT_EQ(bare.normalized_value(5, 3.0), 3.0);
}

TEST(View_values, a_column_without_statistics_repairs_to_zero) {
  // Without statistics there is no computed iqm to fill the gap, and the default view reads 0
  // there rather than NaN.
  const math::Data_set ds = data_set({series({}, {{NaN, 1}})}, false);
  Data_set_view view(ds);
  expect_values(read_series(view, 0, 0), {0, 1});
}

TEST(View_values, reads_outside_the_tables_or_the_data_set_are_nan) {
  const math::Data_set ds = data_set({series({}, {{1, 2}, {3, 4}})});
  Data_set_view view(ds);
  EXPECT_EQ(read(view, 0, 1, 1), 4.0);
  // Series, row and variable are each tried one past the end and at -1, with the other two in
  // range.
  const std::vector<std::array<std::int32_t, 3>> outside = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0},
                                                             {0, 2, 0}, {0, 0, 2}, {0, 0, -1}};
  for (auto [k, j, v] : outside) {
    SCOPED_TRACE(testing::Message() << k << "," << j << "," << v);
    // The read helper starts from -12345, so a NaN also proves that the output was written.
    EXPECT_TRUE(std::isnan(read(view, k, j, v)));
  }
  // Row lists that point past the series or at a series the data set lacks.
  view.rows = {{0, 5}, {0}};
  // The tables are overwritten directly, with no refresh to correct them. Row 5 lies past a series
  // of two rows, and series 3 does not exist in a data set of one.
  view.series = {0, 3};
  EXPECT_TRUE(std::isnan(read(view, 0, 1, 0)));
  EXPECT_TRUE(std::isnan(read(view, 1, 0, 0)));
  // A default view has no data set at all, and filling a NaN must still return NaN.
  EXPECT_TRUE(std::isnan(Data_set_view().fill_missing(0, 0, 0, NaN)));
}

}  // namespace view_values_test
