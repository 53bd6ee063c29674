#include "utility/sheet/column_names.hpp"

#include "utility/sheet/cell_builders.hpp"
#include "utility/sheet/import_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using plx_test::column;
using plx_test::sheet_of_columns;

TEST(NormalizeColumnName, GivesTheNameForm) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      // Blanks and symbols outside parentheses wrap the name.
      {"flow rate", "(flow rate)"},
      {"rate (m/s)", "(rate (m/s))"},
      {"x_1.5", "x_1.5"},
      // A word before a closed group reads as a call: the whole name is wrapped.
      {"x(1)", "(x(1))"},
      {"sin(x)", "(sin(x))"},
      {"f(y)", "(f(y))"},
      {"f((a b)c)", "(f((a b)c))"},
      {"log(p)_2", "(log(p)_2)"},
      {"(log(p))", "(log(p))"},
      {"(log(p))_2", "(log(p))_2"},
      {"_(-5)_", "_(-5)_"},
      {"2(x)", "2(x)"},
      {"sin(x", "sin(x"},
      {"a-b", "(a-b)"},
      {"\xC3\xA9", "(\xC3\xA9)"},
      // A name that reads as a number is wrapped in underscores, unless it is irregular.
      {"2010", "_2010_"},
      {"1.5", "_1.5_"},
      {"inf", "_inf_"},
      {"5K", "_5K_"},
      {"123", "_123_"},
      {"007", "_007_"},
      {"nan", "nan"},
      {"$5", "($5)"},
      {"1,200", "(1,200)"},
      {"-5", "(-5)"},
      // A ')' that closes nothing turns every symbol into '_', parentheses included.
      {"a)b", "a_b"},
      {"x)", "x_"},
      {"(a))b c", "_a__b_c"},
      // A '(' never closed leaves what follows it unjudged.
      {"(a", "(a"},
      {"(a b", "(a b"},
      // C white space is trimmed, nothing else.
      {"  y  ", "y"},
      {"\t\n\v\f\ry\r", "y"},
      {"   ", ""},
      {"", ""},
      {"\xA0y", "(\xA0y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hv::normalize_column_name(c.name), c.expected) << '"' << c.name << '"';
  }
}

TEST(ColumnLetters, CountLikeSpreadsheetHeadings) {
  const std::pair<int, const char*> cases[] = {
      {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"},
      {701, "ZZ"}, {702, "AAA"}, {18277, "ZZZ"}, {18278, "AAAA"}};
  for (const auto& [column, letters] : cases) EXPECT_EQ(hv::column_letters(column), letters) << column;
}

TEST(NameToUtf8, KeepsUtf8AndConvertsLatin1WithANote) {
  std::vector<std::string> notes;
  EXPECT_EQ(hv::name_to_utf8("caf\xC3\xA9", notes, ""), "caf\xC3\xA9");
  EXPECT_EQ(hv::name_to_utf8("", notes, ""), "");
  EXPECT_TRUE(notes.empty());

  EXPECT_EQ(hv::name_to_utf8("\xE9", notes, ""), "\xC3\xA9");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "Column name \"\xE9\" contains a non UTF-8 character, treating as Latin1 and "
            "converting to UTF-8");

  // Truncated and overlong sequences are no UTF-8 either.
  EXPECT_EQ(hv::name_to_utf8("a\xC3", notes, "col"), "a\xC3\x83");
  EXPECT_EQ(notes[1],
            "Column name \"a\xC3\" generated from column \"col\" contains a non UTF-8 character, "
            "treating as Latin1 and converting to UTF-8");
  EXPECT_EQ(hv::name_to_utf8("\xC0\xAF", notes, ""), "\xC3\x80\xC2\xAF");
  EXPECT_EQ(notes.size(), 3u);
}

// The typed table's names after the name pass, with the notes it filed.
struct Named {
  std::vector<std::string> names;
  hv::Spreadsheet_data::Notes notes;
  std::string renames;  // column:name#occurrence>new, "?" before the name of an unnamed column
};

std::string renames_text(const std::vector<hv::Column_rename>& renames) {
  std::string text;
  for (const hv::Column_rename& r : renames)
    text += (text.empty() ? "" : " ") + std::to_string(r.column) + ":" + (r.unnamed ? "?" : "") + r.name + "#" +
            std::to_string(r.occurrence) + ">" + r.new_name;
  return text;
}

Named name_pass(const std::vector<std::string>& names,
                const std::vector<std::string>& fallback = {}) {
  std::vector<std::vector<std::string>> columns;
  for (const std::string& n : names) columns.push_back(column(n, {"1"}));
  hv::Spreadsheet_data sheet = sheet_of_columns(columns);
  // Stored as the texts they are, also those that set_cell_text would read as numbers.
  for (std::size_t c = 0; c < names.size(); ++c)
    sheet.csv.columns[c][1] = plx_test::text_cell(sheet.csv, names[c]);
  Named out;
  out.renames = renames_text(hv::name_columns(sheet.csv, out.notes, fallback));
  for (int c = 0; c < sheet.csv.column_count(); ++c)
    out.names.push_back(hv::cell_to_string(sheet.csv.columns[c][1]));
  return out;
}

