/*
 * Checks how a column of cell texts is turned into numbers or into times. Each test builds a sheet
 * whose column 0 has two header rows, the description and the name, with data from row 2 on, and
 * runs one conversion on it. The numeric attempt comes first and wins a column that is half
 * numbers and half dates; the time attempt follows when it declines, and may be given the same
 * result object. Times are stored as a count of units from the earliest date-time, with the origin
 * and the unit in seconds kept beside the table.
 */
#include "utility/sheet/column_typing.hpp"

#include "utility/sheet/import_fixtures.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;
using plx_test::column;
using plx_test::column_texts;
using plx_test::sheet_of_columns;

// The data cells of the result's one column as doubles (NaN for empty cells too).
std::vector<double> data_values(const hv::Process_column_result& r) {
  std::vector<double> v;
  // at() throws when the result has no column, as after a declined conversion, so a misuse fails
  // the test instead of reading out of bounds.
  const auto& cells = r.table.csv.columns.at(0);
  // Rows 0 and 1 are headers, so index i of the returned vector is table row i + 2.
  for (std::size_t i = 2; i < cells.size(); ++i) v.push_back(hv::cell_to_double(cells[i]));
  return v;
}

// A column is numeric when twice its count of numbers reaches its count of non-empty cells. Three
// empty cells pass as 0 >= 0, and a date beside a word fails as 0 < 2.
TEST(TryNumericColumn, TakesAColumnWhenHalfItsCellsAreNumbers) {
  struct Case {
    std::vector<std::string> data;
    bool numeric;
  };
  const Case cases[] = {
      {{"1", "2", "3", "a", "b", "c"}, true},   // 2 x 3 >= 6
      {{"1", "2", "a", "b", "c"}, false},       // 2 x 2 < 5
      {{"", "", ""}, true},                     // nothing to count
      {{}, true},                               // no data rows
      {{"$5", "1,200", "(3)", "x", "", ""}, true},
      {{"1/2/2003", "7"}, true},                // the numeric step comes first
      {{"1/2/2003", "n/a"}, false},
  };
  for (const Case& c : cases) {
    const hv::Spreadsheet_data sheet = sheet_of_columns({column("v", c.data)});
    hv::Process_column_result r;
    EXPECT_EQ(hv::try_numeric_column(sheet, 0, r), c.numeric) << ::testing::PrintToString(c.data);
    // A declined column leaves the result without columns, so the result can go on to the next
    // attempt.
    EXPECT_EQ(r.table.csv.column_count(), c.numeric ? 1 : 0);
    EXPECT_FALSE(r.is_time);
  }
}

TEST(TryNumericColumn, CopiesTheHeaderRowsAndConvertsEveryDataCellToAReal) {
  // This column is spelled out with its headers: row 1, the name, is "12", which a conversion
  // reaching into the headers would turn into a real.
  hv::Spreadsheet_data sheet =
      sheet_of_columns({{"a long description", "12", "1", "", "1,200", "n/a", "$5", "7.25"}});
  hv::Process_column_result r;
  ASSERT_TRUE(hv::try_numeric_column(sheet, 0, r));
  const hv::CSV_data& out = r.table.csv;
  ASSERT_EQ(out.row_count(), 8);
  EXPECT_EQ(hv::cell_to_string(out.columns[0][0]), "a long description");
  EXPECT_EQ(out.columns[0][1].type, hv::CELL_INTEGER);  // the name as it was
  EXPECT_TRUE(hv::cell_is_empty(out.columns[0][3]));
  // Row 3 is left out because an empty cell stays empty, while the text in row 5 becomes a real
  // NaN.
  for (int row : {2, 4, 5, 6, 7}) EXPECT_EQ(out.columns[0][row].type, hv::CELL_REAL) << row;
  EXPECT_EQ(hv::cell_to_double(out.columns[0][2]), 1.0);
  EXPECT_EQ(hv::cell_to_double(out.columns[0][4]), 1200.0);
  EXPECT_TRUE(std::isnan(hv::cell_to_double(out.columns[0][5])));
  EXPECT_EQ(hv::cell_to_double(out.columns[0][6]), 5.0);
  EXPECT_EQ(hv::cell_to_double(out.columns[0][7]), 7.25);
  // The source is only read.
  EXPECT_EQ(column_texts(sheet.csv, 0),
            (std::vector<std::string>{"a long description", "12", "1", "", "1,200", "n/a", "$5", "7.25"}));
}

