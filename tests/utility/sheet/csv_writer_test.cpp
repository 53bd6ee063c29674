/*
 * Checks the text a table is written as, both literally and by reading it back with the CSV
 * reader. Simple words and numbers go out bare and other texts in quotes, with inner quotes
 * doubled. Backslashes need two special forms, because the reader takes a backslash followed by a
 * quote as an escaped quote. Writer and reader rules depend on each other, so a change to one has
 * to keep the round trips here intact.
 */
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/csv_quote.hpp"
#include "utility/sheet/cell_builders.hpp"
#include "utility/sheet/table_text.hpp"

#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plx_test::read_table;
using plx_test::real_cell;
using plx_test::typed_shape;

// A table of one column holding the texts, one per row.
hv::CSV_data column_of(const std::vector<std::string>& texts) {
  hv::CSV_data t;
  t.resize(static_cast<int>(texts.size()), 1);
  for (std::size_t r = 0; r < texts.size(); ++r) t.set_cell_text(static_cast<int>(r), 0, texts[r]);
  return t;
}

TEST(Csv_write, quotes_only_what_needs_it) {
  hv::CSV_data t;
  t.resize(2, 2);
  t.set_cell_text(0, 0, "x");
  t.set_cell_text(0, 1, "a b");
  // The second cell of this row stays unset and is written as nothing after the comma.
  t.set_cell(1, 0, real_cell(0.5));
  EXPECT_EQ(t.to_string(), "x,\"a b\"\n0.5,\n");
  std::ostringstream out;
  t.write(out);
  EXPECT_EQ(out.str(), t.to_string());

  EXPECT_EQ(column_of({"say \"hi\""}).to_string(), "\"say \"\"hi\"\"\"\n");
  // A table without columns gives no text at all, not even a line break.
  EXPECT_EQ(hv::CSV_data().to_string(), "");
  EXPECT_EQ(column_of({"a_b.c+d-e", "1e+20", "-inf", "x,y", "caf\xc3\xa9", "tab\there"}).to_string(),
            "a_b.c+d-e\n1e+20\n-inf\n\"x,y\"\n\"caf\xc3\xa9\"\n\"tab\there\"\n");
}

TEST(Csv_write, texts_with_backslashes_before_quotes_read_back) {
  // A final backslash: a blank before the closing quote, which the reader trims.
  hv::CSV_data path;
  path.resize(2, 1);
  path.set_cell_text(0, 0, "C:\\data\\");
  // This row shows a field that runs on: without the added blank, the final backslash and the
  // closing quote would read as an escaped quote and the field would go on into this line.
  path.set_cell_text(1, 0, "1");
  EXPECT_EQ(path.to_string(), "\"C:\\data\\ \"\n1\n");
  EXPECT_EQ(typed_shape(read_table(path.to_string())), "C:\\data\\/#1/");
  // A backslash before a quote: every quote of that text is written as backslash and quote.
  EXPECT_EQ(column_of({"a\\\"b"}).to_string(), "\"a\\\\\"b\"\n");
  // Doubling the quote would not work here: in backslash, quote, quote the reader takes the first
  // quote as escaped, and the second is left without a partner.
  EXPECT_EQ(typed_shape(read_table(column_of({"a\\\"b"}).to_string())), "a\\\"b/");
}

// Whatever a cell holds comes back from its written text, apart from what the format drops
// (blanks at the ends, digits beyond 15).
TEST(Csv_write, tricky_texts_survive_a_round_trip) {
  const std::vector<std::string> texts = {
      "\\",           "\\\\",         "\"",          "\"\"",       "\\\"",      "\\\"\\",
      "a\"b\\",       "\"\\\"",       "x\\\"y\"z",   "\"quoted\"", "a,b",       "a\nb",
      "line\none,2",  "\\\"a,b\\\"",  "ends \\",     "C:\\dir\\",  "\"a\"\"b\"", "a\\\\\"b",
      "semi;colon",   "tab\tinside", "'single'",    "end\"",      "\"start",   "x",
  };
  // Each text with a neighbour after it and a row below, so that a text that runs on shows.
  hv::CSV_data t;
  t.resize(static_cast<int>(texts.size()) + 1, 2);
  for (std::size_t r = 0; r < texts.size(); ++r) {
    t.set_cell_text(static_cast<int>(r), 0, texts[r]);
    t.set_cell_text(static_cast<int>(r), 1, "next");
  }
  t.set_cell_text(static_cast<int>(texts.size()), 0, "last");
  const hv::CSV_data back = read_table(t.to_string());
  // The typed shape marks integers and reals, so a text that came back as a number would show too.
  EXPECT_EQ(typed_shape(back), typed_shape(t)) << t.to_string();
}

TEST(Csv_write, numbers_come_back_as_numbers_with_15_digits) {
  hv::CSV_data t;
  t.resize(1, 4);
  t.set_cell(0, 0, real_cell(0.12345678901234567));
  t.set_cell_text(0, 1, "0042");
  t.set_cell(0, 2, real_cell(-std::numeric_limits<double>::infinity()));
  t.set_cell_text(0, 3, "9223372036854775807");
  const hv::CSV_data back = read_table(t.to_string());
  // A hash marks an integer and a tilde a real. "0042" became the integer 42 when it was stored,
  // so its zeros are gone before writing. The last value is the largest 64-bit integer and must
  // not turn into a real.
  EXPECT_EQ(typed_shape(back), "~0.123456789012346|#42|~-inf|#9223372036854775807/");
  EXPECT_EQ(hv::cell_to_double(back.columns[0][0]), 0.123456789012346);
}

TEST(Csv_write, text_ignores_the_process_locale) {
  hv::CSV_data t;
  t.resize(2, 2);
  t.set_cell(0, 0, real_cell(0.1));
  t.set_cell(0, 1, real_cell(1234567.25));
  t.set_cell_text(1, 0, "caf\xc3\xa9");
  t.set_cell_text(1, 1, "x_1");
  const std::string plain = t.to_string();
  std::string comma;
  {
    // The inner block ends the guard's life before the two texts are compared.
    plx_test::Comma_locale guard;
    if (!guard.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A decimal comma would do more than look different: it is also the delimiter, so 0.1 would
    // split into two fields. The bytes of the accented letter must be quoted under either locale.
    comma = t.to_string();
    std::setlocale(LC_ALL, "C");
  }
  EXPECT_EQ(plain, "0.1,1234567.25\n\"caf\xc3\xa9\",x_1\n");
  EXPECT_EQ(comma, plain);
}

TEST(Csv_write, quoted_text_forms) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\\\"b", "\"a\\\\\"b\""},
      {"C:\\data\\", "\"C:\\data\\ \""},
      {"x\"y", "\"x\"\"y\""},
  };
  for (const auto& c : cases) {
    // The marker at the front shows that the function appends to the string and keeps what it
    // held.
    std::string out = ">";
    hv::append_quoted_csv_text(out, c.text);
    EXPECT_EQ(out, std::string(">") + c.quoted) << c.text;
  }
}

}  // namespace
