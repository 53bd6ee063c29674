// The spreadsheet view's text exchange: paste (also the engine of the data import), copy,
// cut and clear.

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/data/table_text_exchange.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QApplication>
#include <QClipboard>
#include <QUndoCommand>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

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
  // The index's own model: a large paste writes into a private copy on its worker thread.
  auto* target = qobject_cast<SpreadsheetModel*>(const_cast<QAbstractItemModel*>(index.model()));
  return target != nullptr && target->writeCell(index, value, Qt::EditRole, noUndo);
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
  // Work that waits meanwhile would install a result made from the data as they were.
  if (isWaitingForBackgroundWork()) return;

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
  // The dialog serves events: no other background work may start over this sheet meanwhile.
  const BackgroundWaitScope waiting;
  if (large)
    pasteInBackground(*dialog, text, lines, row, column);
  else
    pasteInPlace(*dialog, text, lines, row, column);
  dialog->setValue(dialog->maximum());
  growViewRows();
  growViewColumns();
}

namespace {

// Where a paste's lines went.
struct PastedBlock {
  int maxRow = 0;
  int maxColumn = 0;
  bool cancelled = false;
};

// Writes the first `lines` lines of `text` into `m` from (row, column) on, through `write`,
// which answers whether the cell took the value (a refusal fails the paste: no value is lost
// in silence); `stop(i)` is asked before line i and before each cell, and ends the paste when
// it answers true.
template <class Write, class Stop>
PastedBlock pasteLines(SpreadsheetModel& m, const QString& text, qsizetype lines, int row, int column,
                       const table_text::SeparatorChoice& choice, Write write, Stop stop) {
  PastedBlock block{row, column, false};
  if (row + lines > m.rowCount()) m.growRows(static_cast<int>(row + lines - m.rowCount() + 1));
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < lines; ++i) {
    if (stop(i)) {
      block.cancelled = true;
      break;
    }
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
    QString line = text.mid(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (choice.trimLines) line = line.trimmed();
    const QStringList fields = table_text::splitFields(line, choice.separator);
    const qint64 reach = static_cast<qint64>(column) + fields.size();
    if (reach >= m.columnCount())
      m.growColumns(static_cast<int>(std::min<qint64>(reach + 1 - m.columnCount(), INT_MAX / 2)));
    if (i == lines - 1 && fields.size() == 1 && fields.front().isEmpty()) break;
    for (qsizetype k = 0; k < fields.size(); ++k) {
      if (stop(i)) {
        block.cancelled = true;
        break;
      }
      const int targetRow = static_cast<int>(row + i);
      const int target = static_cast<int>(std::min<qint64>(column + k, INT_MAX));
      // The view gives spare rows and columns back while the paste serves events (a row header
      // widened by the grown rows narrows the viewport): the cell is brought back into the
      // visible area, or its value would be dropped.
      if (targetRow >= m.rowCount()) m.growRows(targetRow + 1 - m.rowCount());
      if (target >= m.columnCount())
        m.growColumns(static_cast<int>(std::min<qint64>(reach + 1 - m.columnCount(), INT_MAX / 2)));
      if (!write(m.index(targetRow, target), QVariant(table_text::cleanField(fields[k]))))
        throw std::runtime_error("the value for row " + std::to_string(static_cast<qint64>(targetRow) + 1) +
                                 ", column " + std::to_string(static_cast<qint64>(target) + 1) +
                                 " could not be written");
      block.maxColumn = std::max(block.maxColumn, target);
    }
    if (block.cancelled) break;
    block.maxRow = std::max(block.maxRow, static_cast<int>(row + i));
  }
  return block;
}

}  // namespace

