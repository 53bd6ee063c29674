#include "utility/sheet/generated_columns.hpp"

#include "utility/sheet/import_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using plx_test::column;
using plx_test::sheet_of_columns;

// The generated columns of a result: names and data cells ("" for an empty cell).
using Columns = std::vector<std::pair<std::string, std::vector<std::string>>>;

Columns generated(const hv::Process_column_result& r) {
  Columns out;
  for (int c = 0; c < r.table.csv.column_count(); ++c) {
    std::vector<std::string> texts = plx_test::column_texts(r.table.csv, c);
    EXPECT_EQ(texts[0], "") << "the description row stays empty";
    const std::string name = texts[1];
    texts.erase(texts.begin(), texts.begin() + 2);
    out.emplace_back(name, texts);
  }
  return out;
}

Columns categorical(const std::vector<std::string>& data, const std::string& name = "col") {
  const hv::Spreadsheet_data sheet = sheet_of_columns({column(name, data)});
  hv::Process_column_result r;
  EXPECT_TRUE(hv::make_categorical_columns(sheet, 0, r));
  return generated(r);
}

std::vector<std::string> repeat(const std::string& value, int n) { return std::vector<std::string>(n, value); }

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(CategoricalColumns, OneIndicatorPerQualifyingValue) {
  // N = 8: every value qualifies.
  EXPECT_EQ(categorical({"a", "a", "b", "c", "c", "c", "d", "d"}),
            (Columns{{"col_a", {"1", "1", "0", "0", "0", "0", "0", "0"}},
                     {"col_b", {"0", "0", "1", "0", "0", "0", "0", "0"}},
                     {"col_c", {"0", "0", "0", "1", "1", "1", "0", "0"}},
                     {"col_d", {"0", "0", "0", "0", "0", "0", "1", "1"}}}));
  EXPECT_EQ(categorical(repeat("x", 8)), (Columns{{"col_x", repeat("1", 8)}}));
  // N = 20: a value in every row, or in a single row, leaves nothing to tell apart.
  EXPECT_EQ(categorical(repeat("x", 20)), Columns{});
  const Columns abc = categorical(joined({repeat("a", 10), repeat("b", 9), {"c"}}));
  ASSERT_EQ(abc.size(), 2u);
  EXPECT_EQ(abc[0].first, "col_a");
  EXPECT_EQ(abc[1].first, "col_b");
  // Values are compared exactly.
  const Columns yes = categorical({"Yes", "yes", "Yes"});
  ASSERT_EQ(yes.size(), 2u);
  EXPECT_EQ(yes[0].first, "col_Yes");
  EXPECT_EQ(yes[1].first, "col_yes");
}

TEST(CategoricalColumns, EmptySourceCellsStayEmpty) {
  // Row 3 is empty only in this column, row 4 in the whole table.
  const hv::Spreadsheet_data sheet =
      sheet_of_columns({column("col", {"red", "", "", "light blue", "12"}), column("other", {"1", "2", "", "4", "5"})});
  hv::Process_column_result r;
  hv::make_categorical_columns(sheet, 0, r);
  EXPECT_EQ(generated(r), (Columns{{"col_12", {"0", "", "", "0", "1"}},
                                   {"col_light blue", {"0", "", "", "1", "0"}},
                                   {"col_red", {"1", "", "", "0", "0"}}}));
  EXPECT_TRUE(r.column_notes.empty());
  EXPECT_TRUE(r.table_notes.empty());
}

TEST(CategoricalColumns, StopsAtOneHundredColumnsWithANote) {
  // 150 values, each in two of 300 rows: all qualify.
  std::vector<std::string> data;
  for (int i = 0; i < 150; ++i) {
    const std::string v = "v" + std::to_string(1000 + i);
    data.push_back(v);
    data.push_back(v);
  }
  const hv::Spreadsheet_data sheet = sheet_of_columns({column("col", data)});
  hv::Process_column_result r;
  hv::make_categorical_columns(sheet, 0, r);
  ASSERT_EQ(r.table.csv.column_count(), 100);
  // Equal counts: the later texts come first; the columns are then written in byte order.
  EXPECT_EQ(hv::cell_to_string(r.table.csv.columns[0][1]), "col_v1050");
  EXPECT_EQ(hv::cell_to_string(r.table.csv.columns[99][1]), "col_v1149");
  EXPECT_EQ(r.table_notes,
            (std::vector<std::string>{"Column col: maximum of 100 auto generated columns reached, "
                                      "no more columns will be generated."}));
}

