#include "desktop/data/spreadsheet_model.hpp"

#include "desktop/data/date_display.hpp"

#include "utility/sheet/column_names.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QBrush>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Row 0 holds the descriptions, row 1 the names; the data begin below.
constexpr int namesRow = 1;
constexpr int firstDataRow = 2;

// Qt 6 compares a string and a number as different values; a cell compares by its text, so
// that 2.5 written over the text "2.5" is no change. An invalid value reads as the empty text,
// so emptying an empty cell is no change either and takes no place in the short history.
bool sameCellValue(const QVariant& current, const QString& text) {
  return current.toString() == text;
}

}  // namespace

SpreadsheetModel::SpreadsheetModel(QObject* parent)
    : QAbstractTableModel(parent), sheet(std::make_shared<hv::Spreadsheet_data>(std::string())) {
  undoStack.setUndoLimit(10);
}

SpreadsheetModel::~SpreadsheetModel() = default;

int SpreadsheetModel::dataRowCount() const { return sheet ? sheet->csv.row_count() : 0; }

int SpreadsheetModel::dataColumnCount() const { return sheet ? sheet->csv.column_count() : 0; }

bool SpreadsheetModel::cellExists(int row, int column) const {
  return row >= 0 && column >= 0 && column < dataColumnCount() && row < dataRowCount();
}

QVariant SpreadsheetModel::cellText(int row, int column) const {
  if (!cellExists(row, column)) return {};
  // One buffer for every call: the model lives on the interface thread, and a real's text
  // would not fit a short string.
  thread_local std::string text;
  hv::cell_to_string(sheet->csv.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)],
                     text);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Decided by the table itself, not by what the views show: a table put in place before its
// view has grown must not lose its hidden rows to a trim.
bool SpreadsheetModel::cellHoldsValue(int row, int column) const {
  return cellExists(row, column) &&
         !hv::cell_is_empty(
             sheet->csv.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]);
}

void SpreadsheetModel::resizeTable(int rows, int columns) {
  sheet->csv.resize(rows, columns);
  sheet->update_byte_count();
}

void SpreadsheetModel::enlargeTable(int rows, int columns) {
  const int newRows = std::max(rows, dataRowCount());
  const int newColumns = std::max(columns, dataColumnCount());
  if (newRows != dataRowCount() || newColumns != dataColumnCount()) resizeTable(newRows, newColumns);
}

int SpreadsheetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : visibleRowCount;
}

int SpreadsheetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : visibleColumnCount;
}

QVariant SpreadsheetModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  const int column = index.column();
  if (column < 0 || column >= visibleColumnCount || row < 0 || row >= visibleRowCount ||
      !index.model() || role > Qt::BackgroundRole)
    return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole: {
      // A data cell's date-time shows, and is edited, in ISO 8601: the sheet's own
      // month-first form reads as another date in most locales.
      if (row >= firstDataRow && cellExists(row, column)) {
        const QString date = displayedDateText(
            hv::cell_text(sheet->csv.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]));
        if (!date.isEmpty()) return date;
      }
      return cellText(row, column);
    }
    case Qt::FontRole:
      return row < rowHeaders.size() ? rowHeaders[row].font : QVariant();
    case Qt::TextAlignmentRole: {
      if (!cellExists(row, column)) return {};
      if (row < rowHeaders.size()) return rowHeaders[row].alignment;
      // Numbers are centred, texts of words read from the left.
      const std::string_view text = hv::cell_text(
          sheet->csv.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]);
      const bool words = text.find(' ') != std::string_view::npos;
      return static_cast<int>(words ? (Qt::AlignLeft | Qt::AlignVCenter)
                                    : (Qt::AlignHCenter | Qt::AlignVCenter));
    }
    case Qt::BackgroundRole: {
      static const QVariant white = QBrush(Qt::white, Qt::SolidPattern);
      return white;
    }
    default:
      return {};
  }
}

