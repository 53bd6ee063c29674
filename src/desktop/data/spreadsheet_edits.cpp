// The undoable edits of a spreadsheet model: the command of one cell, the batch frame, and the
// moves of whole data rows and columns.
//
// Rows and columns are never inserted into or removed from the table as structures: the table
// grows or is trimmed at its end and the values move cell by cell through recorded writes, so
// that undo only ever has to put cell values back.

#include "desktop/data/spreadsheet_model.hpp"

#include "utility/sheet/spreadsheet_data.hpp"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

// The growth that makes the visible area end one beyond `position`, within int.
int growthBeyond(int position, int visible) {
  const std::int64_t wanted = static_cast<std::int64_t>(position) - visible + 2;
  return static_cast<int>(std::min<std::int64_t>(wanted, INT_MAX - static_cast<std::int64_t>(visible)));
}

}  // namespace

SpreadsheetModel::SetDataCommand::SetDataCommand(SpreadsheetModel* model, QVariant oldValue,
                                                 QVariant newValue, int row, int column)
    : model(model), oldValue(std::move(oldValue)), newValue(std::move(newValue)), row(row),
      column(column) {}

SpreadsheetModel::SetDataCommand::~SetDataCommand() = default;

void SpreadsheetModel::SetDataCommand::undo() { apply(oldValue); }

void SpreadsheetModel::SetDataCommand::redo() { apply(newValue); }

bool SpreadsheetModel::SetDataCommand::apply(const QVariant& value) {
  if (!model || !model->sheet) return false;
  // An undone edit far below the view's edge brings the cell back into sight first.
  if (row >= model->visibleRowCount) model->growRows(growthBeyond(row, model->visibleRowCount));
  if (column >= model->visibleColumnCount)
    model->growColumns(growthBeyond(column, model->visibleColumnCount));
  const QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
  if (!model->cellExists(row, column)) {
    if (text.isEmpty()) return true;
    model->enlargeTable(row + 1, column + 1);
  }
  const QByteArray bytes = text.toUtf8();
  model->sheet->csv.set_cell_text(row, column, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const QModelIndex cell = model->index(row, column);
  model->emitDataChanged(cell, cell);
  return true;
}

// The table that is not shown waits here; undo and redo exchange it with the sheet's.
class SpreadsheetModel::ReplaceTableCommand : public QUndoCommand {
 public:
  ReplaceTableCommand(SpreadsheetModel* model, hv::CSV_data table, const QString& text)
      : QUndoCommand(text), model_(model), other_(std::move(table)) {}

  void undo() override { exchange(); }
  void redo() override { exchange(); }

 private:
  void exchange() {
    if (!model_->sheet) return;
    model_->sheet->csv.swap(other_);
    model_->sheet->update_byte_count();
    model_->coverTable();
    model_->refresh();
  }

  SpreadsheetModel* model_;
  hv::CSV_data other_;
};

void SpreadsheetModel::replaceTable(hv::CSV_data table, const QString& text) {
  if (!sheet) return;
  undoStack.push(new ReplaceTableCommand(this, std::move(table), text));
}

void SpreadsheetModel::beginBatch() {
  batchOpen = true;
  pendingTopLeft = QModelIndex();
  pendingBottomRight = QModelIndex();
}

void SpreadsheetModel::endBatch() {
  batchOpen = false;
  emit dataChanged(pendingTopLeft, pendingBottomRight);
}

void SpreadsheetModel::beginBatchEdit(const QString& text) {
  undoStack.beginMacro(text);
  beginBatch();
}

void SpreadsheetModel::endBatchEdit() {
  undoStack.endMacro();
  endBatch();
}

// The value travels as the source cell's text and is parsed again: an integer moves exactly,
// a real with the 15 significant digits of its text.
void SpreadsheetModel::copyCell(int fromRow, int fromColumn, int toRow, int toColumn) {
  setCellData(toRow, toColumn, cellText(fromRow, fromColumn), Qt::EditRole, false);
}

void SpreadsheetModel::emptyCell(int row, int column) {
  setCellData(row, column, QVariant(), Qt::EditRole, false);
}

bool SpreadsheetModel::insertDataRows(int row, int count) {
  if (row < 0 || count < 0 || row > dataRowCount()) return false;
  // Below the data every row is empty already: inserting there changes nothing.
  if (count == 0 || dataColumnCount() == 0 || row == dataRowCount()) return true;
  if (count > INT_MAX - dataRowCount()) return false;
  beginBatchEdit(QStringLiteral("Insert data rows"));
  resizeTable(dataRowCount() + count, dataColumnCount());
  coverTable();
  for (int c = 0; c < dataColumnCount(); ++c) {
    for (int r = dataRowCount() - 1; r >= row + count; --r) copyCell(r - count, c, r, c);
    for (int r = row; r < row + count; ++r) emptyCell(r, c);
  }
  endBatchEdit();
  return true;
}

bool SpreadsheetModel::insertDataColumns(int column, int count) {
  if (count < 0 || column < 0 || column > columnCount()) return false;
  if (count == 0 || column >= dataColumnCount()) return true;
  if (count > INT_MAX - dataColumnCount()) return false;
  beginBatchEdit(QStringLiteral("Insert data columns"));
  resizeTable(dataRowCount(), dataColumnCount() + count);
  coverTable();
  for (int c = dataColumnCount() - 1; c >= column + count; --c)
    for (int r = 0; r < dataRowCount(); ++r) copyCell(r, c - count, r, c);
  for (int c = column; c < column + count; ++c)
    for (int r = 0; r < dataRowCount(); ++r) emptyCell(r, c);
  endBatchEdit();
  return true;
}

bool SpreadsheetModel::removeDataRows(int row, int count) {
  if (count < 0 || row < 0 || count > visibleRowCount) return false;
  // The range must end before the last visible row (a column range may end at the last
  // visible column).
  if (static_cast<std::int64_t>(row) + count >= visibleRowCount) return false;
  if (count == 0 || dataColumnCount() == 0 || row >= dataRowCount()) return true;
  const int n = std::min(count, dataRowCount() - row);  // only rows that hold data go
  beginBatchEdit(QStringLiteral("Remove data rows"));
  coverTable();
  for (int c = 0; c < dataColumnCount(); ++c) {
    for (int r = row; r + n < dataRowCount(); ++r) copyCell(r + n, c, r, c);
    for (int r = dataRowCount() - n; r < dataRowCount(); ++r) emptyCell(r, c);
  }
  trim();
  endBatchEdit();
  return true;
}

bool SpreadsheetModel::removeDataColumns(int column, int count) {
  if (column < 0 || column >= visibleColumnCount || count < 0 ||
      static_cast<std::int64_t>(column) + count > visibleColumnCount)
    return false;
  if (count == 0 || column >= dataColumnCount()) return true;
  const int n = std::min(count, dataColumnCount() - column);
  beginBatchEdit(QStringLiteral("Remove data columns"));
  coverTable();
  for (int c = column; c + n < dataColumnCount(); ++c)
    for (int r = 0; r < dataRowCount(); ++r) copyCell(r, c + n, r, c);
  for (int c = dataColumnCount() - n; c < dataColumnCount(); ++c)
    for (int r = 0; r < dataRowCount(); ++r) emptyCell(r, c);
  trim();
  endBatchEdit();
  return true;
}
