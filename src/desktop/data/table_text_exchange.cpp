/*
 * Turns pasted or imported text into cell values and puts quotes around values that are copied
 * out. The steps build on each other: line ends are normalised first because the later steps look
 * for LF alone, one separator is then chosen from the whole text, and each line is split with it
 * and its fields cleaned. No state is kept between calls, but the choice of separator depends on
 * the default locale's decimal point.
 */
#include "desktop/data/table_text_exchange.hpp"

#include "utility/sheet/delimited_format.hpp"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <vector>

namespace table_text {

namespace {

constexpr QChar quote = QLatin1Char('"');

bool isSeparatorCharacter(QChar c) { return c.isSpace() || c == QLatin1Char(','); }

// Whether `c` occurs at a position after which the text holds an even number of quotes.
bool occursOutsideQuotes(const QString& text, QChar c) {
  // Scanning from the end means the count is already complete at each position. In "a,b",c the
  // last comma has no quote after it and answers at once; in a,"b the comma has one and does not
  // count.
  qsizetype quotesAfter = 0;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (text[i] == c && quotesAfter % 2 == 0) return true;
    if (text[i] == quote) ++quotesAfter;
  }
  return false;
}

// Where 1,5 is one number, splitting at commas would tear it into two cells.
bool decimalPointIsComma() { return QLocale().decimalPoint() == QStringLiteral(","); }

}  // namespace

QString normaliseLineEnds(QString text) {
  // Most texts end their lines with LF alone; they are not copied.
  if (!text.contains(QLatin1Char('\r'))) return text;
  const qsizetype n = text.size();
  // Rewriting in place works because out never overtakes i: the six characters a CR LF b CR c
  // become the five a LF b LF c.
  QChar* data = text.data();
  qsizetype out = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (data[i] == QLatin1Char('\r')) {
      data[out++] = QLatin1Char('\n');
      if (i + 1 < n && data[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      data[out++] = data[i];
    }
  }
  text.truncate(out);
  return text;
}

// Line feeds and characters inside quotes count too, so this measures the size of a text, not its
// number of fields.
qsizetype separatorCount(const QString& text) {
  qsizetype count = 0;
  for (const QChar c : text)
    if (isSeparatorCharacter(c)) ++count;
  return count;
}

// Only characters are tested, not the form of a number: an empty text passes, and so does "e-+".
bool holdsOnlyNumberCharacters(const QString& text) {
  for (const QChar c : text) {
    if (c.isSpace() || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) continue;
    switch (c.unicode()) {
      case '-': case '+': case '.': case ',': case 'e': case 'E':
        continue;
      default:
        return false;
    }
  }
  return true;
}

SeparatorChoice chooseSeparator(const QString& text, qsizetype lineCount) {
  SeparatorChoice choice;
  if (occursOutsideQuotes(text, QLatin1Char('\t'))) {
    choice.separator.kind = SeparatorKind::Tab;
  } else if (occursOutsideQuotes(text, QLatin1Char(',')) && !decimalPointIsComma()) {
    choice.separator.kind = SeparatorKind::Comma;
  } else if (!holdsOnlyNumberCharacters(text) && text.count(QLatin1Char('\n')) <= 1) {
    choice.separator.kind = SeparatorKind::Tab;
  } else {
    choice.separator.kind = SeparatorKind::WhiteSpace;
    // Untrimmed, a line indented by spaces would start with an empty field and shift its values
    // one column right.
    choice.trimLines = true;
  }
  // This overrides the kind chosen above but leaves trimLines: "1 2 3" alone stays one trimmed
  // field.
  if (lineCount < 2) choice.separator.kind = SeparatorKind::Tab;
  choice.separator.quoteAware = text.contains(quote);
  return choice;
}

// Lines of words without tabs or commas stay whole here, where chooseSeparator would split several
// of them at white space.
FieldSeparator chooseReducedSeparator(const QString& text) {
  FieldSeparator separator;
  if (occursOutsideQuotes(text, QLatin1Char('\t')))
    separator.kind = SeparatorKind::Tab;
  else if (occursOutsideQuotes(text, QLatin1Char(',')) && !decimalPointIsComma())
    separator.kind = SeparatorKind::Comma;
  else if (holdsOnlyNumberCharacters(text))
    separator.kind = SeparatorKind::WhiteSpace;
  else
    separator.kind = SeparatorKind::Tab;
  separator.quoteAware = text.contains(quote);
  return separator;
}

QStringList splitFields(const QString& line, FieldSeparator separator) {
  // quotesAfter(i) = the quotes after position i, counted down as the scan moves right.
  qsizetype quotesAfter = separator.quoteAware ? line.count(quote) : 0;
  const auto isSeparator = [&](QChar c) {
    switch (separator.kind) {
      case SeparatorKind::Tab: return c == QLatin1Char('\t');
      case SeparatorKind::Comma: return c == QLatin1Char(',');
      case SeparatorKind::WhiteSpace: return c.isSpace();
    }
    return false;
  };
  QStringList fields;
  qsizetype fieldStart = 0;
  const qsizetype n = line.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = line[i];
    if (c == quote && separator.quoteAware) --quotesAfter;
    if (!isSeparator(c)) {
      ++i;
      continue;
    }
    // A run of white space is one separator; its characters hold no quote, so the whole run
    // is inside or outside quotes alike.
    qsizetype end = i + 1;
    if (separator.kind == SeparatorKind::WhiteSpace)
      while (end < n && line[end].isSpace()) ++end;
    // In a,"b,c",d the commas see 2, 1 and 0 quotes after them, so only the outer two split.
    // Without quoteAware the count stays 0 and every separator splits.
    if (quotesAfter % 2 == 0) {
      fields.append(line.mid(fieldStart, i - fieldStart));
      fieldStart = end;
    }
    i = end;
  }
  // The rest is appended even when empty, so the result holds at least one field and "a," gives
  // two.
  fields.append(line.mid(fieldStart));
  return fields;
}