const std::string duplicate_x = "a column named x already exists, a new name will be generated";
const std::string missing = "no column name found, one will be generated";

TEST(NameColumns, RenamesDuplicatesByTheirLetters) {
  const Named n = name_pass({"x", "x", "x"});
  EXPECT_EQ(n.names, (std::vector<std::string>{"x", "B", "C"}));
  const hv::Spreadsheet_data::Notes expected = {{1, {duplicate_x}}, {2, {duplicate_x}}};
  EXPECT_EQ(n.notes, expected);
  EXPECT_EQ(n.renames, "1:x#2>B 2:x#3>C");

  // Two spellings of one final name are duplicates too.
  const Named wrapped = name_pass({"x y", "(x y)"});
  EXPECT_EQ(wrapped.names, (std::vector<std::string>{"(x y)", "B"}));
  const hv::Spreadsheet_data::Notes wrapped_notes = {
      {1, {"a column named (x y) already exists, a new name will be generated"}}};
  EXPECT_EQ(wrapped.notes, wrapped_notes);
}

// Stored projects name their unnamed and repeated columns by these letters, so they stay; only
// a generated name that another column carries takes the least free suffix, and is answered.
TEST(NameColumns, GeneratesMissingNamesThatNoOtherColumnCarries) {
  const Named n = name_pass({"B", ""});
  EXPECT_EQ(n.names, (std::vector<std::string>{"B", "B_2"}));
  EXPECT_EQ(n.notes, (hv::Spreadsheet_data::Notes{{1, {missing, "a column named B already exists, it is named B_2"}}}));
  EXPECT_EQ(n.renames, "1:?B#2>B_2");

  // The suffix passes over names the others carry; a repeat's letters are judged alike.
  EXPECT_EQ(name_pass({"", "A", "A_2"}).names, (std::vector<std::string>{"A_3", "A", "A_2"}));
  const Named repeat = name_pass({"x", "x", "B"});
  EXPECT_EQ(repeat.names, (std::vector<std::string>{"x", "B_2", "B"}));
  EXPECT_EQ(repeat.renames, "1:x#2>B_2");
  // A name given here is taken for the columns after it too.
  EXPECT_EQ(name_pass({"", "", "B", ""}, {"C"}).names, (std::vector<std::string>{"C", "B_2", "B", "D"}));

  const Named blanks = name_pass({"", "   "});
  EXPECT_EQ(blanks.names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(blanks.notes, (hv::Spreadsheet_data::Notes{{0, {missing}}, {1, {missing}}}));

  const std::vector<std::string> fallback = {"first", "second"};
  const Named offered = name_pass({"", "z"}, fallback);
  EXPECT_EQ(offered.names, (std::vector<std::string>{"first", "z"}));
  EXPECT_EQ(offered.notes, (hv::Spreadsheet_data::Notes{{0, {missing}}}));
  EXPECT_EQ(fallback, (std::vector<std::string>{"first", "second"}));

  // Letters follow the output position; fallback names beyond the table are never used.
  std::vector<std::string> many(28, "");
  many[0] = "kept";
  const Named lettered = name_pass(many, {"", "one"});
  EXPECT_EQ(lettered.names[1], "one");
  EXPECT_EQ(lettered.names[27], "AB");
}

TEST(NameColumns, NotesLongNamesAfterWrapping) {
  const std::string letters200(200, 'a');
  const Named n = name_pass({letters200 + "b", letters200, std::string(99, 'c') + " " + std::string(99, 'c')});
  EXPECT_EQ(n.names[0], letters200 + "b");
  EXPECT_EQ(n.names[2].size(), 201u);
  const std::string long_note = "contains a variable name longer than 200 characters";
  EXPECT_EQ(n.notes, (hv::Spreadsheet_data::Notes{{0, {long_note}}, {2, {long_note}}}));
}

TEST(NameColumns, StoresNamesAsTextsExceptNan) {
  const Named n = name_pass({"123", "007", "7", "\xE9", "  y  ", "nan"});
  EXPECT_EQ(n.names, (std::vector<std::string>{"_123_", "_007_", "_7_", "(\xC3\xA9)", "y", "nan"}));
  EXPECT_EQ(n.notes,
            (hv::Spreadsheet_data::Notes{
                {3,
                 {"Column name \"\xE9\" contains a non UTF-8 character, treating as Latin1 and "
                  "converting to UTF-8"}}}));

  hv::Spreadsheet_data sheet = sheet_of_columns({column("7", {"1"}), column("nan", {"2"})});
  hv::Spreadsheet_data::Notes notes;
  hv::name_columns(sheet.csv, notes, {});
  EXPECT_EQ(sheet.csv.columns[0][1].type, hv::CELL_INLINE_TEXT);
  EXPECT_EQ(hv::cell_to_string(sheet.csv.columns[0][1]), "_7_");
  EXPECT_EQ(sheet.csv.columns[1][1].type, hv::CELL_REAL);
  EXPECT_TRUE(std::isnan(hv::cell_to_double(sheet.csv.columns[1][1])));
  EXPECT_EQ(hv::cell_to_string(sheet.csv.columns[1][1]), "nan");
}

TEST(NameColumns, LeavesATableWithoutNamesRowAlone) {
  hv::Spreadsheet_data sheet = sheet_of_columns({{"a"}, {"b"}, {"c"}});
  hv::Spreadsheet_data::Notes notes;
  hv::name_columns(sheet.csv, notes, {"f"});
  EXPECT_EQ(sheet.csv.row_count(), 1);
  EXPECT_TRUE(notes.empty());
}

// Repeated names as the name pass compares them, made unique by a counted suffix that no other
// column's name takes.
TEST(MakeNamesUnique, NumbersTheRepeatsAndTellsWhatEachBecame) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
    std::string renames;  // column:name#occurrence>new, in column order
  };
  const Case cases[] = {
      {{"x", "x", "y"}, {"x", "x_2", "y"}, "1:x#2>x_2"},
      {{"x", "x", "x"}, {"x", "x_2", "x_3"}, "1:x#2>x_2 2:x#3>x_3"},
      // A suffix another column carries is passed over.
      {{"x", "x", "x_2"}, {"x", "x_3", "x_2"}, "1:x#2>x_3"},
      {{"x_2", "x", "x"}, {"x_2", "x", "x_3"}, "2:x#2>x_3"},
      // Names equal in the name form are repeats; case tells names apart.
      {{"flow rate", "(flow rate)"}, {"flow rate", "(flow rate)_2"}, "1:(flow rate)#2>(flow rate)_2"},
      {{"x", "X"}, {"x", "X"}, ""},
      // A name that reads as a number is stored as that number: 1.0 and 007 read back as 1 and 7.
      {{"a", "1.0", "1"}, {"a", "1.0", "1_2"}, "2:1#2>1_2"},
      {{"7", "007", "7.5"}, {"7", "007_2", "7.5"}, "1:007#2>007_2"},
      // A short text ends at a NUL byte: the suffix goes after what the sheet keeps.
      {{std::string("a\0b", 3), std::string("a\0c", 3)}, {std::string("a\0b", 3), "a_2"},
       std::string("1:a\0c#2>a_2", 11)},
      // Empty names are left to the name pass to fill.
      {{"", "", "x"}, {"", "", "x"}, ""},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.names;
    std::string renames;
    for (const hv::Column_rename& r : hv::make_names_unique(names))
      renames += (renames.empty() ? "" : " ") + std::to_string(r.column) + ":" + r.name + "#" +
                 std::to_string(r.occurrence) + ">" + r.new_name;
    EXPECT_EQ(names, c.expected) << testing::PrintToString(c.names);
    EXPECT_EQ(renames, c.renames) << testing::PrintToString(c.names);
  }
}