bool SpreadsheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!sheet || role != Qt::EditRole || index.row() != namesRow || value.toString().isEmpty())
    return writeCell(index, value, role, false);
  // The other columns' names in their order, then the typed one last, so that it is the one
  // renamed if any is. A column without a name is named by its letters when the data are
  // typed: a typed name must not be those either.
  std::vector<std::string> names;
  const int columns = std::max(dataColumnCount(), index.column() + 1);
  for (int c = 0; c < columns; ++c) {
    if (c == index.column()) continue;
    const std::string name = cellText(namesRow, c).toString().toStdString();
    names.push_back(name.empty() ? hv::column_letters(c) : name);
  }
  const std::string typed = value.toString().toStdString();
  names.push_back(typed);
  int occurrence = 0;
  for (const hv::Column_rename& rename : hv::make_names_unique(names))
    if (static_cast<std::size_t>(rename.column) + 1 == names.size()) occurrence = rename.occurrence;
  if (occurrence == 0) return writeCell(index, value, role, false);
  const QString given = QString::fromStdString(names.back());
  if (!writeCell(index, given, role, false)) return false;
  emit nameMadeUnique(index.column(), value.toString(), given, occurrence);
  return true;
}

QVariant SpreadsheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0 || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  if (orientation == Qt::Horizontal) {
    if (section >= columnCount()) return {};
    if (section < columnHeaders.size()) return columnHeaders[section].label;
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString label;
    for (int a = section - static_cast<int>(columnHeaders.size()); a >= 0; a = a / 26 - 1)
      label.prepend(QLatin1Char(letters[a % 26]));
    return label;
  }
  if (section >= rowCount()) return {};
  if (section < rowHeaders.size()) return rowHeaders[section].label;
  return QString::number(section - static_cast<int>(rowHeaders.size()) + 1);
}

bool SpreadsheetModel::insertRows(int, int count, const QModelIndex& parent) {
  return growRows(count, parent);
}

bool SpreadsheetModel::insertColumns(int, int count, const QModelIndex& parent) {
  return growColumns(count, parent);
}

bool SpreadsheetModel::removeRows(int, int count, const QModelIndex& parent) {
  return shrinkRows(count, parent);
}

bool SpreadsheetModel::removeColumns(int, int count, const QModelIndex& parent) {
  return shrinkColumns(count, parent);
}

Qt::ItemFlags SpreadsheetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QAbstractTableModel::flags(index);
  if (index.isValid() && index.row() < visibleRowCount && index.column() < visibleColumnCount)
    result |= Qt::ItemIsEditable;
  return result;
}

bool SpreadsheetModel::writeCell(const QModelIndex& index, const QVariant& value, int role,
                                 bool noUndo) {
  if (!sheet || index.row() < 0 || index.column() < 0 || role != Qt::EditRole || !index.model())
    return false;
  // The value travels as its text, which is what the table parses; empty text clears. A
  // date-time typed (or shown and pasted back) in ISO 8601 is stored in the sheet's own form,
  // which its column typing reads.
  QString text = value.toString();
  if (index.row() >= firstDataRow) {
    const std::string sheetForm = sheetDateText(text);
    if (!sheetForm.empty()) text = QString::fromStdString(sheetForm);
  }
  const QVariant newValue = text.isEmpty() ? QVariant() : QVariant(text);
  // What the cell stores, not what it shows, so that undo puts back the stored text.
  const QVariant current = cellText(index.row(), index.column());
  if (sameCellValue(current, text)) return true;
  if (noUndo) {
    SetDataCommand command(this, current, newValue, index.row(), index.column());
    command.redo();
  } else {
    undoStack.push(new SetDataCommand(this, current, newValue, index.row(), index.column()));
  }
  return true;
}

bool SpreadsheetModel::setCellData(int row, int column, const QVariant& value, int role,
                                   bool noUndo) {
  const bool outside = column < 0 || column >= visibleColumnCount || row < 0 || row >= visibleRowCount;
  if (outside && value.isValid() && !value.toString().isEmpty()) {
    if (row >= visibleRowCount) growRows(row + 1 - visibleRowCount);
    if (column >= visibleColumnCount) growColumns(column + 1 - visibleColumnCount);
  }
  return writeCell(index(row, column), value, role, noUndo);
}