QString cleanField(const QString& field, BareQuotePair bare) {
  QString text = field.trimmed();
  // A lone quote both starts and ends the text; the minimum length keeps it from being stripped.
  const qsizetype shortest = bare == BareQuotePair::Remove ? 2 : 3;
  if (text.size() >= shortest && text.startsWith(quote) && text.endsWith(quote))
    return text.mid(1, text.size() - 2);
  return text;
}

bool holdsSeparator(const QString& text) {
  for (const QChar c : text)
    if (isSeparatorCharacter(c)) return true;
  return false;
}

QString quoted(const QString& text) { return quote + text + quote; }

int leadingHeaderLines(const QString& text, SeparatorChoice choice) {
  // The rule looks at a hundred lines below the names at most.
  constexpr int sampledLines = 103;
  std::vector<hv::Text_record> records;
  qsizetype start = 0;
  // A final line feed moves start to the text's size, so it adds no empty record.
  for (int i = 0; i < sampledLines && start < text.size(); ++i) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    QString line = text.mid(start, end - start);
    start = end + 1;
    if (choice.trimLines) line = line.trimmed();
    hv::Text_record record;
    record.line = i + 1;
    for (const QString& field : splitFields(line, choice.separator))
      record.fields.push_back(cleanField(field).toStdString());
    records.push_back(std::move(record));
  }
  return hv::detect_header_lines(records, '.', hv::Date_form());
}

std::pair<int, int> pasteAnchor(const QItemSelection& selection) {
  if (selection.isEmpty()) return {0, 0};
  int row = INT_MAX;
  int column = INT_MAX;
  for (const QItemSelectionRange& range : selection) {
    row = std::min(row, range.top());
    column = std::min(column, range.left());
  }
  return {row, column};
}

// separatorCount must be above zero. For 50000 lines with 2000000 separators the limit is 25000,
// giving 10000.
qsizetype truncatedLineCount(qsizetype lineCount, qsizetype separatorCount) {
  const double limit = static_cast<double>(lineCount) * 1000000.0 / static_cast<double>(separatorCount);
  if (limit < 1.0) return 0;
  qsizetype power = 1;
  while (static_cast<double>(power) * 10.0 <= limit) power *= 10;
  return power;
}

}  // namespace table_text
