#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/cell_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using plx_test::integer_cell;
using plx_test::pooled_cell;
using plx_test::real_cell;
using plx_test::text_cell;

TEST(Csv_cell, emptiness_and_value_by_cell_kind) {
  hv::CSV_data t;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string empty_pooled;
  hv::CSV_cell unknown;
  unknown.type = 7;
  unknown.payload[0] = '5';
  struct Case {
    const char* what;
    hv::CSV_cell cell;
    bool empty;
    double value;
  };
  const Case cases[] = {
      {"default cell", hv::CSV_cell{}, true, nan},
      {"real", real_cell(2.5), false, 2.5},
      {"real NaN", real_cell(nan), false, nan},
      {"integer", integer_cell(-9007199254740993), false, -9007199254740992.0},
      {"inline number", text_cell(t, "12"), false, 12},
      {"inline 7 bytes", text_cell(t, "-1.5e+3"), false, -1500},
      {"inline word", text_cell(t, "abc"), false, nan},
      {"inline blanks", text_cell(t, "  "), false, nan},
      {"number with trailing text", text_cell(t, "12abc"), false, nan},
      {"leading plus", text_cell(t, "+5"), false, 5},
      {"two signs", text_cell(t, "+-5"), false, nan},
      {"lone plus", text_cell(t, "+"), false, nan},
      {"below the range", text_cell(t, "1e-400"), false, 0.0},
      {"negative below the range", text_cell(t, "-1e-400"), false, -0.0},
      {"above the range", text_cell(t, "1e400"), false, std::numeric_limits<double>::infinity()},
      {"negative above the range", text_cell(t, "-2e999"), false, -std::numeric_limits<double>::infinity()},
      {"pooled number", text_cell(t, "123456.789"), false, 123456.789},
      {"pooled word", text_cell(t, "abcdefghij"), false, nan},
      {"pooled null", pooled_cell(nullptr), true, nan},
      {"pooled empty", pooled_cell(&empty_pooled), true, nan},
      {"unknown type", unknown, true, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hv::cell_is_empty(c.cell), c.empty);
    const double v = hv::cell_to_double(c.cell);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(Csv_cell, text_numbers_ignore_the_global_locale) {
  std::locale previous;
  try {
    previous = std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
  }
  hv::CSV_data t;
  const double point = hv::cell_to_double(text_cell(t, "1.5"));
  const double comma = hv::cell_to_double(text_cell(t, "1,5"));
  std::locale::global(previous);
  EXPECT_EQ(point, 1.5);
  EXPECT_TRUE(std::isnan(comma));
}

TEST(Csv_data, row_is_empty_only_when_every_column_is) {
  hv::CSV_data t;
  EXPECT_TRUE(t.is_row_empty(0));  // no columns
  EXPECT_EQ(t.row_count(), 0);
  t.columns.resize(2, hv::CSV_data::Column(3));
  t.columns[1][1] = integer_cell(0);
  t.columns[0][2] = text_cell(t, " ");
  EXPECT_EQ(t.row_count(), 3);
  EXPECT_EQ(t.column_count(), 2);
  EXPECT_TRUE(t.is_row_empty(0));
  EXPECT_FALSE(t.is_row_empty(1));
  EXPECT_FALSE(t.is_row_empty(2));  // a blank is not an empty text
}

}  // namespace
