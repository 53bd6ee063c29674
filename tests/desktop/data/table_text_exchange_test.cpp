// The text engine of the table views, without any widget.

#include "desktop/data/table_text_exchange.hpp"
#include "desktop/data/spreadsheet_view_fixture.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace table_text;

using plx_test::LocaleScope;

TEST(TableText, line_ends_become_line_feeds_in_one_pass) {
  // A carriage return joins only a line feed directly after it: the \r\r\n near the end is two
  // line ends, which with the \n before them makes three.
  EXPECT_EQ(normaliseLineEnds(QStringLiteral("a\r\nb\rc\n\r\r\nd")), QStringLiteral("a\nb\nc\n\n\nd"));
  EXPECT_EQ(normaliseLineEnds(QStringLiteral("\r")), QStringLiteral("\n"));
  EXPECT_EQ(normaliseLineEnds(QString()), QString());
}

TEST(TableText, separator_count_is_one_per_white_space_or_comma_character) {
  // Two spaces, two commas, a tab and the line feed make 6. Runs are not merged, and line ends
  // count too.
  EXPECT_EQ(separatorCount(QStringLiteral("1  2,,3\t4\n")), 6);
  EXPECT_EQ(separatorCount(QString(QChar(0x00A0))), 1);  // a no-break space is white space
  EXPECT_EQ(separatorCount(QStringLiteral("abc")), 0);
}

// One table for both forms of the choice: the spreadsheet's, for a normalised text of its line
// count, and the results tables' reduced form.
TEST(TableText, separator_choice_full_and_reduced) {
  struct Case {
    const char* text;
    bool german;
    SeparatorKind full;
    // Does not follow from the separator alone: the single line "1 2 3" is split at tabs and still
    // trimmed.
    bool trim;
    // The reduced form takes white space only for text made of number characters, so "two words"
    // over two lines gives Tab here but WhiteSpace in the full form. It does so even for a single
    // line.
    SeparatorKind reduced;
    // Expected wherever the text holds a quote, even if no separator lies inside the quotes.
    bool quoteAware;
  };
  using K = SeparatorKind;
  const Case cases[] = {
      {"1\t2\n3\t4\n", false, K::Tab, false, K::Tab, false},
      {"a,b\tc\n", false, K::Tab, false, K::Tab, false},  // a tab outranks commas
      {"a,b\nc,d\n", false, K::Comma, false, K::Comma, false},
      {"a,b\nc,d\n", true, K::WhiteSpace, true, K::Tab, false},
      {"1,5 2,5\n3,5 4,5\n", true, K::WhiteSpace, true, K::WhiteSpace, false},
      {"1 2 3\n4 5 6\n", false, K::WhiteSpace, true, K::WhiteSpace, false},
      {"two words\n", false, K::Tab, false, K::Tab, false},
      {"two words\nand more\n", false, K::WhiteSpace, true, K::Tab, false},
      {"1 2 3\n", false, K::Tab, true, K::WhiteSpace, false},  // a single line splits at tabs only
      {"\"x, y\",z\n1,2\n", false, K::Comma, false, K::Comma, true},
      {"\"x, y\"\n", false, K::Tab, false, K::Tab, true},  // the comma is inside quotes
      {"\"a\tb\" c\nd e\n", false, K::WhiteSpace, true, K::Tab, true},
      {"-1.5e3 +2E-1\n.5 ,\n", false, K::Comma, false, K::Comma, false},
  };
  for (const Case& c : cases) {
    const LocaleScope locale(c.german ? QLocale(QLocale::German) : QLocale(QLocale::English));
    const QString text = QString::fromUtf8(c.text);
    // Every text here ends in a line feed, so counting them gives the number of lines.
    const SeparatorChoice full = chooseSeparator(text, text.count(QLatin1Char('\n')));
    EXPECT_EQ(full.separator.kind, c.full) << c.text;
    EXPECT_EQ(full.trimLines, c.trim) << c.text;
    EXPECT_EQ(full.separator.quoteAware, c.quoteAware) << c.text;
    const FieldSeparator reduced = chooseReducedSeparator(text);
    EXPECT_EQ(reduced.kind, c.reduced) << c.text;
    EXPECT_EQ(reduced.quoteAware, c.quoteAware) << c.text;
  }
}

TEST(TableText, number_characters) {
  EXPECT_TRUE(holdsOnlyNumberCharacters(QStringLiteral("-1.5e+3, 2E-1\t\n")));
  EXPECT_FALSE(holdsOnlyNumberCharacters(QStringLiteral("1 x")));
  // Unicode classes this character as a digit, so the test must be for the plain digits 0 to 9.
  EXPECT_FALSE(holdsOnlyNumberCharacters(QString(QChar(0x0663))));  // an Arabic-Indic digit
}