TEST(CategoricalColumns, TheCapNoteNeedsCandidatesLeft) {
  std::vector<std::string> data;
  for (int i = 0; i < 100; ++i) data.insert(data.end(), 2, "v" + std::to_string(100 + i));
  const hv::Spreadsheet_data sheet = sheet_of_columns({column("col", data)});
  hv::Process_column_result r;
  hv::make_categorical_columns(sheet, 0, r);
  EXPECT_EQ(r.table.csv.column_count(), 100);
  EXPECT_TRUE(r.table_notes.empty());
}

TEST(CategoricalColumns, HighCountsComeFirstAtTheCap) {
  // V = 400 data rows, t = 20. Candidates with counts of at least 20 take the first places,
  // smaller counts first; among the others, singletons first.
  std::vector<std::string> data;
  for (int i = 0; i < 5; ++i) data.insert(data.end(), 25, "big" + std::to_string(i));
  for (int i = 0; i < 137; ++i) data.insert(data.end(), 2, "s" + std::to_string(100 + i));
  data.push_back("rest");
  ASSERT_EQ(data.size(), 400u);
  const hv::Spreadsheet_data sheet = sheet_of_columns({column("c", data)});
  hv::Process_column_result r;
  hv::make_categorical_columns(sheet, 0, r);
  ASSERT_EQ(r.table.csv.column_count(), 100);
  // Taken: the five big ones, then ("rest" not qualifying) the pairs from s236 down to s142.
  std::vector<std::string> names;
  for (int c = 0; c < 100; ++c) names.push_back(hv::cell_to_string(r.table.csv.columns[c][1]));
  EXPECT_EQ(names[0], "c_big0");
  EXPECT_EQ(names[4], "c_big4");
  EXPECT_EQ(names[5], "c_s142");
  EXPECT_EQ(names.back(), "c_s236");
  EXPECT_EQ(r.table_notes.size(), 1u);
}

hv::Process_column_result text(const std::vector<std::string>& data, bool& taken,
                               const std::string& name = "col") {
  const hv::Spreadsheet_data sheet = sheet_of_columns({column(name, data)});
  hv::Process_column_result r;
  taken = hv::make_text_columns(sheet, 0, r);
  return r;
}

TEST(TextColumns, OneIndicatorPerQualifyingWord) {
  bool taken = false;
  // N = 5: every word qualifies unless it is in every row.
  const hv::Process_column_result r =
      text({"The cat and the dog", "a red-car", "THE end", "dog days", "the cat"}, taken);
  ASSERT_TRUE(taken);
  const Columns c = generated(r);
  std::vector<std::string> names;
  for (const auto& [n, cells] : c) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"col_a", "col_and", "col_cat", "col_days", "col_dog",
                                             "col_end", "col_red-car", "col_the"}));
  EXPECT_EQ(c[7].second, (std::vector<std::string>{"1", "0", "1", "0", "1"}));
  EXPECT_EQ(c[2].second, (std::vector<std::string>{"1", "0", "0", "0", "1"}));

  // N = 5: a word in every row tells nothing apart; a word in one row still qualifies.
  const Columns red = generated(text({"red fox", "red dog", "red cat", "red hen", "red owl"}, taken));
  ASSERT_TRUE(taken);
  std::vector<std::string> red_names;
  for (const auto& [n, cells] : red) red_names.push_back(n);
  EXPECT_EQ(red_names, (std::vector<std::string>{"col_cat", "col_dog", "col_fox", "col_hen", "col_owl"}));
}