bool SpreadsheetModel::growRows(int count, const QModelIndex& parent) {
  if (count < 0 || count > INT_MAX - visibleRowCount) return false;
  if (count == 0) return true;
  beginInsertRows(parent, visibleRowCount, visibleRowCount + count - 1);
  visibleRowCount += count;
  endInsertRows();
  return true;
}

bool SpreadsheetModel::growColumns(int count, const QModelIndex& parent) {
  if (count < 0 || count > INT_MAX - visibleColumnCount) return false;
  if (count == 0) return true;
  beginInsertColumns(parent, visibleColumnCount, visibleColumnCount + count - 1);
  visibleColumnCount += count;
  endInsertColumns();
  return true;
}

bool SpreadsheetModel::shrinkRows(int count, const QModelIndex& parent) {
  if (count < 0) return false;
  if (count == 0) return true;
  if (count > visibleRowCount || visibleRowCount - count < dataRowCount()) return false;
  beginRemoveRows(parent, visibleRowCount - count, visibleRowCount - 1);
  visibleRowCount -= count;
  endRemoveRows();
  return true;
}

bool SpreadsheetModel::shrinkColumns(int count, const QModelIndex& parent) {
  if (count < 0) return false;
  if (count == 0) return true;
  if (count > visibleColumnCount || visibleColumnCount - count < dataColumnCount()) return false;
  beginRemoveColumns(parent, visibleColumnCount - count, visibleColumnCount - 1);
  visibleColumnCount -= count;
  endRemoveColumns();
  return true;
}

void SpreadsheetModel::coverTable() {
  if (visibleRowCount < dataRowCount()) growRows(dataRowCount() - visibleRowCount);
  if (visibleColumnCount < dataColumnCount()) growColumns(dataColumnCount() - visibleColumnCount);
}

bool SpreadsheetModel::isRowEmpty(int row) const {
  if (row < 0) return false;
  const int columns = dataColumnCount();
  if (columns == 0 || row >= dataRowCount()) return true;
  // A filled row is most often filled to its end: its last cell decides at once.
  if (cellHoldsValue(row, columns - 1)) return false;
  for (int column = 0; column < columns; ++column)
    if (cellHoldsValue(row, column)) return false;
  return true;
}

bool SpreadsheetModel::isColumnEmpty(int column) const {
  if (column < 0) return false;
  if (column >= dataColumnCount()) return true;
  const int rows = dataRowCount();
  if (rows != 0 && cellHoldsValue(rows - 1, column)) return false;
  for (int row = 0; row < rows; ++row)
    if (cellHoldsValue(row, column)) return false;
  return true;
}

void SpreadsheetModel::trim() {
  if (!sheet) return;
  std::vector<hv::CSV_data::Column>& columns = sheet->csv.columns;
  const int oldRows = dataRowCount();
  const std::size_t oldColumns = columns.size();
  while (!columns.empty() && isColumnEmpty(dataColumnCount() - 1)) columns.pop_back();
  int rows = dataRowCount();
  while (!columns.empty() && rows >= 1 && isRowEmpty(rows - 1)) --rows;
  if (rows != dataRowCount()) sheet->csv.resize(rows, dataColumnCount());
  if (rows != oldRows || columns.size() != oldColumns) sheet->update_byte_count();
}

void SpreadsheetModel::emitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  if (!batchOpen) {
    emit dataChanged(topLeft, bottomRight);
    return;
  }
  pendingTopLeft = pendingTopLeft.isValid()
                       ? index(std::min(pendingTopLeft.row(), topLeft.row()),
                               std::min(pendingTopLeft.column(), topLeft.column()))
                       : topLeft;
  pendingBottomRight = pendingBottomRight.isValid()
                           ? index(std::max(pendingBottomRight.row(), bottomRight.row()),
                                   std::max(pendingBottomRight.column(), bottomRight.column()))
                           : bottomRight;
}

void SpreadsheetModel::refresh() {
  emitDataChanged(index(0, 0), index(visibleRowCount - 1, visibleColumnCount - 1));
}