void SpreadsheetView::pasteInPlace(ProgressPrompt& dialog, const QString& text, qsizetype lines, int row,
                                   int column) {
  SpreadsheetModel* m = sheetModel();
  m->beginBatchEdit(QStringLiteral("Paste string"));
  bool macroOpen = true;
  try {
    dialog.setMaximum(static_cast<int>(lines));
    const table_text::SeparatorChoice choice = table_text::chooseSeparator(text, lines);
    serveEvents(dialog);
    const qsizetype step = lines / 1024 + 1;
    qsizetype shown = -1;
    const PastedBlock block = pasteLines(
        *m, text, lines, row, column, choice,
        [&](const QModelIndex& index, const QVariant& value) { return writePastedCell(index, value, false); },
        [&](qsizetype i) {
          if (i != shown && i % step == 0) dialog.setValue(static_cast<int>(i));
          if (i != shown) {
            shown = i;
          } else {
            serveEvents(dialog);
          }
          return dialog.wasCanceled();
        });
    if (block.cancelled) {
      m->undoStack.endMacro();
      macroOpen = false;
      // Back as it was, with the paste left to redo. The batch stays open, so the undo's
      // changes join the one notice at the end.
      m->beginBatch();
      m->undoStack.undo();
      m->trim();
    } else {
      selectBlock(row, column, block.maxRow, block.maxColumn);
      m->trim();
      m->undoStack.endMacro();
      macroOpen = false;
    }
  } catch (const std::exception& failure) {
    showPasteFailure(failure);
    if (macroOpen) m->undoStack.endMacro();
  }
  m->endBatch();
}

void SpreadsheetView::pasteInBackground(ProgressPrompt& dialog, const QString& text, qsizetype lines, int row,
                                        int column) {
  SpreadsheetModel* live = sheetModel();
  dialog.setMaximum(static_cast<int>(lines));
  // The paste writes into a copy of the table on a thread of its own, in a model of its own
  // that no view shows; the copy then takes the table's place as one step of the history.
  struct Shared {
    std::atomic<qsizetype> line{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable finished;
    hv::CSV_data table;
    PastedBlock block;
    std::optional<std::string> failure;
  } shared;
  shared.table = live->sheet->csv;
  const int visibleRows = live->rowCount();
  const int visibleColumns = live->columnCount();
  std::thread worker([&] {
    {
      background_detail::beforeWork();
      SpreadsheetModel copy;
      copy.sheet = std::make_shared<hv::Spreadsheet_data>();
      copy.sheet->csv.swap(shared.table);
      copy.sheet->update_byte_count();
      copy.growRows(visibleRows - copy.rowCount());
      copy.growColumns(visibleColumns - copy.columnCount());
      try {
        const table_text::SeparatorChoice choice = table_text::chooseSeparator(text, lines);
        shared.block = pasteLines(
            copy, text, lines, row, column, choice,
            [&](const QModelIndex& index, const QVariant& value) { return writePastedCell(index, value, true); },
            [&](qsizetype i) {
              shared.line.store(i, std::memory_order_relaxed);
              return shared.stop.load(std::memory_order_relaxed);
            });
        copy.trim();
      } catch (const std::exception& failure) {
        shared.failure = failure.what();
      }
      copy.sheet->csv.swap(shared.table);
    }
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.done.store(true);
    }
    shared.finished.notify_all();
  });
  bool cancelled = false;
  while (!shared.done.load()) {
    dialog.setValue(static_cast<int>(shared.line.load(std::memory_order_relaxed)));
    if (!cancelled && dialog.wasCanceled()) {
      cancelled = true;
      shared.stop.store(true);
    }
    serveEvents(dialog);
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return shared.done.load(); });
  }
  worker.join();

  if (shared.failure) {
    // What was written stays, as a failed paste in place keeps its cells; it came without
    // records, so no older step may be undone over it.
    live->beginBatch();
    live->sheet->csv.swap(shared.table);
    live->sheet->update_byte_count();
    live->growRows(std::max(0, live->sheet->csv.row_count() - live->rowCount()));
    live->growColumns(std::max(0, live->sheet->csv.column_count() - live->columnCount()));
    live->refresh();
    replaceHistory();
    live->endBatch();
    showPasteFailure(std::runtime_error(*shared.failure));
    return;
  }
  // Cancelled: the table was never touched.
  if (cancelled || shared.block.cancelled) return;
  live->replaceTable(std::move(shared.table), QStringLiteral("Paste string"));
  selectBlock(row, column, shared.block.maxRow, shared.block.maxColumn);
}

void SpreadsheetView::showPasteFailure(const std::exception& failure) {
  // The failure's text may hold pieces of the pasted data: never taken as markup.
  userPrompt().critical(this, tr("Error"), tr("The operation failed: ") + QString::fromUtf8(failure.what()),
                        Qt::PlainText);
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