// The name an import writes: what a names cell keeps as it is and what the name pass then
// gives that cell, without a note, so that the sheet and the variable show one name.
TEST(StableColumnName, IsKeptByTheSheetAndLeftByTheNamePass) {
  const struct {
    std::string name;
    std::string stable;
  } cases[] = {
      {"x", "x"},
      {"flow rate", "(flow rate)"},
      {"T\xc3\xa9", "(T\xc3\xa9)"},
      {"a)b", "a_b"},
      {"nan", "nan"},
      {"sin(x)", "(sin(x))"},
      {"nan(1)", "(nan(1))"},
      // Texts the sheet would store as numbers keep their digits.
      {"1.0", "_1.0_"},
      {"007", "_007_"},
      {"1e3", "_1e3_"},
      {"inf", "_inf_"},
      // A wrapped form that reads as an accounting number is wrapped again.
      {"-5", "_(-5)_"},
      {"1,200", "_(1,200)_"},
      {"(5)", "_(5)_"},
  };
  std::vector<std::vector<std::string>> columns;
  for (const auto& c : cases) {
    EXPECT_EQ(hv::stable_column_name(c.name), c.stable) << c.name;
    EXPECT_EQ(hv::stable_column_name(c.stable), c.stable) << c.name;
    EXPECT_EQ(hv::sheet_text(c.stable), c.stable) << c.name;
    columns.push_back(column(c.stable, {"1"}));
  }
  hv::Spreadsheet_data sheet = sheet_of_columns(columns);
  for (std::size_t k = 0; k < std::size(cases); ++k) sheet.csv.set_cell_text(1, static_cast<int>(k), cases[k].stable);
  hv::Spreadsheet_data::Notes notes;
  EXPECT_TRUE(hv::name_columns(sheet.csv, notes, {}).empty());
  EXPECT_TRUE(notes.empty());
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(hv::cell_to_string(sheet.csv.columns[k][1]), cases[k].stable);
}

}  // namespace
