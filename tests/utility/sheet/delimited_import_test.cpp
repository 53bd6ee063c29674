#include "utility/sheet/delimited_import.hpp"

#include "utility/sheet/import_fixtures.hpp"
#include "utility/sheet/spreadsheet_import.hpp"
#include "utility/sheet/text_import.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hv::Column_kind;
using hv::Import_report;
using Problem = Import_report::Problem;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/import/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An input a fuzz target found a fault with, kept under the target's name.
std::string fuzz_input(const std::string& target, const std::string& name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/fuzz/" + target + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> row_texts(const hv::CSV_data& table, int row) {
  std::vector<std::string> texts;
  for (const hv::CSV_data::Column& c : table.columns)
    texts.push_back(row < static_cast<int>(c.size()) ? hv::cell_to_string(c[static_cast<std::size_t>(row)]) : "?");
  return texts;
}

std::vector<Column_kind> kinds_of(const hv::Import_plan& plan) {
  std::vector<Column_kind> kinds;
  for (const hv::Import_column& c : plan.columns) kinds.push_back(c.kind);
  return kinds;
}

constexpr auto N = Column_kind::number;
constexpr auto D = Column_kind::date_time;
constexpr auto L = Column_kind::text_label;

// What a user's file gives without a single choice changed: the detected settings, the
// names, kinds and first values, and the message where one is due.
TEST(DelimitedImport, DetectsAndImportsTheFilesUsersHave) {
  struct Case {
    const char* file;
    char separator;
    char decimal_mark;
    int header_lines;
    hv::Text_encoding encoding;
    std::vector<Column_kind> kinds;
    std::vector<std::string> names;    // row 1 of the table
    std::vector<std::string> first;    // row 2, the first data row
    Problem problem;
    int rows;
  };
  const auto utf8 = hv::Text_encoding::utf8;
  const Case cases[] = {
      {"comma_point.csv", ',', '.', 1, utf8, {N, N, N}, {"x", "y", "z"}, {"1.5", "2", "300"}, Problem::none, 2},
      // A comma between digits next to semicolons is a decimal mark; points group thousands.
      {"semicolon_comma.csv", ';', ',', 1, utf8, {N, N, N}, {"Zeit", "Temperatur", "Druck"}, {"0", "20.5", "1013.25"},
       Problem::none, 3},
      {"tab.tsv", '\t', '.', 1, utf8, {N, N}, {"a", "b"}, {"1", "2"}, Problem::none, 2},
      // Separators and a line break inside quotes, a doubled quote.
      {"quoted.csv", ',', '.', 1, utf8, {L, N, N}, {"name", "(x, mm)", "y"}, {"Smith, J.", "1.5", "2"}, Problem::none, 3},
      // Dates in ISO form land in the form the sheet's time typing reads; names stay labels.
      {"dates.csv", ',', '.', 1, utf8, {D, L, N, N}, {"date", "planet", "a", "T"}, {"1/1/1974", "Mercury", "0.387", "0.241"},
       Problem::none, 4},
      {"text_label.csv", ',', '.', 1, utf8, {L, N, N}, {"planet", "a", "T"}, {"Mercury", "0.387", "0.241"}, Problem::none, 4},
      {"id_column.csv", ',', '.', 1, utf8, {L, N, N}, {"id", "x", "y"}, {"S01", "1", "2"}, Problem::none, 3},
      {"header_only.csv", ',', '.', 1, utf8, {N, N}, {"x", "y"}, {"?", "?"}, Problem::no_data_lines, 0},
      {"empty.csv", ',', '.', 0, utf8, {}, {}, {}, Problem::empty_file, 0},
      {"ragged.csv", ',', '.', 1, utf8, {N, N, N}, {"x", "y", "z"}, {"1", "2", "3"}, Problem::none, 4},
      {"latin1.csv", ';', ',', 1, hv::Text_encoding::latin1, {N, N}, {"(Temp\xc3\xa9rature)", "(Dur\xc3\xa9" "e)"},
       {"1.5", "2"}, Problem::none, 2},
      {"bom.csv", ',', '.', 1, utf8, {N, N}, {"x", "y"}, {"1", "2"}, Problem::none, 2},
      // The old rule's files keep their result: descriptions and names, numbers alone.
      {"two_header_lines.csv", ',', '.', 2, utf8, {N, N}, {"x", "t"}, {"1", "2"}, Problem::none, 2},
      {"numbers_only.csv", ',', '.', 0, utf8, {N, N}, {"A", "B"}, {"1", "2"}, Problem::none, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = fixture(c.file);
    const hv::Import_plan plan = hv::detect_plan(bytes, hv::Date_form(), false);
    EXPECT_EQ(plan.format.separator, c.separator);
    EXPECT_EQ(plan.format.decimal_mark, c.decimal_mark);
    EXPECT_EQ(plan.format.header_lines, c.header_lines);
    EXPECT_EQ(plan.format.encoding, c.encoding);
    EXPECT_EQ(kinds_of(plan), c.kinds);
    const hv::Import_result result = hv::import_bytes(bytes, plan);
    EXPECT_EQ(result.report.problem, c.problem);
    EXPECT_EQ(result.report.rows, c.rows);
    if (c.problem == Problem::empty_file) continue;
    EXPECT_EQ(row_texts(result.table, 1), c.names);
    EXPECT_EQ(row_texts(result.table, 2), c.first);
  }
}

TEST(DelimitedImport, SaysWhereCellsAndLinesDoNotFit) {
  const hv::Import_plan ragged_plan = hv::detect_plan(fixture("ragged.csv"), hv::Date_form(), false);
  const hv::Import_result ragged = hv::import_bytes(fixture("ragged.csv"), ragged_plan);
  EXPECT_EQ(ragged.report.short_lines, 1);
  EXPECT_EQ(ragged.report.first_short_line, 3);
  EXPECT_EQ(ragged.report.first_short_cells, 2);
  EXPECT_EQ(ragged.report.long_lines, 1);
  EXPECT_EQ(ragged.report.first_long_line, 4);
  EXPECT_EQ(ragged.report.first_long_cells, 4);
  // Missing cells stay empty, and count as empty cells of their number column; cells past the
  // last column are left out.
  EXPECT_EQ(ragged.report.empty_numbers, 1);
  EXPECT_EQ(ragged.report.first_empty_number.line, 3);
  EXPECT_EQ(ragged.report.first_empty_number.column, 2);
  EXPECT_EQ(row_texts(ragged.table, 3), (std::vector<std::string>{"4", "5", ""}));
  EXPECT_EQ(row_texts(ragged.table, 4), (std::vector<std::string>{"6", "7", "8"}));

  const std::string ids = fixture("id_column.csv");
  const hv::Import_result id = hv::import_bytes(ids, hv::detect_plan(ids, hv::Date_form(), false));
  EXPECT_EQ(id.report.not_numbers, 1);
  EXPECT_EQ(id.report.first_not_number.line, 4);
  EXPECT_EQ(id.report.first_not_number.column, 2);
  EXPECT_TRUE(std::isnan(hv::cell_to_double(id.table.columns[2][4])));
  EXPECT_TRUE(hv::is_text_label_description(hv::cell_text(id.table.columns[0][0])));

  // A UTF-8 file with one Latin-1 byte: the place and the byte, nothing imported.
  hv::Import_plan utf8 = ragged_plan;
  const hv::Import_result bad = hv::import_bytes("x,y\n1,2\n3,\xe9\n", utf8);
  EXPECT_EQ(bad.report.problem, Problem::unreadable_bytes);
  EXPECT_EQ(bad.report.bad_line, 3);
  EXPECT_EQ(bad.report.bad_column, 3);
  EXPECT_EQ(bad.report.bad_byte, 0xE9);
  EXPECT_EQ(bad.table.column_count(), 0);

  // Only texts: nothing would become a variable.
  const std::string words = "name,colour\nMercury,grey\nMars,red\n";
  EXPECT_EQ(hv::import_text(words, hv::detect_plan(words, hv::Date_form(), false)).report.problem,
            Problem::no_variable_column);
}

TEST(DelimitedImport, ChoicesChangeWhatIsMade) {
  const std::string bytes = fixture("semicolon_comma.csv");
  hv::Import_plan plan = hv::detect_plan(bytes, hv::Date_form(), false);
  plan.columns[1].kind = Column_kind::left_out;
  plan.columns[2].name = "p";
  hv::Import_result result = hv::import_bytes(bytes, plan);
  EXPECT_EQ(row_texts(result.table, 1), (std::vector<std::string>{"Zeit", "p"}));
  EXPECT_EQ(result.report.left_out_columns, 1);

  // With a point as the decimal mark the comma numbers are no numbers.
  plan.format.decimal_mark = '.';
  result = hv::import_bytes(bytes, plan);
  EXPECT_EQ(result.report.not_numbers, 3);
  EXPECT_EQ(result.report.first_not_number.line, 2);

  // Lines to skip and header lines: the first data line becomes the names.
  const std::string text = hv::decode_text(bytes, hv::Text_encoding::utf8).text;
  plan = hv::detect_plan(bytes, hv::Date_form(), false);
  plan.format.skip_lines = 1;
  plan.columns = hv::detect_plan_columns(text, plan.format, plan.dates, false);
  result = hv::import_bytes(bytes, plan);
  EXPECT_EQ(row_texts(result.table, 1), (std::vector<std::string>{"_0_", "_(20,5)_", "_(1.013,25)_"}));
  EXPECT_EQ(result.report.rows, 2);
  plan.format.header_lines = 0;
  plan.columns = hv::detect_plan_columns(text, plan.format, plan.dates, false);
  result = hv::import_bytes(bytes, plan);
  EXPECT_EQ(row_texts(result.table, 1), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(result.report.rows, 3);
}

// The rule of the header lines, on the first lines alone.
TEST(DelimitedFormat, FindsTheHeaderLines) {
  struct Case {
    const char* text;
    int header_lines;
  };
  const Case cases[] = {
      {"1.5,2e3,-4\n3,4,5\n", 0},
      {"x,y\n1,2\n", 1},
      {"desc a,desc b\nx,y\n1,2\n", 2},
      {"x\ty\r\n1\t2\r\n", 1},
      {"a b\n+1 -2.5E4\n", 1},
      // A data line with a missing-value word keeps its place.
      {"x,y\nn/a,2\n1,3\n", 1},
      // Text and date columns never make a data line a header.
      {"date,planet,a\n2020-01-01,Venus,1\n2020-01-02,Mars,2\n", 1},
      {"Venus,1\nMars,2\n", 0},
      {"2020-01-01,1\n2020-01-02,2\n", 0},
      {"only text", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hv::detect_format(c.text, hv::Date_form(), false).header_lines, c.header_lines);
  }
}

TEST(DelimitedFormat, ReadsNumbersAndDatesByTheChosenForms) {
  double v = 0;
  EXPECT_TRUE(hv::read_number("1.234.567,5", ',', v));
  EXPECT_EQ(v, 1234567.5);
  EXPECT_TRUE(hv::read_number("-0,5e3", ',', v));
  EXPECT_EQ(v, -500);
  EXPECT_FALSE(hv::read_number("1.5", ',', v));   // a point is no decimal mark here
  EXPECT_FALSE(hv::read_number("12.34,5", ',', v));
  EXPECT_TRUE(hv::read_number("1.5", '.', v));
  EXPECT_FALSE(hv::read_number("", '.', v));

  namespace pt = boost::posix_time;
  const auto at = [](const char* text, hv::Date_form form = {}) { return pt::to_iso_string(hv::read_date_time(text, form)); };
  EXPECT_EQ(at("2021-03-04"), "20210304T000000");
  EXPECT_EQ(at("2021-03-04T05:06:07.25Z"), "20210304T050607");
  EXPECT_EQ(at("2021-03-04 05:06+02:00"), "20210304T030600");  // offsets are taken off
  EXPECT_EQ(at("3/4/2021 5:06"), "20210304T050600");
  const hv::Date_form german{hv::Date_form::day_month_year, '.'};
  EXPECT_EQ(at("04.03.21", german), "20210304T000000");
  EXPECT_EQ(at("04.03.70", german), "19700304T000000");
  EXPECT_EQ(at("31.02.2021", german), "not-a-date-time");
  EXPECT_EQ(at("2021-13-01"), "not-a-date-time");
  EXPECT_EQ(hv::sheet_time_text(hv::read_date_time("2021-03-04T05:06:07", {})), "3/4/2021 5:06:07");
}

// The calendar the sheet holds runs from 1400 to 9999; an offset can move a time at either end
// past it, and such a time is no date-time (asking it for its date would throw).
TEST(DelimitedFormat, OffsetsThatLeaveTheCalendarGiveNoDateTime) {
  namespace pt = boost::posix_time;
  const struct {
    const char* text;
    const char* utc;  // ISO form, or not-a-date-time
  } cases[] = {
      {"1400-01-01T00:00+01:00", "not-a-date-time"},
      {"1400-01-01T00:59:59+01:00", "not-a-date-time"},
      {"1400-01-01T01:00+01:00", "14000101T000000"},
      {"1400-01-01T00:00Z", "14000101T000000"},
      {"9999-12-31T23:30-01:00", "not-a-date-time"},
      {"9999-12-31T22:59:59-01:00", "99991231T235959"},
      {"9999-12-31 23:59:59-00:01", "not-a-date-time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const pt::ptime t = hv::read_date_time(c.text, {});
    EXPECT_EQ(pt::to_iso_string(t), c.utc);
    EXPECT_NO_THROW(hv::sheet_time_text(t));
  }
  EXPECT_EQ(hv::sheet_time_text(hv::read_date_time("1400-01-01T01:00+01:00", {})), "1/1/1400");
  EXPECT_EQ(hv::sheet_time_text(hv::read_date_time("9999-12-31T22:59:59-01:00", {})), "12/31/9999 23:59:59");
  // A time past either end, however it was made, has no sheet text.
  const pt::ptime first(boost::gregorian::date(1400, 1, 1));
  EXPECT_EQ(hv::sheet_time_text(first - pt::seconds(1)), "");
  EXPECT_EQ(hv::sheet_time_text(pt::ptime(boost::gregorian::date(9999, 12, 31)) + pt::hours(24)), "");
  EXPECT_EQ(hv::sheet_time_text(pt::ptime(pt::pos_infin)), "");
}

// Files with such a date-time (the fuzzed inputs, behind their four bytes of choices, and a
// file as a user has it): the detection does not take the column for dates, and a column the
// user makes a date-time keeps the cell as its text and counts it.
TEST(DelimitedImport, DatesTheOffsetMovesOutOfTheCalendarStayTexts) {
  const struct {
    std::string bytes;
    std::string cell;   // the column's cell on the given line
    int line;
    std::int64_t not_dates;  // with the column a date-time
  } cases[] = {
      {fixture("date_offset_out_of_calendar.csv"), "1400-01-01T00:00+01:00", 4, 3},
      {fuzz_input("delimited_import", "date-before-1400").substr(4), "1400-01-01T00:00+01:00", 2, 1},
      {fuzz_input("delimited_import", "date-kind-picked").substr(4), "9999-12-31T23:30-01:00", 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    hv::Import_plan plan = hv::detect_plan(c.bytes, hv::Date_form(), false);
    ASSERT_FALSE(plan.columns.empty());
    EXPECT_NE(plan.columns[0].kind, D);
    plan.columns[0].kind = D;
    hv::Import_result result;
    ASSERT_NO_THROW(result = hv::import_bytes(c.bytes, plan));
    ASSERT_TRUE(result.report.ok());
    EXPECT_EQ(hv::cell_to_string(result.table.columns[0][static_cast<std::size_t>(c.line)]), c.cell);
    EXPECT_EQ(result.report.not_dates, c.not_dates);
    EXPECT_EQ(result.report.first_not_date.column, 0);
    ASSERT_NO_THROW(hv::import_text(hv::decode_text(c.bytes, plan.format.encoding).text, plan, 100, false));
  }
}

// The dialog detects from the file's head; a cell past it is met only by the import of the
// whole file, which must count it as the preview would.
TEST(DelimitedImport, ADateOutOfTheCalendarPastTheHeadIsCounted) {
  std::string bytes = "time,v\n";
  for (int i = 0; i < 2000; ++i) bytes += "2024-01-02T10:00:00+01:00," + std::to_string(i) + "\n";
  const std::size_t head = bytes.size();
  bytes += "1400-01-01T00:00+01:00,2000\n2024-01-03T10:00:00Z,2001\n";
  const hv::Import_plan plan = hv::detect_plan(std::string_view(bytes).substr(0, head - 5), hv::Date_form(), true);
  ASSERT_EQ(kinds_of(plan), (std::vector<Column_kind>{D, N}));
  for (const std::size_t parallel_from : {hv::parallel_import_bytes, std::size_t{1}}) {
    plx_test::Forced_workers workers(3);
    hv::Import_result result;
    ASSERT_NO_THROW(result = hv::import_text(bytes, plan, -1, false, parallel_from));
    EXPECT_EQ(result.report.not_dates, 1);
    EXPECT_EQ(result.report.first_not_date.line, 2002);
    EXPECT_EQ(hv::cell_to_string(result.table.columns[0][2002]), "1400-01-01T00:00+01:00");
    EXPECT_EQ(hv::cell_to_string(result.table.columns[0][2003]), "1/3/2024 10:00:00");
  }
}

TEST(TextEncoding, ReportsTheFirstUnreadableByte) {
  EXPECT_EQ(hv::first_invalid_utf8("ab\xc3\xa9"), std::string::npos);
  EXPECT_EQ(hv::first_invalid_utf8("ab\xc3"), 2u);
  EXPECT_EQ(hv::first_invalid_utf8("ab\xc3", true), std::string::npos);  // a head cut in a letter
  EXPECT_EQ(hv::first_invalid_utf8("\xc0\xaf"), 0u);                     // overlong
  EXPECT_EQ(hv::first_invalid_utf8("a\xed\xa0\x80"), 1u);                // a surrogate
  EXPECT_EQ(hv::first_invalid_utf8("0123456789\xf4\x90\x80\x80"), 10u);  // above U+10FFFF
  EXPECT_EQ(hv::decode_text(std::string("\xff\xfex\0,\0y\0", 8), hv::Text_encoding::latin1).text, "x,y");
  EXPECT_EQ(hv::decode_text(std::string("\xfe\xff\0\xe9", 4), hv::Text_encoding::utf8).text, "\xc3\xa9");
  const hv::Decoded_text bad = hv::decode_text("a\nbc\x80", hv::Text_encoding::utf8);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.bad_line, 2);
  EXPECT_EQ(bad.bad_column, 3);
}

// Whole files are read in runs on several workers: cells, rows and the places in the report
// must not depend on where the runs were cut.
TEST(DelimitedImport, ParallelReadingMatchesOneWorker) {
  // CR LF line ends, and labels long enough to live in the runs' own pools first.
  std::string text = "a;b;c;d\r\n";
  for (int i = 0; i < 300000; ++i) {
    text += std::to_string(i) + ";" + std::to_string(i) + ",25;";
    text += i == 250000 ? "oops" : i == 270000 ? "" : std::to_string(i % 7);
    text += ";item number " + std::to_string(i % 5000);
    if (i == 260000) text += ";extra";
    text += i % 1000 == 999 ? "\r\n\r\n" : "\r\n";
  }
  const hv::Import_plan plan = hv::detect_plan(text.substr(0, 65536), hv::Date_form(), true);
  ASSERT_EQ(plan.format.decimal_mark, ',');
  hv::Import_result one, many;
  {
    plx_test::Forced_workers workers(1);
    one = hv::import_text(text, plan);
  }
  {
    plx_test::Forced_workers workers(4);
    many = hv::import_text(text, plan);
  }
  ASSERT_EQ(one.table.row_count(), many.table.row_count());
  EXPECT_EQ(one.report.rows, 300000 + 299);
  ASSERT_EQ(many.table.column_count(), 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(plx_test::column_texts(one.table, c), plx_test::column_texts(many.table, c));
  EXPECT_EQ(hv::cell_to_string(many.table.columns[3][2 + 299999 + 299]), "item number 4999");
  for (const hv::Import_result* r : {&one, &many}) {
    EXPECT_EQ(r->report.not_numbers, 1);
    EXPECT_EQ(r->report.first_not_number.line, 2 + 250000 + 250);
    EXPECT_EQ(r->report.empty_numbers, 1);
    EXPECT_EQ(r->report.first_empty_number.line, 2 + 270000 + 270);
    EXPECT_EQ(r->report.long_lines, 1);
    EXPECT_EQ(r->report.first_long_line, 2 + 260000 + 260);
  }
}

// A text label stays in the sheet and makes no variable; the same column as a category makes
// indicator variables, as any text column does.
TEST(SpreadsheetImport, TextLabelsMakeNoVariable) {
  const std::string bytes = fixture("text_label.csv");
  hv::Import_plan plan = hv::detect_plan(bytes, hv::Date_form(), false);
  hv::Spreadsheet_data sheet;
  sheet.csv = hv::import_bytes(bytes, plan).table;
  hv::Spreadsheet_parse_result record;
  EXPECT_EQ(hv::parse_spreadsheet(record, sheet).column_names(), (std::vector<std::string>{"a", "T"}));

  plan.columns[0].kind = Column_kind::category;
  sheet.csv = hv::import_bytes(bytes, plan).table;
  EXPECT_EQ(hv::parse_spreadsheet(record, sheet).csv.column_count(), 2 + 4);

  const std::string dates = fixture("dates.csv");
  sheet.csv = hv::import_bytes(dates, hv::detect_plan(dates, hv::Date_form(), false)).table;
  const hv::Spreadsheet_data typed = hv::parse_spreadsheet(record, sheet);
  EXPECT_EQ(typed.column_names(), (std::vector<std::string>{"date", "a", "T"}));
  EXPECT_EQ(record.is_time_column, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(hv::cell_to_string(typed.csv.columns[0][5]), "6");  // days after the first date
}

// Repeated column names: the table, the report and the typed variables carry the same new
// name, in the sequential and the parallel read alike; a left-out column takes no part.
TEST(DelimitedImport, RepeatedNamesAreRenamedInTheTableAndTheVariablesAlike) {
  std::string text = "x,x,y\n";
  for (int i = 0; i < 2000; ++i) text += std::to_string(i) + "," + std::to_string(2 * i) + "," + std::to_string(3 * i) + "\n";
  hv::Import_plan plan = hv::detect_plan(text, hv::Date_form(), false);
  ASSERT_EQ(plan.columns.size(), 3u);
  for (const std::size_t parallel_from : {hv::parallel_import_bytes, std::size_t{1}}) {
    plx_test::Forced_workers workers(parallel_from == 1 ? 3 : 1);
    const hv::Import_result result = hv::import_text(text, plan, -1, false, parallel_from);
    EXPECT_EQ(row_texts(result.table, 1), (std::vector<std::string>{"x", "x_2", "y"}));
    ASSERT_EQ(result.report.renamed.size(), 1u);
    EXPECT_EQ(result.report.renamed[0].column, 1);
    EXPECT_EQ(result.report.renamed[0].name, "x");
    EXPECT_EQ(result.report.renamed[0].occurrence, 2);
    EXPECT_EQ(result.report.renamed[0].new_name, "x_2");
    hv::Spreadsheet_data sheet;
    sheet.csv = result.table;
    hv::Spreadsheet_parse_result record;
    EXPECT_EQ(hv::parse_spreadsheet(record, sheet).column_names(), (std::vector<std::string>{"x", "x_2", "y"}));
  }
  EXPECT_EQ(hv::imported_names(plan), (std::vector<std::string>{"x", "x_2", "y"}));

  plan.columns[0].kind = Column_kind::left_out;
  std::vector<hv::Column_rename> renamed;
  EXPECT_EQ(hv::imported_names(plan, &renamed), (std::vector<std::string>{"x", "x", "y"}));
  EXPECT_TRUE(renamed.empty());
  const hv::Import_result result = hv::import_text(text, plan);
  EXPECT_EQ(row_texts(result.table, 1), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(result.report.renamed.empty());
}

// What an import on the dialog's road ends with: the sheet's names row, the variables' names
// after the sheet's typing, and each change of a name as the window says it (the import's,
// then the typing's): "=" for a name put in its name form, ">" for a repeat, "?" before the
// name an unnamed column would have had.
struct Named_import {
  std::vector<std::string> sheet;
  std::vector<std::string> variables;
  std::vector<std::string> said;
};

Named_import import_names(const std::string& text, int header_lines = -1) {
  hv::Import_plan plan = hv::detect_plan(text, hv::Date_form(), false);
  if (header_lines >= 0) {
    plan.format.header_lines = header_lines;
    plan.columns = hv::detect_plan_columns(text, plan.format, plan.dates, false);
  }
  const hv::Import_result result = hv::import_text(text, plan);
  EXPECT_TRUE(result.report.ok()) << text;
  hv::Spreadsheet_data sheet;
  sheet.csv = result.table;
  hv::Spreadsheet_parse_result record;
  Named_import out;
  out.sheet = row_texts(result.table, 1);
  out.variables = hv::parse_spreadsheet(record, sheet).column_names();
  const auto said = [&out](const std::vector<hv::Column_rename>& renames) {
    for (const hv::Column_rename& r : renames)
      out.said.push_back((r.unnamed ? "?" : "") + r.name + (r.name_form ? "=" : ">") + r.new_name);
  };
  said(result.report.renamed);
  said(record.renamed);
  return out;
}

// A header name that the sheet stores as a number, and an unnamed column beside one named by
// its letter: the sheet's names row holds what the variable is named, and each change is said.
TEST(DelimitedImport, ANameReadAsANumberOrGivenByLettersIsTheSheetsAndTheVariablesAlike) {
  const Named_import numbers = import_names("a,1.0,1\n1,2,3\n");
  EXPECT_EQ(numbers.sheet, (std::vector<std::string>{"a", "_1.0_", "_1_"}));
  EXPECT_EQ(numbers.variables, numbers.sheet);
  EXPECT_EQ(numbers.said, (std::vector<std::string>{"1.0=_1.0_", "1=_1_"}));

  const Named_import letters = import_names("B,\n1,2\n");
  EXPECT_EQ(letters.sheet, (std::vector<std::string>{"B", "B_2"}));
  EXPECT_EQ(letters.variables, letters.sheet);
  EXPECT_EQ(letters.said, (std::vector<std::string>{"?B>B_2"}));
}

// After any import each variable has a name of its own, the one the sheet's names row shows
// (the typing changes none), and every name that is not the column's own or, for an unnamed
// column, its letters in the sheet, is said.
TEST(DelimitedImport, EveryVariableEndsWithTheSheetsNameAndEveryChangeIsSaid) {
  struct Case {
    std::string text;
    int header_lines;
    std::vector<std::string> variables;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"x,x,y\n1,2,3\n", -1, {"x", "x_2", "y"}, {"x>x_2"}},
      // Numbers apart as the file writes them: 7 and 007 are no repeat.
      {"7,007,7.0\n1,2,3\n", 1, {"_7_", "_007_", "_7.0_"}, {"7=_7_", "007=_007_", "7.0=_7.0_"}},
      {",A,\n1,2,3\n", 1, {"A_2", "A", "C"}, {"?A>A_2"}},
      {"B,,B\n1,2,3\n", 1, {"B", "B_3", "B_2"}, {"B>B_2", "?B>B_3"}},
      // An unnamed column takes the letters of its column in the sheet, a text label's counted.
      {"name,,A\nx,1,2\ny,3,4\nz,5,6\n", 1, {"B", "A"}, {}},
      {"name,,B\nx,1,2\ny,3,4\nz,5,6\n", 1, {"B_2", "B"}, {"?B>B_2"}},
      {"x y,(x y)\n1,2\n", 1, {"(x y)", "(x y)_2"}, {"x y=(x y)", "(x y)>(x y)_2"}},
      {"flow rate,flow rate\n1,2\n", 1, {"(flow rate)", "(flow rate_2)"}, {"flow rate=(flow rate)", "flow rate>(flow rate_2)"}},
      // Forms that read as numbers once wrapped are wrapped again, as the name pass would.
      {"-5,$5,1,200\n1,2,3,4\n", 1, {"_(-5)_", "_($5)_", "_1_", "_200_"}, {"-5=_(-5)_", "$5=_($5)_", "1=_1_", "200=_200_"}},
      {"a)b,nan\n1,2\n", 1, {"a_b", "nan"}, {"a)b=a_b"}},
      // Names that read as calls are wrapped, and so is the repeat of one, so that each parses.
      {"x,sin(x)\n1,2\n", 1, {"x", "(sin(x))"}, {"sin(x)=(sin(x))"}},
      {"a,f(1),f(1)\n1,2,3\n", 1, {"a", "(f(1))", "(f(1)_2)"}, {"f(1)=(f(1))", "f(1)>(f(1)_2)"}},
      {"p,log(p),(log(p))\n1,2,3\n", 1, {"p", "(log(p))", "(log(p))_2"}, {"log(p)=(log(p))", "(log(p))>(log(p))_2"}},
      {"1,2\n3,4\n", 0, {"A", "B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Named_import n = import_names(c.text, c.header_lines);
    EXPECT_EQ(n.variables, c.variables);
    EXPECT_EQ(n.said, c.said);
    for (const std::string& v : n.variables)
      EXPECT_NE(std::find(n.sheet.begin(), n.sheet.end(), v), n.sheet.end()) << v << " is in the sheet";
  }
}

// The delimited-text entry of the spreadsheet import reads decimal commas and semicolons too.
TEST(ReadTableText, DetectsSemicolonsAndDecimalCommas) {
  std::istringstream in(fixture("semicolon_comma.csv"));
  const hv::Spreadsheet_data table = hv::read_table_text(in, false, true);
  EXPECT_EQ(row_texts(table.csv, 1), (std::vector<std::string>{"Zeit", "Temperatur", "Druck"}));
  EXPECT_EQ(row_texts(table.csv, 2), (std::vector<std::string>{"0", "20.5", "1013.25"}));
}

}  // namespace
