/*
 * Checks the table type and its cells: how a text is sorted into integer, real or text, how cells
 * read back as number or text, and how tables are copied and reshaped. A text of up to seven bytes
 * sits inside the cell; a longer one lives in the table's text_pool and the cell holds only its
 * address. Cells that move to another table must therefore be pooled again there, which the
 * address comparisons check. Storage is by column, columns[column][row], while the set_cell
 * functions take the row first.
 */
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/cell_builders.hpp"
#include "utility/sheet/table_text.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using plx_test::integer_cell;
using plx_test::pooled_cell;
using plx_test::real_cell;
using plx_test::text_cell;

TEST(Csv_cell, emptiness_and_value_by_cell_kind) {
  // text_cell takes the table because long texts go into its pool, so the table has to outlive the
  // cells in the case list.
  hv::CSV_data t;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string empty_pooled;
  // A type that is none of the known kinds must read as empty and NaN, even though its payload
  // starts with a digit.
  hv::CSV_cell unknown;
  unknown.type = 7;
  unknown.payload[0] = '5';
  struct Case {
    const char* what;
    hv::CSV_cell cell;
    bool empty;
    double value;
  };
  // The integer -9007199254740993 is one beyond 2^53 in size, has no exact double and rounds to
  // the even neighbour. Commas are dropped, so "1,5" is 15, and one leading plus is allowed but
  // not a second sign. A number too large for a double gives infinity and one too small gives
  // zero, yet the words "Inf" and "nan" held as text are not numbers.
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
      {"thousands comma", text_cell(t, "1,5"), false, 15},
      {"capitalised infinity", text_cell(t, "Inf"), false, nan},
      {"long infinity", text_cell(t, "infinity"), false, nan},
      {"currency", text_cell(t, "$5"), false, 5},
      {"bare nan", text_cell(t, "nan"), false, nan},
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
    // NaN equals nothing, itself included, so it needs its own check.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(Csv_cell, text_numbers_ignore_the_global_locale) {
  // A default-constructed locale is a copy of the current global one, which keeps a way back.
  std::locale previous;
  try {
    // The constructor throws when the system lacks the locale, before the global one is replaced,
    // so skipping needs no restoring.
    previous = std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
  }
  hv::CSV_data t;
  const double point = hv::cell_to_double(text_cell(t, "1.5"));
  const double comma = hv::cell_to_double(text_cell(t, "1,5"));
  // The locale is restored before the checks, so neither their messages nor later tests run under
  // it. German uses a decimal comma, so a parser that followed the locale would read "1,5" as 1.5.
  std::locale::global(previous);
  EXPECT_EQ(point, 1.5);
  EXPECT_EQ(comma, 15);  // a thousands separator, in every locale
}

TEST(Csv_data, row_is_empty_only_when_every_column_is) {
  hv::CSV_data t;
  EXPECT_TRUE(t.is_row_empty(0));  // no columns
  EXPECT_EQ(t.row_count(), 0);
  t.columns.resize(2, hv::CSV_data::Column(3));
  // Column 1, row 1: a zero is a value, so this one cell keeps row 1 from being empty.
  t.columns[1][1] = integer_cell(0);
  t.columns[0][2] = text_cell(t, " ");
  EXPECT_EQ(t.row_count(), 3);
  EXPECT_EQ(t.column_count(), 2);
  EXPECT_TRUE(t.is_row_empty(0));
  EXPECT_FALSE(t.is_row_empty(1));
  EXPECT_FALSE(t.is_row_empty(2));  // a blank is not an empty text
}

}  // namespace

