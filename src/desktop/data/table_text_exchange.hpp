#pragma once
// The text that table views exchange with other programs: how pasted or imported delimited
// text is cut into lines and fields, and how copied cells are written. Pure functions over
// QString, with no widget, shared by the spreadsheet view and the results tables.
//
// Separators count only outside double quotes: a tab, a comma or a run of white space is a
// separator where the rest of the text after it holds an even number of double quotes. That
// is decided by one backward count of the quotes, not by a lookahead per position, so a line
// full of quotes costs no more than any other. White space is QChar::isSpace (Unicode white
// space, the no-break space included).

#include <QItemSelection>
#include <QString>
#include <QStringList>

#include <utility>

namespace table_text {

enum class SeparatorKind { Tab, Comma, WhiteSpace };

struct FieldSeparator {
  SeparatorKind kind = SeparatorKind::Tab;
  // Only separators outside double quotes count; set when the text holds a double quote.
  bool quoteAware = false;
};

// The spreadsheet's choice also says whether lines are trimmed before they are split.
struct SeparatorChoice {
  FieldSeparator separator;
  bool trimLines = false;
};

// CR LF and lone CR become LF, in one pass.
QString normaliseLineEnds(QString text);

// The number of characters that are white space or commas.
qsizetype separatorCount(const QString& text);

// The spreadsheet's separator for a whole normalised text of lineCount lines: a tab outside
// quotes; else a comma outside quotes unless the default locale writes decimal commas; else
// runs of white space (lines trimmed) for text of several lines, or for numbers alone; else a
// tab. A single line splits only at tabs.
SeparatorChoice chooseSeparator(const QString& text, qsizetype lineCount);
// The results tables' form: no trimming and no rule on the number of lines.
FieldSeparator chooseReducedSeparator(const QString& text);

// Splits one line at the separator, keeping empty fields.
QStringList splitFields(const QString& line, FieldSeparator separator);

// Whether only characters that can make up numbers, and white space, occur.
bool holdsOnlyNumberCharacters(const QString& text);

// A field's text as a cell takes it: trimmed, and with one pair of surrounding double quotes
// removed. The spreadsheet removes any such pair, so that a field of two quotes becomes empty;
// the results tables keep a field of exactly two quotes.
enum class BareQuotePair { Remove, Keep };
QString cleanField(const QString& field, BareQuotePair bare = BareQuotePair::Remove);

// Whether the text holds white space or a comma, the characters that make a copied value
// need quotes.
bool holdsSeparator(const QString& text);
// The text between double quotes; inner quotes stay as they are.
QString quoted(const QString& text);

// The lines of names (0, 1 or 2: descriptions, then names) that open a normalised text, split
// as the spreadsheet splits it: the rule of a file's import, on its first lines.
int leadingHeaderLines(const QString& text, SeparatorChoice choice);

// Where a paste puts its first value: the least top row and, apart, the least left column of
// the selected ranges; (0, 0) without a selection.
std::pair<int, int> pasteAnchor(const QItemSelection& selection);

// The number of lines a paste of lineCount lines and separatorCount separators is cut to when
// the user agrees: the greatest power of ten not above lineCount * 10^6 / separatorCount, 0
// when that is below 1.
qsizetype truncatedLineCount(qsizetype lineCount, qsizetype separatorCount);

}  // namespace table_text