// A larger unit is taken only when the span exceeds it: 60 seconds still count in seconds, 61
// seconds in minutes. The year unit is 365 days, so 2000 to 2001, a leap year of 366 days, reaches
// it and 2001 to 2002 does not. A single date spans nothing and gets seconds.
TEST(FindTimeScale, PicksTheUnitWithStrictComparisons) {
  struct Case {
    std::vector<std::string> data;
    double unit;
  };
  const Case cases[] = {
      {{"1/1/2000 10:00:00", "1/1/2000 10:01:00"}, 1},   // exactly a minute
      {{"1/1/2000 10:00:00", "1/1/2000 10:01:01"}, 60},
      {{"1/1/2000 10:00", "1/1/2000 11:00"}, 60},        // exactly an hour
      {{"1/1/2000 10:00", "1/1/2000 11:01"}, 3600},
      {{"1/1/2000", "1/2/2000"}, 3600},                  // exactly a day
      {{"1/1/2000", "1/2/2000 0:00:01"}, 86400},
      {{"1/1/2001", "1/1/2002"}, 86400},                 // exactly 365 days
      {{"1/1/2000", "1/1/2001"}, 31536000},              // 366 days
      {{"1/2/2003"}, 1},
  };
  for (const Case& c : cases) {
    const hv::Spreadsheet_data sheet = sheet_of_columns({column("t", c.data)});
    const auto [origin, unit] = hv::find_time_scale(sheet, 0);
    EXPECT_EQ(unit, c.unit) << ::testing::PrintToString(c.data);
    EXPECT_FALSE(origin.is_not_a_date_time());
  }
  // One date among three texts is less than half, so there is no time scale.
  const hv::Spreadsheet_data words = sheet_of_columns({column("t", {"a", "b", "1/2/2003"})});
  const auto [origin, unit] = hv::find_time_scale(words, 0);
  // The origin tells that no scale was found; the unit is 0 then and must not be used as a
  // divisor.
  EXPECT_TRUE(origin.is_not_a_date_time());
  EXPECT_EQ(unit, 0);
}

TEST(TryTimeColumn, CountsUnitsFromTheEarliestDateTime) {
  // The earliest date is not the first cell, so the origin has to be searched for. The span of 21
  // days lies between one day and 365, which gives the unit of a day, and noon on January 8
  // becomes 7.5.
  const hv::Spreadsheet_data sheet =
      sheet_of_columns({column("t", {"1/22/2024", "1/1/2024", "", "n/a", "1/8/2024 12:00", "7"})});
  hv::Process_column_result r;
  ASSERT_TRUE(hv::try_time_column(sheet, 0, r));
  EXPECT_TRUE(r.is_time);
  EXPECT_EQ(r.time_origin, pt::ptime(gr::date(2024, 1, 1)));
  EXPECT_EQ(r.time_unit, 86400);
  const std::vector<double> v = data_values(r);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], 21.0);
  EXPECT_EQ(v[1], 0.0);
  // Data index 2 is table row 4. It is checked on the cell itself because data_values gives NaN
  // for an empty cell and for a word alike.
  EXPECT_TRUE(hv::cell_is_empty(r.table.csv.columns[0][4]));
  EXPECT_TRUE(std::isnan(v[3]));
  EXPECT_EQ(v[4], 7.5);
  EXPECT_TRUE(std::isnan(v[5]));  // a number in a time column
  EXPECT_EQ(hv::cell_to_string(r.table.csv.columns[0][1]), "t");
}

TEST(TryTimeColumn, TakesADateBesideOneWord) {
  const hv::Spreadsheet_data sheet = sheet_of_columns({column("t", {"1/2/2003", "n/a"})});
  hv::Process_column_result r;
  ASSERT_FALSE(hv::try_numeric_column(sheet, 0, r));
  ASSERT_TRUE(hv::try_time_column(sheet, 0, r));
  EXPECT_EQ(r.time_unit, 1);
  const std::vector<double> v = data_values(r);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_TRUE(std::isnan(v[1]));
}

TEST(TryTimeColumn, SpansBeyondThirtyTwoBitSecondsKeepTheirValues) {
  // 1900 to 2000 is 3155673600 seconds, more than a 32-bit count holds.
  const hv::Spreadsheet_data sheet = sheet_of_columns({column("t", {"1/1/1900", "1/1/2000", "1/1/1950"})});
  hv::Process_column_result r;
  ASSERT_TRUE(hv::try_time_column(sheet, 0, r));
  EXPECT_EQ(r.time_origin, pt::ptime(gr::date(1900, 1, 1)));
  // 36524 days divided by 365 give about 100.066, not 100, because the fixed year leaves out the
  // 24 leap days.
  EXPECT_EQ(r.time_unit, 31536000);
  const std::vector<double> v = data_values(r);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_DOUBLE_EQ(v[1], 100.06575342465753);
  // The exact comparison asks for a single division of whole seconds by the unit, without further
  // rounding.
  EXPECT_EQ(v[1], 3155673600.0 / 31536000.0);
  EXPECT_EQ(v[2], 1577836800.0 / 31536000.0);
}

}  // namespace
