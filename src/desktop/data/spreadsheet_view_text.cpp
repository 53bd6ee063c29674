// The spreadsheet view's text exchange: paste (also the engine of the data import), copy,
// cut and clear.

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/data/table_text_exchange.hpp"
#include "desktop/shell/user_prompt.hpp"

#include <QApplication>
#include <QClipboard>
#include <QUndoCommand>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// Above these a paste or a clear is written without undo records.
constexpr qsizetype largePasteSeparators = 10000;
constexpr qsizetype largePasteCharacters = 100000;
constexpr qint64 largeClearCells = 10000;
// Above this many separators the user is offered to keep only the first lines.
constexpr double truncationSeparators = 1000000.0;

// Before the dialog shows, a key or click would reach the window in the middle of the paste
// (a nested edit in the open macro, a second paste); the dialog, once visible, is modal.
void serveEvents(ProgressPrompt& dialog) {
  dialog.processEvents(dialog.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents,
                       100);
}

}  // namespace

bool SpreadsheetView::writePastedCell(const QModelIndex& index, const QVariant& value, bool noUndo) {
  return sheetModel()->writeCell(index, value, Qt::EditRole, noUndo);
}

void SpreadsheetView::replaceHistory() {
  QUndoStack& stack = sheetModel()->undoStack;
  stack.clear();  // the open macro goes with it
  stack.push(new QUndoCommand());
}

void SpreadsheetView::paste() {
  if (!editingEnabled() || sheetModel() == nullptr) return;
  const auto [row, column] =
      table_text::pasteAnchor(selectionModel() != nullptr ? selectionModel()->selection() : QItemSelection());
  const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
  if (!text.isEmpty()) pasteString(row, column, text);
}