TEST(TextColumns, AWordInEveryRowOrInAlmostNoneGetsNoColumn) {
  bool taken = false;
  // N = 20: "common" is in 19 rows (min(19, 1) = 1), "every" in all, "pair" in 2.
  std::vector<std::string> data;
  for (int i = 0; i < 20; ++i) {
    std::string cell = "every";
    if (i < 19) cell += " common";
    if (i < 2) cell += " pair";
    data.push_back(cell);
  }
  const Columns c = generated(text(data, taken));
  ASSERT_TRUE(taken);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, "col_pair");
}

TEST(TextColumns, DeclinesLabelsNumbersAndASingleWord) {
  bool taken = true;
  text({"red", "green", "blue", "red"}, taken);
  EXPECT_FALSE(taken);
  // Numeric texts count among the cells but never as free text, even when they read like it.
  text({"1e5 K", "1e6 K", "2e5 K", "red fox", "x"}, taken);
  EXPECT_FALSE(taken);
  // Free text with one distinct word goes to the categorical step.
  const hv::Process_column_result r = text({"hello hello", "Hello HELLO", "hello  hello"}, taken);
  EXPECT_FALSE(taken);
  EXPECT_EQ(r.table.csv.column_count(), 0);
}

TEST(TextColumns, TheCapNoteCountsCandidatesThatWouldNotQualify) {
  // 400 rows, t = 20: 100 words in 20 rows each, and "all" in every row, which ranks after
  // them (a larger count) and never qualifies.
  std::vector<std::string> data;
  for (int i = 0; i < 400; ++i) {
    std::string cell = "all";
    for (int k = 0; k < 5; ++k) cell += " w" + std::to_string((i * 5 + k) % 100);
    data.push_back(cell);
  }
  bool taken = false;
  const hv::Process_column_result r = text(data, taken, "t");
  ASSERT_TRUE(taken);
  EXPECT_EQ(r.table.csv.column_count(), 100);
  EXPECT_EQ(r.table_notes,
            (std::vector<std::string>{"Column t: maximum of 100 auto generated columns reached, "
                                      "no more columns will be generated."}));
}

TEST(TextColumns, DetectsFreeTextInAQuarterOfTheCells) {
  bool taken = false;
  // 8 data rows: 2 phrases among 8 non-empty cells (4 x 2 >= 8); any white space separates.
  text({"big\tdog", "small\ncat", "x", "y", "z", "w", "v", "u"}, taken);
  EXPECT_TRUE(taken);
  text({"big dog", "x", "y", "z", "w", "v", "u", "t", "s"}, taken);
  EXPECT_FALSE(taken);
}

TEST(TextColumns, EmptyCellsInNonEmptyRowsGetZero) {
  const hv::Spreadsheet_data sheet = sheet_of_columns(
      {column("col", {"big dog", "", "", "small dog"}), column("other", {"1", "2", "", "4"})});
  hv::Process_column_result r;
  ASSERT_TRUE(hv::make_text_columns(sheet, 0, r));
  EXPECT_EQ(generated(r), (Columns{{"col_big", {"1", "0", "", "0"}},
                                   {"col_dog", {"1", "0", "", "1"}},
                                   {"col_small", {"0", "0", "", "1"}}}));
}

TEST(ContainsWord, MatchesWholeWordsIgnoringAsciiCase) {
  struct Case {
    const char* text;
    const char* word;
    bool expected;
  };
  const Case cases[] = {
      {"red-car", "car", true},  {"redcar", "car", false}, {"Car", "car", true},
      {"a car2", "car", false},  {"car_x", "car", true},   {"", "car", false},
      {"car", "", false},        {"ca", "car", false},     {"cars car", "car", true},
      {"\xC3\x89t\xC3\xA9", "t", true},  // bytes above 0x7F are no letters here
  };
  for (const Case& c : cases) EXPECT_EQ(hv::contains_word(c.text, c.word), c.expected) << c.text << " / " << c.word;
}

}  // namespace