// The split by the quote-aware lookahead, as a regular expression; the linear scan must give
// the same fields.
QStringList splitByLookahead(const QString& line, FieldSeparator separator) {
  QString pattern = separator.kind == SeparatorKind::Tab     ? QStringLiteral("\\t")
                    : separator.kind == SeparatorKind::Comma ? QStringLiteral(",")
                                                             : QStringLiteral("\\s+");
  // Accepts a separator only if an even number of quotes follows it. In "x, y",z the first comma
  // has one quote after it and stays, the second has none and splits.
  if (separator.quoteAware) pattern += QStringLiteral("(?=(?:[^\"]*\"[^\"]*\")*(?![^\"]*\"))");
  // The Unicode option lets \s match the no-break space, and keeping empty parts makes ",," three
  // fields.
  return line.split(QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption),
                    Qt::KeepEmptyParts);
}

TEST(TableText, linear_quote_scan_agrees_with_the_lookahead) {
  // Unclosed quotes matter most, since the quotes ahead decide, not those behind: a,"b,c splits
  // only at its second comma. The no-break space literal is cut in two so that the 2 after it is
  // not read as part of the hex escape.
  const char* lines[] = {
      "a,b,c",          "\"x, y\",z",      "\"a\",\"b,c\",d",  "\"unclosed,a,b",   "a,\"b,c",
      "\"\"\"\",x",     "\",\",\",\"",     ",,",               "",                 "\"",
      "a\t\"b\tc\"\td", "\"\t\"\t\"",     "  1   2  ",        " \"a b\"  c ",      "x \"y z",
      "\"a  b\" \"c d\"", "1\xc2\xa0" "2",  "a \"\" b",          "\"a\" \"b\" \"c",
  };
  for (const char* raw : lines) {
    const QString line = QString::fromUtf8(raw);
    for (const SeparatorKind kind : {SeparatorKind::Tab, SeparatorKind::Comma, SeparatorKind::WhiteSpace}) {
      for (const bool aware : {false, true}) {
        const FieldSeparator separator{kind, aware};
        EXPECT_EQ(splitFields(line, separator), splitByLookahead(line, separator))
            << raw << " kind " << static_cast<int>(kind) << " aware " << aware;
      }
    }
  }
}

TEST(TableText, a_line_full_of_quotes_splits_in_linear_time) {
  // 200000 quoted fields; the lookahead form would scan the rest of the line at each comma.
  QString line;
  // Every field is followed by a comma, the last one too, which leaves an empty field at the end:
  // 200001 in all.
  for (int i = 0; i < 200000; ++i) line += QStringLiteral("\"a\",");
  const QStringList fields = splitFields(line, FieldSeparator{SeparatorKind::Comma, true});
  ASSERT_EQ(fields.size(), 200001);
  // Splitting leaves the quotes on; taking them off is the work of cleanField.
  EXPECT_EQ(fields.front(), QStringLiteral("\"a\""));
  EXPECT_TRUE(fields.back().isEmpty());
}

TEST(TableText, field_clean_up) {
  struct Case {
    const char* field;
    // Removal is the default, which is how a pasted pair of quotes empties a cell. A lone quote is
    // kept in both modes, as it cannot both open and close a field.
    const char* sheet;    // BareQuotePair::Remove
    const char* results;  // BareQuotePair::Keep
  };
  const Case cases[] = {
      {"  a  ", "a", "a"},
      {" \"a\" ", "a", "a"},
      {"\"\"", "", "\"\""},
      {"\"", "\"", "\""},
      {"\"a\"\"b\"", "a\"\"b", "a\"\"b"},  // a doubled quote is not reduced
      {"\"a", "\"a", "\"a"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanField(QString::fromUtf8(c.field)), QString::fromUtf8(c.sheet)) << c.field;
    EXPECT_EQ(cleanField(QString::fromUtf8(c.field), BareQuotePair::Keep), QString::fromUtf8(c.results))
        << c.field;
  }
}

TEST(TableText, copy_quoting_and_truncation) {
  EXPECT_TRUE(holdsSeparator(QStringLiteral("a b")));
  EXPECT_TRUE(holdsSeparator(QStringLiteral("x,y")));
  // A quote inside a value is no reason to quote it.
  EXPECT_FALSE(holdsSeparator(QStringLiteral("x\"y")));
  // Inner quotes are not doubled, which matches cleanField: it takes off the outer pair and leaves
  // the rest as it is.
  EXPECT_EQ(quoted(QStringLiteral("a \"b\"")), QStringLiteral("\"a \"b\"\""));

  // Each result is the largest power of ten whose average share of the separators stays within a
  // million, or 0. At 1000 separators a line, 1000 lines just fit; one separator more drops the
  // result to 100.
  EXPECT_EQ(truncatedLineCount(2000, 2000000), 1000);
  EXPECT_EQ(truncatedLineCount(2000, 2000001), 100);
  EXPECT_EQ(truncatedLineCount(5, 1000001), 1);
  EXPECT_EQ(truncatedLineCount(1, 1000001), 0);  // one enormous line
  // About 8.1 separators a line: 100000 lines hold some 810000, and ten times as many would pass
  // the million.
  EXPECT_EQ(truncatedLineCount(123456, 1000001), 100000);
}

}  // namespace
