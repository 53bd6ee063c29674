#include "utility/sheet/text_import.hpp"

#include "utility/sheet/import_fixtures.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using plx_test::column_texts;
using plx_test::sheet_of_columns;
using Rows = std::vector<std::vector<std::string>>;

// The table's cells row by row.
Rows rows_of(const hv::Spreadsheet_data& sheet) {
  Rows rows(static_cast<std::size_t>(sheet.csv.row_count()));
  for (int c = 0; c < sheet.csv.column_count(); ++c) {
    const std::vector<std::string> texts = column_texts(sheet.csv, c);
    for (std::size_t r = 0; r < texts.size(); ++r) rows[r].push_back(texts[r]);
  }
  return rows;
}

Rows read_with_header(const std::string& text) {
  std::istringstream in(text);
  return rows_of(hv::read_table_text(in, false, true));
}

TEST(ReadTableText, FindsTheNamesAndTheDataRows) {
  struct Case {
    const char* text;
    Rows expected;
  };
  const Case cases[] = {
      // Title, units and names above the data: the names score 3 a column, the units 2.
      {"Title line\nm,s\nx,y\n1,2\n3,4\n", {{"m", "s"}, {"x", "y"}, {"1", "2"}, {"3", "4"}}},
      {"x,y\n1,2", {{"", ""}, {"x", "y"}, {"1", "2"}}},
      {"1,2\n3,4", {{"", ""}, {"", ""}, {"1", "2"}, {"3", "4"}}},
      // Equal scores (2 each): the row right above the data wins.
      {"a,\n,b\n1,2\n", {{"a", ""}, {"", "b"}, {"1", "2"}}},
      // Rows between the names and the data go; text after the data stays.
      {"x,y\n,\n1,2\nend,\n", {{"", ""}, {"x", "y"}, {"1", "2"}, {"end", ""}}},
      // No number: one non-empty line is nothing, two make names and one data row.
      {"hello world\n", {}},
      {"\n\n", {}},
      {"", {}},
      {"a,b\nc,d\n", {{"", ""}, {"a", "b"}, {"c", "d"}}},
      // Tabs are guessed when commas give one column.
      {"x\ty\n1\t2\n", {{"", ""}, {"x", "y"}, {"1", "2"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_with_header(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ReadTableText, WithoutTheHeaderSearchGivesTheTableAsRead) {
  std::istringstream in("Title line\nx,y\n1,2\n");
  EXPECT_EQ(rows_of(hv::read_table_text(in, true, false)),
            (Rows{{"Title line", ""}, {"x", "y"}, {"1", "2"}}));
  std::istringstream tabs("a\tb\n1\t2\n");
  EXPECT_EQ(rows_of(hv::read_table_text(tabs, true, false)), (Rows{{"a\tb"}, {"1\t2"}}));
}

TEST(HeaderRowScore, ScoresNamesAboveNumbers) {
  const hv::Spreadsheet_data sheet = sheet_of_columns({
      {"t", "m", "x", "", "1"},
      {"", "s", "x", "2", "2"},
      {"", "kg", "z z", "", "3"},
  });
  EXPECT_EQ(hv::header_row_score(sheet, 2), 3 + 2 + 2);  // x, a repeated x, "z z"
  EXPECT_EQ(hv::header_row_score(sheet, 1), 2 + 2 + 2);  // units above names
  EXPECT_EQ(hv::header_row_score(sheet, 0), 2 - 1 - 1);
  EXPECT_EQ(hv::header_row_score(sheet, 4), -3);
  EXPECT_EQ(hv::header_row_score(sheet, -1), 0);
  EXPECT_EQ(hv::header_row_score(sheet, 5), 0);
  EXPECT_EQ(hv::header_row_score(hv::Spreadsheet_data(), 0), 0);
  EXPECT_TRUE(hv::row_has_number(sheet, 3));
  EXPECT_FALSE(hv::row_has_number(sheet, 2));
}

TEST(ParseSpreadsheetText, ImportsWhatTheHeaderSearchKeeps) {
  std::istringstream in("exported by a logger\nx,flow rate\n1,2\n3,4\n");
  hv::Spreadsheet_parse_result record;
  const hv::Spreadsheet_data out = hv::parse_spreadsheet_text(record, in);
  EXPECT_EQ(rows_of(out), (Rows{{"exported by a logger", ""}, {"x", "(flow rate)"}, {"1", "2"}, {"3", "4"}}));
  EXPECT_EQ(record.is_time_column, (std::vector<bool>{false, false}));

  std::istringstream numbers("1,2\n3,4");
  const hv::Spreadsheet_data lettered = hv::parse_spreadsheet_text(record, numbers);
  EXPECT_EQ(rows_of(lettered)[1], (std::vector<std::string>{"A", "B"}));

  std::istringstream words("hello world\n");
  EXPECT_EQ(hv::parse_spreadsheet_text(record, words).csv.column_count(), 0);
  EXPECT_TRUE(record.is_time_column.empty());
}

}  // namespace