void SpreadsheetView::pasteString(int row, int column, QString text) {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr || !editingEnabled() || row < 0 || column < 0) return;

  text = table_text::normaliseLineEnds(std::move(text));
  if (text.isEmpty()) return;
  qsizetype lines = text.count(QLatin1Char('\n'));
  if (!text.endsWith(QLatin1Char('\n'))) {
    text.append(QLatin1Char('\n'));
    ++lines;
  }
  if (lines == 1 && text.trimmed().isEmpty()) return;

  const qsizetype separators = table_text::separatorCount(text);
  if (static_cast<double>(separators) > truncationSeparators) {
    const qsizetype kept = table_text::truncatedLineCount(lines, separators);
    const auto answer = userPrompt().question(
        this, tr("Truncate data?"),
        tr("The data is large for the local computer. Would you like to automatically truncate to "
           "the first %1 lines?")
            .arg(kept),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) lines = kept;
  }
  // A block of names over data pasted at the first data row: the names belong in the name
  // row (and descriptions above them), in the same step of the history.
  const int firstDataRow = static_cast<int>(m->rowHeaders.size());
  if (firstDataRow >= 2 && row == firstDataRow) {
    const table_text::SeparatorChoice early = table_text::chooseSeparator(text, lines);
    const int headers = table_text::leadingHeaderLines(text, early);
    if (headers > 0) {
      QString firstLine = text.left(text.indexOf(QLatin1Char('\n')));
      if (early.trimLines) firstLine = firstLine.trimmed();
      const qsizetype width = table_text::splitFields(firstLine, early.separator).size();
      bool headerRowsEmpty = true;
      for (int r = firstDataRow - headers; r < firstDataRow && headerRowsEmpty; ++r)
        for (qsizetype k = 0; k < width && headerRowsEmpty; ++k)
          headerRowsEmpty = m->data(m->index(r, static_cast<int>(column + k)), Qt::DisplayRole).toString().isEmpty();
      if (headerRowsEmpty ||
          userPrompt().question(this, tr("Column Names"),
                                tr("The first line of the pasted block looks like column names. Put them into "
                                   "the name row?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
        row -= headers;
    }
  }

  const bool large = separators > largePasteSeparators || text.size() > largePasteCharacters;
  // Rows are ints: a paste cannot reach beyond the last one.
  lines = std::min<qsizetype>(lines, INT_MAX - 2 - static_cast<qsizetype>(row));

  ProgressSetup setup;
  setup.title = tr("Setting Data");
  setup.label = tr("Parsing values...");
  setup.cancelText = tr("Cancel");
  setup.modality = Qt::WindowModal;
  const std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(this, setup);

  m->beginBatchEdit(QStringLiteral("Paste string"));
  bool macroOpen = true;
  try {
    dialog->setMaximum(static_cast<int>(lines));
    if (row + lines > m->rowCount()) m->growRows(static_cast<int>(row + lines - m->rowCount() + 1));
    const table_text::SeparatorChoice choice = table_text::chooseSeparator(text, lines);
    serveEvents(*dialog);

    int maxRow = row;
    int maxColumn = column;
    bool cancelled = false;
    const qsizetype step = lines / 1024 + 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < lines && !cancelled; ++i) {
      if (i % step == 0) dialog->setValue(static_cast<int>(i));
      if (dialog->wasCanceled()) {
        cancelled = true;
        break;
      }
      const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
      QString line = text.mid(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 1;
      if (choice.trimLines) line = line.trimmed();
      const QStringList fields = table_text::splitFields(line, choice.separator);
      const qint64 reach = static_cast<qint64>(column) + fields.size();
      if (reach >= m->columnCount())
        m->growColumns(static_cast<int>(std::min<qint64>(reach + 1 - m->columnCount(), INT_MAX / 2)));
      if (i == lines - 1 && fields.size() == 1 && fields.front().isEmpty()) break;
      for (qsizetype k = 0; k < fields.size(); ++k) {
        serveEvents(*dialog);
        if (dialog->wasCanceled()) {
          cancelled = true;
          break;
        }
        const int target = static_cast<int>(std::min<qint64>(column + k, INT_MAX));
        writePastedCell(m->index(static_cast<int>(row + i), target),
                        QVariant(table_text::cleanField(fields[k])), large);
        maxColumn = std::max(maxColumn, target);
      }
      maxRow = std::max(maxRow, static_cast<int>(row + i));
    }

    if (large) {
      replaceHistory();
      macroOpen = false;
      selectBlock(row, column, maxRow, maxColumn);
      m->trim();
    } else if (cancelled) {
      m->undoStack.endMacro();
      macroOpen = false;
      // Back as it was, with the paste left to redo. The batch stays open, so the undo's
      // changes join the one notice at the end.
      m->beginBatch();
      m->undoStack.undo();
      m->trim();
    } else {
      selectBlock(row, column, maxRow, maxColumn);
      m->trim();
      m->undoStack.endMacro();
      macroOpen = false;
    }
  } catch (const std::exception& failure) {
    // The failure's text may hold pieces of the pasted data: never taken as markup.
    userPrompt().critical(this, tr("Error"),
                          tr("The operation failed: ") + QString::fromUtf8(failure.what()),
                          Qt::PlainText);
    if (macroOpen) {
      // What was written stays; a large paste wrote it without records, so no older step
      // may be undone over it.
      if (large)
        replaceHistory();
      else
        m->undoStack.endMacro();
    }
  }
  m->endBatch();
  dialog->setValue(dialog->maximum());
  growViewRows();
  growViewColumns();
}

void SpreadsheetView::copy() {
  if (model() == nullptr || selectionModel() == nullptr) return;
  QString text;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      for (int c = range.left(); c <= range.right(); ++c) {
        if (c != range.left()) text += QLatin1Char('\t');
        const QString cell = model()->data(model()->index(r, c), Qt::DisplayRole).toString();
        text += table_text::holdsSeparator(cell) ? table_text::quoted(cell) : cell;
      }
      text += QLatin1String("\r\n");
    }
  }
  if (!text.isEmpty()) QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void SpreadsheetView::cut() {
  copy();
  if (editingEnabled()) clear();
}

void SpreadsheetView::clear() {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr || !editingEnabled() || selectionModel() == nullptr) return;
  m->beginBatchEdit(QStringLiteral("Clear selection"));
  bool wroteWithoutUndo = false;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    const qint64 rows = std::min(m->dataRowCount(), range.bottom() + 1) - range.top();
    const qint64 columns = std::min(m->dataColumnCount(), range.right() + 1) - range.left();
    const bool noUndo = rows > 0 && columns > 0 && rows * columns > largeClearCells;
    wroteWithoutUndo = wroteWithoutUndo || noUndo;
    for (int r = range.top(); r <= range.bottom() && r < m->dataRowCount(); ++r)
      for (int c = range.left(); c <= range.right() && c < m->dataColumnCount(); ++c)
        m->setCellData(r, c, QVariant(), Qt::EditRole, noUndo);
  }
  m->trim();
  // Older steps cannot be undone over cells that changed without a record.
  if (wroteWithoutUndo)
    replaceHistory();
  else
    m->undoStack.endMacro();
  m->endBatch();
}
