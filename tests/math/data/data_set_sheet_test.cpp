/*
 * Checks how a spreadsheet table turns into a data set. The first two rows are headings; below
 * them, rows without any filled cell separate the series, and each cell becomes a number or NaN.
 * The tests fill single cells of table() as columns[column][row] and pass it to
 * assign_from_spreadsheet, whose second argument puts a column of row numbers in front. What the
 * data set held before is replaced.
 */
#include "math/data/data_set.hpp"

#include "utility/sheet/cell_builders.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace data_set_sheet_test {

using plx_test::integer_cell;
using plx_test::real_cell;
using plx_test::text_cell;

// A table of `columns` columns and `rows` rows of empty cells, with a description and a name.
hv::Spreadsheet_data table(int rows, int columns) {
  hv::Spreadsheet_data t;
  t.csv.columns.assign(static_cast<std::size_t>(columns), hv::CSV_data::Column(static_cast<std::size_t>(rows)));
  // The test for two rows keeps the heading cells inside the column; table(0, 0) has none to fill.
  for (int c = 0; c < columns && rows >= 2; ++c) {
    t.csv.columns[c][0] = text_cell(t.csv, "about");
    t.csv.columns[c][1] = text_cell(t.csv, "v" + std::to_string(c));
  }
  return t;
}

std::vector<double> values(const hv::aligned_vector<double>& v) { return {v.begin(), v.end()}; }

TEST(Assign_from_spreadsheet, empty_rows_cut_the_table_into_series_with_table_row_numbers) {
  hv::Spreadsheet_data t = table(7, 1);
  // Row 4 stays empty and cuts the table. Numbering starts with 1 at table row 2, so rows 2, 3, 5
  // and 6 become 1, 2, 4 and 5, and the empty row uses up the 3.
  t.csv.columns[0][2] = real_cell(1);
  t.csv.columns[0][3] = integer_cell(2);
  t.csv.columns[0][5] = text_cell(t.csv, "4");
  t.csv.columns[0][6] = real_cell(5);
  math::Data_set ds;
  ds.prepared = true;
  const std::string old_hash = ds.hash;
  ds.assign_from_spreadsheet(t, true);

  ASSERT_EQ(ds.series.size(), 2u);
  for (const math::Data_series& s : ds.series) {
    EXPECT_TRUE(s.w.empty());
    ASSERT_EQ(s.x.size(), 2u);
  }
  EXPECT_EQ(values(ds.series[0].x[0]), (std::vector<double>{1, 2}));
  EXPECT_EQ(values(ds.series[1].x[0]), (std::vector<double>{4, 5}));
  EXPECT_EQ(values(ds.series[0].x[1]), (std::vector<double>{1, 2}));
  EXPECT_EQ(values(ds.series[1].x[1]), (std::vector<double>{4, 5}));
  ASSERT_EQ(ds.x_stats.size(), 2u);
  // Record 0 belongs to the row numbers, record 1 to the values: (1 + 2 + 4 + 5) / 4 = 3.
  EXPECT_EQ(ds.x_stats[1].mean, 3.0);
  EXPECT_NE(ds.hash, old_hash);
  EXPECT_TRUE(ds.prepared);  // the flag is not the builder's business

  math::Data_set plain;
  plain.assign_from_spreadsheet(t, false);
  ASSERT_EQ(plain.series.size(), 2u);
  ASSERT_EQ(plain.series[0].x.size(), 1u);
  EXPECT_EQ(values(plain.series[1].x[0]), (std::vector<double>{4, 5}));
}

TEST(Assign_from_spreadsheet, leading_empty_rows_shift_the_row_numbers) {
  hv::Spreadsheet_data t = table(5, 2);
  // Row 2 is empty, so the data starts at row 3 with number 2. The row numbers are x[0], which
  // moves table column 0 to x[1] and table column 1 to x[2].
  t.csv.columns[1][3] = real_cell(10);
  t.csv.columns[0][4] = real_cell(20);
  math::Data_set ds;
  ds.assign_from_spreadsheet(t, true);
  ASSERT_EQ(ds.series.size(), 1u);
  EXPECT_EQ(values(ds.series[0].x[0]), (std::vector<double>{2, 3}));
  EXPECT_TRUE(std::isnan(ds.series[0].x[1][0]));  // an empty cell in a non-empty row
  EXPECT_EQ(ds.series[0].x[1][1], 20.0);
  EXPECT_EQ(ds.series[0].x[2][0], 10.0);
}

TEST(Assign_from_spreadsheet, cells_become_numbers_or_nan) {
  hv::Spreadsheet_data t = table(6, 1);
  t.csv.columns[0][2] = text_cell(t.csv, "12");
  t.csv.columns[0][3] = text_cell(t.csv, "abc");
  t.csv.columns[0][4] = text_cell(t.csv, "   ");  // blanks make a data row
  t.csv.columns[0][5] = text_cell(t.csv, "1234.56789");
  math::Data_set ds;
  ds.assign_from_spreadsheet(t, true);
  ASSERT_EQ(ds.series.size(), 1u);
  const hv::aligned_vector<double>& c = ds.series[0].x[1];
  ASSERT_EQ(c.size(), 4);
  EXPECT_EQ(c[0], 12.0);
  EXPECT_TRUE(std::isnan(c[1]));
  EXPECT_TRUE(std::isnan(c[2]));
  EXPECT_EQ(c[3], 1234.56789);
  // The NaNs are "abc" and the blanks. Unlike an empty cell, a cell of blanks does not split the
  // series.
  EXPECT_EQ(ds.x_stats[1].nans, 2.0);
}

TEST(Assign_from_spreadsheet, a_table_without_data_rows_gives_no_series_but_a_new_hash) {
  // Just the headings, no cells at all, and three data rows that are all empty.
  for (const hv::Spreadsheet_data& t : {table(2, 3), table(0, 0), table(5, 1)}) {
    math::Data_set ds;
    // Leftovers that the conversion has to remove even though it has nothing to put in their
    // place.
    ds.series.resize(2);
    ds.x_stats.resize(3);
    const std::string old_hash = ds.hash;
    ds.assign_from_spreadsheet(t, true);
    EXPECT_TRUE(ds.series.empty());
    EXPECT_TRUE(ds.x_stats.empty());
    EXPECT_NE(ds.hash, old_hash);
  }
}

}  // namespace data_set_sheet_test