namespace {

using plx_test::Comma_locale;

// Reads the payload as the address of the pooled string, which has meaning only for a cell of type
// CELL_POOLED_TEXT. Equal addresses show that two cells share one pool entry.
const std::string* pooled_address(const hv::CSV_cell& c) { return c.payload_as<const std::string*>(); }

TEST(Csv_cell, text_of_every_cell_kind) {
  hv::CSV_data t;
  hv::CSV_cell unknown;
  unknown.type = 9;
  unknown.payload[0] = 'x';
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    hv::CSV_cell cell;
    const char* text;
  };
  // Reals are written with up to 15 significant digits and without trailing zeros, so 1/3 ends
  // after fifteen threes and 100.0 is "100". Very large and very small values take an exponent.
  // Minus zero keeps its sign, but NaN loses it.
  const Case cases[] = {
      {real_cell(0.1), "0.1"},
      {real_cell(1.0 / 3.0), "0.333333333333333"},
      {real_cell(100.0), "100"},
      {real_cell(1e20), "1e+20"},
      {real_cell(1e-5), "1e-05"},
      {real_cell(0.12345678901234567), "0.123456789012346"},
      {real_cell(9223372036854775808.0), "9.22337203685478e+18"},
      {real_cell(-0.0), "-0"},
      {real_cell(-inf), "-inf"},
      {real_cell(inf), "inf"},
      {real_cell(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {real_cell(-std::numeric_limits<double>::quiet_NaN()), "nan"},
      {real_cell(std::numeric_limits<double>::max()), "1.79769313486232e+308"},
      {integer_cell(-17), "-17"},
      {integer_cell(INT64_MIN), "-9223372036854775808"},
      {text_cell(t, "abcdefg"), "abcdefg"},
      {text_cell(t, "a longer text"), "a longer text"},
      {pooled_cell(nullptr), ""},
      {unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hv::cell_to_string(c.cell), c.text);
    // The form with an output string must replace the old content, not append to it.
    std::string out = "previous content";
    hv::cell_to_string(c.cell, out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(Csv_cell, real_text_ignores_the_process_locale) {
  Comma_locale guard;
  if (!guard.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
  // setlocale changes the C library's locale, which printf-style formatting follows: 0.1 would
  // come out as "0,1". Both texts are made before the switch back to "C" and compared after it.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const std::string text = hv::cell_to_string(real_cell(0.1));
  const std::string big = hv::cell_to_string(real_cell(1234567.5));
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, "0.1");
  EXPECT_EQ(big, "1234567.5");
}

TEST(Csv_data, text_becomes_an_integer_a_real_or_a_text) {
  hv::CSV_data t;
  t.resize(1, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    int type;
    double value;  // NaN: not a number
    bool numeric;
  };
  // Plain digits that fit 64 signed bits become an integer, so "007" loses its zeros.
  // 9223372036854775808 is 2^63, one too many, and becomes a real, as does " 42" with its leading
  // blank. "$5" and "1,000" stay texts so that their spelling is kept, but still count as numeric.
  // "abcdefgh" has eight bytes, one more than fits in the cell.
  const Case cases[] = {
      {"1234567", hv::CELL_INTEGER, 1234567, true},
      {"-17", hv::CELL_INTEGER, -17, true},
      {"007", hv::CELL_INTEGER, 7, true},
      {"-0", hv::CELL_INTEGER, 0, true},
      {"9223372036854775808", hv::CELL_REAL, 9.223372036854776e18, true},
      {"1e3", hv::CELL_REAL, 1000, true},
      {" 42", hv::CELL_REAL, 42, true},
      {"nan", hv::CELL_REAL, nan, true},
      {"inf", hv::CELL_REAL, inf, true},
      {"123456789012.5", hv::CELL_REAL, 123456789012.5, true},  // long numbers need no pool
      {"abcdefg", hv::CELL_INLINE_TEXT, nan, false},
      {"$5", hv::CELL_INLINE_TEXT, 5, true},
      {"1,000", hv::CELL_INLINE_TEXT, 1000, true},
      {"", hv::CELL_INLINE_TEXT, nan, false},
      {"abcdefgh", hv::CELL_POOLED_TEXT, nan, false},
      {"$1,234,567", hv::CELL_POOLED_TEXT, 1234567, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same cell is overwritten in every round, so nothing of the previous type or payload may
    // show through.
    t.set_cell_text(0, 0, c.text);
    const hv::CSV_cell& cell = t.columns[0][0];
    EXPECT_EQ(cell.type, c.type);
    EXPECT_EQ(hv::cell_is_numeric(cell), c.numeric);
    EXPECT_EQ(hv::cell_is_empty(cell), std::string(c.text).empty());
    const double v = hv::cell_to_double(cell);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_EQ(v, c.value);
    }
  }
  t.set_cell_text(0, 0, std::string("nan"));
  EXPECT_EQ(hv::cell_to_string(t.columns[0][0]), "nan");

  // The (pointer, length) form takes exactly the bytes given.
  t.set_cell_text(0, 0, "12345", 2);
  EXPECT_EQ(t.columns[0][0].type, hv::CELL_INTEGER);
  EXPECT_EQ(hv::cell_to_double(t.columns[0][0]), 12);
}

TEST(Csv_data, long_texts_are_pooled_once_and_stay_until_clear) {
  hv::CSV_data t;
  t.resize(3, 2);
  ASSERT_EQ(t.column_count(), 2);
  ASSERT_EQ(t.row_count(), 3);
  t.set_cell_text(0, 0, "abcdefgh");
  t.set_cell_text(2, 1, "abcdefgh");
  EXPECT_EQ(t.text_pool.size(), 1u);
  // Equal texts share one pool entry, even across columns.
  EXPECT_EQ(pooled_address(t.columns[0][0]), pooled_address(t.columns[1][2]));
  EXPECT_EQ(t.pool_text("abcdefgh"), pooled_address(t.columns[0][0]));
  // The empty text has no entry: it is a null pointer and the pool does not grow.
  EXPECT_EQ(t.pool_text(""), nullptr);
  EXPECT_EQ(t.text_pool.size(), 1u);

  // The pool does not count its users. An entry stays after the last cell that pointed to it is
  // gone, and only clear() empties the pool here.
  t.set_cell_text(0, 0, "1");  // overwriting keeps the text
  t.resize(1, 2);              // dropping the row that used it too
  EXPECT_EQ(t.row_count(), 1);
  EXPECT_EQ(t.text_pool.size(), 1u);
  const hv::CSV_data copy(t);
  EXPECT_TRUE(copy.text_pool.empty()) << "a copy pools only what its cells use";
  t.clear();
  EXPECT_EQ(t.column_count(), 0);
  EXPECT_TRUE(t.text_pool.empty());
}

TEST(Csv_data, copies_point_into_their_own_pool) {
  // The source is held by pointer so that it can be destroyed while its copies live on.
  auto source = std::make_unique<hv::CSV_data>();
  source->resize(2, 2);
  source->set_cell_text(0, 0, "a pooled text");
  source->set_cell_text(1, 1, "another pooled text");
  source->set_cell_text(1, 0, "2.5");
  hv::CSV_data copied(*source);
  hv::CSV_data assigned;
  assigned.resize(1, 1);
  // A long text of its own, so that the pool size of 2 after the assignment shows that the old
  // entry was dropped.
  assigned.set_cell_text(0, 0, "what was there before");
  assigned = *source;
  hv::CSV_data other;
  other.resize(1, 1);
  // A single cell taken from another table is pooled anew as well; a copied address would dangle
  // after the reset below.
  other.set_cell(0, 0, source->columns[0][0]);
  for (const hv::CSV_data* t : {&copied, &assigned}) {
    EXPECT_EQ(t->text_pool.size(), 2u);
    EXPECT_NE(pooled_address(t->columns[0][0]), pooled_address(source->columns[0][0]));
  }
  EXPECT_EQ(other.text_pool.size(), 1u);
  source.reset();  // the copies must not point into the released pool
  for (const hv::CSV_data* t : {&copied, &assigned}) {
    EXPECT_EQ(hv::cell_to_string(t->columns[0][0]), "a pooled text");
    EXPECT_EQ(hv::cell_to_string(t->columns[1][1]), "another pooled text");
    EXPECT_EQ(hv::cell_to_double(t->columns[0][1]), 2.5);
  }
  EXPECT_EQ(hv::cell_to_string(other.columns[0][0]), "a pooled text");
}

TEST(Csv_data, unsigned_values_are_integer_cells) {
  hv::CSV_data t;
  t.resize(1, 3);
  // As signed 32-bit numbers the first two values would turn negative: 4294967295 would become -1.
  t.set_cell_unsigned(0, 0, 4294967295u);
  t.set_cell_unsigned(0, 1, 2147483648u);
  t.set_cell_unsigned(0, 2, 7u);
  const double expected[] = {4294967295.0, 2147483648.0, 7.0};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(t.columns[c][0].type, hv::CELL_INTEGER);
    EXPECT_EQ(hv::cell_to_double(t.columns[c][0]), expected[c]);
  }
  EXPECT_EQ(hv::cell_to_string(t.columns[0][0]), "4294967295");
}

using plx_test::shape;

TEST(Csv_data, column_copies_grow_the_table) {
  hv::CSV_data source;
  source.resize(3, 1);
  source.set_cell_text(0, 0, "x");
  source.set_cell_text(1, 0, "a pooled text");
  source.set_cell_text(2, 0, "3");
  hv::CSV_data t;
  t.resize(2, 1);
  t.set_cell_text(0, 0, "a");
  t.set_cell_text(1, 0, "b");
  // The source has three rows and the table two, so the table grows to three and its first column
  // gets an empty cell. In the shape text a bar parts the fields and a slash ends each row.
  t.append_column(source, 0);
  EXPECT_EQ(shape(t), "a|x/b|a pooled text/|3/");
  EXPECT_EQ(t.text_pool.size(), 1u);
  EXPECT_NE(pooled_address(t.columns[1][1]), pooled_address(source.columns[0][1]));

  // From row 1 of the source into column 3, row 2: columns and rows are added.
  t.copy_column(3, 2, source, 0, 1);
  EXPECT_EQ(shape(t), "a|x||/b|a pooled text||/|3||a pooled text/|||3/");

  // Within one table, onto an overlapping range of the same column: one row more.
  t.copy_column(1, 1, t, 1, 0);
  // Rows 0 to 3 of column 1 move down by one, and the empty last cell adds row 4. Copying cell by
  // cell from the top would overwrite row 1 before it was read and fill the column with "x".
  EXPECT_EQ(shape(t), "a|x||/b|x||/|a pooled text||a pooled text/|3||3/|||/");

  hv::CSV_data empty;
  t.copy_column(0, 0, empty, 0, 0);  // nothing to copy: the shape stays
  EXPECT_EQ(t.row_count(), 5);
  hv::CSV_data fresh;
  fresh.copy_column(1, 0, empty, 0, 0);
  // The target column is created even when the source gives no rows.
  EXPECT_EQ(fresh.column_count(), 2);
  EXPECT_EQ(fresh.row_count(), 0);
}

TEST(Csv_data, rows_and_columns_are_inserted_removed_and_appended) {
  hv::CSV_data t;
  EXPECT_TRUE(t.is_column_empty(0));  // no columns
  // Columns can exist before any row does; resize then gives them their cells.
  t.insert_columns(0, 2);
  EXPECT_EQ(t.column_count(), 2);
  EXPECT_EQ(t.row_count(), 0);
  t.resize(2, 2);
  t.set_cell_text(0, 0, "a");
  t.set_cell_text(1, 1, "d");
  // Two rows go in before row 1, so "d" moves from row 1 to row 3.
  t.insert_rows(1, 2);
  EXPECT_EQ(shape(t), "a|/|/|/|d/");
  t.remove_rows(1, 1);
  EXPECT_EQ(shape(t), "a|/|/|d/");
  t.insert_columns(1, 1);
  EXPECT_EQ(shape(t), "a||/||/||d/");
  EXPECT_TRUE(t.is_column_empty(1));
  EXPECT_FALSE(t.is_column_empty(2));
  // The arguments are the first column and the count: columns 0 and 1 go, and the one holding "d"
  // remains.
  t.remove_columns(0, 2);
  EXPECT_EQ(shape(t), "//d/");
  // Reserving raises the capacity only; the table keeps its single column.
  t.reserve(100, 10);
  EXPECT_EQ(t.column_count(), 1);
  EXPECT_GE(t.columns[0].capacity(), 100u);

  hv::CSV_data other;
  other.resize(2, 2);
  other.set_cell_text(0, 1, "a pooled text");
  other.set_cell_text(1, 0, "5");
  // The appended rows are wider than the table, so it first gains an empty second column for its
  // three old rows; the new ones become rows 3 and 4.
  t.append_rows(other.columns);
  EXPECT_EQ(shape(t), "|/|/d|/|a pooled text/5|/");
  EXPECT_NE(pooled_address(t.columns[1][2]), pooled_address(other.columns[1][0]));
}

}  // namespace
