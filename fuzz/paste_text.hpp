#pragma once
// The paste engine's walk over a text, as the data sheet pastes it (and the legacy import
// through it): line ends normalised, the separator chosen for the whole text, every line split
// and every field cleaned and written into the sheet's cells below its two header rows; the
// sheet then becomes a data set. The widget and its model stay out: they add the undo history
// and the view, not the reading of the text.

#include "fuzz_support.hpp"
#include "desktop/data/table_text_exchange.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QString>

#include <algorithm>

namespace plx_fuzz {

// Keeps a pathological text (one field per character, say) from making the sheet enormous.
inline constexpr int paste_columns_most = 64;

inline void paste(QString text, hv::Spreadsheet_data& sheet, int first_row) {
  text = table_text::normaliseLineEnds(std::move(text));
  if (text.isEmpty()) return;
  qsizetype lines = text.count(QLatin1Char('\n'));
  if (!text.endsWith(QLatin1Char('\n'))) {
    text.append(QLatin1Char('\n'));
    ++lines;
  }
  const qsizetype separators = table_text::separatorCount(text);
  if (separators > 0) (void)table_text::truncatedLineCount(lines, separators);
  const table_text::SeparatorChoice choice = table_text::chooseSeparator(text, lines);
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < lines; ++i) {
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
    QString line = text.mid(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (choice.trimLines) line = line.trimmed();
    const QStringList fields = table_text::splitFields(line, choice.separator);
    if (i == lines - 1 && fields.size() == 1 && fields.front().isEmpty()) break;
    const int row = first_row + static_cast<int>(i);
    const int columns = static_cast<int>(std::min<qsizetype>(fields.size(), paste_columns_most));
    const int rows_now = sheet.csv.columns.empty() ? 0 : static_cast<int>(sheet.csv.columns[0].size());
    sheet.csv.resize(std::max(rows_now, row + 1),
                     std::max(static_cast<int>(sheet.csv.columns.size()), columns));
    for (int k = 0; k < columns; ++k) {
      const QByteArray cell = table_text::cleanField(fields[k]).toUtf8();
      sheet.csv.set_cell_text(row, k, cell.constData(), static_cast<std::size_t>(cell.size()));
    }
  }
  // The results tables' own reading of the same text.
  const table_text::FieldSeparator reduced = table_text::chooseReducedSeparator(text);
  for (const QString& line : text.split(QLatin1Char('\n')))
    for (const QString& field : table_text::splitFields(line, reduced))
      (void)table_text::cleanField(field, table_text::BareQuotePair::Keep);
}

inline void use_sheet(const hv::Spreadsheet_data& sheet) {
  math::Data_set d;
  d.assign_from_spreadsheet(sheet, false);
  (void)d.compute_stats();
}

}  // namespace plx_fuzz
