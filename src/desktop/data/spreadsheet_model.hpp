#pragma once
// The item model behind every spreadsheet view: one user table shown as a Qt table model.
//
// The views show more rows and columns than the table holds, so that the user can type
// anywhere; that visible size is the model's own and grows and shrinks on request, apart from
// the table's size. Every cell change goes through writeCell and is recorded on the model's
// undo stack; operations that change many cells run as one batch, which collects the change
// notices into one rectangle and emits a single dataChanged at its end.
//
// Only QtCore and QtGui: a model works, and is tested, without any window.

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVariant>
#include <QVector>

#include <memory>

namespace hv {
class CSV_data;
class Spreadsheet_data;
}

class SpreadsheetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // What one of the first rows (or columns) shows instead of the defaults.
  struct HeaderRecord {
    QVariant label;      // the header text of that row or column
    QVariant alignment;  // an int of Qt alignment flags for the cells of that row
    QVariant font;       // a QFont for the cells of that row; invalid: the default font
  };

  class SetDataCommand;
  class ReplaceTableCommand;

  explicit SpreadsheetModel(QObject* parent = nullptr);
  ~SpreadsheetModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // A name typed into the names row that another column already carries is given a counted
  // suffix (the second x becomes x_2), announced by nameMadeUnique: the variables take their
  // names from that row, and two alike would leave the later one named by its letters.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Rows and columns are only ever added at and taken from the end: the position is ignored.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The one way a cell changes. An empty text clears the cell; a value whose text equals the
  // cell's records nothing. With noUndo the write leaves no trace in the history.
  bool writeCell(const QModelIndex& index, const QVariant& value, int role, bool noUndo);
  // writeCell by position; a non-empty value beyond the visible edge grows the visible area
  // to end exactly at the cell first.
  bool setCellData(int row, int column, const QVariant& value, int role, bool noUndo);

  // The visible size. Shrinking never goes below the table's own size; none of these touches
  // the table.
  bool growRows(int count, const QModelIndex& parent = QModelIndex());
  bool growColumns(int count, const QModelIndex& parent = QModelIndex());
  bool shrinkRows(int count, const QModelIndex& parent = QModelIndex());
  bool shrinkColumns(int count, const QModelIndex& parent = QModelIndex());

  // The table's own size: the data rows and columns, apart from the visible size.
  int dataRowCount() const;
  int dataColumnCount() const;

  // Whether no cell of a data row (column) holds a value; false for a negative position, true
  // beyond the table.
  bool isRowEmpty(int row) const;
  bool isColumnEmpty(int column) const;
  // Drops trailing empty columns, then trailing empty rows, from the table. Records nothing,
  // emits nothing, keeps the visible size.
  void trim();

  void emitDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
  // Announces the whole visible area as changed (after `sheet` was replaced).
  void refresh();

  // Undoable moves of whole data rows and columns, each one macro of cell commands. False for
  // refused arguments, with nothing changed.
  bool insertDataRows(int row, int count);
  bool insertDataColumns(int column, int count);
  bool removeDataRows(int row, int count);
  bool removeDataColumns(int column, int count);

  // Puts a whole table in place of the sheet's as one step of the history, whose undo puts
  // the old table back; the visible area grows to cover it and all of it is announced. An
  // import builds its table apart and installs it so, which keeps the old one until then.
  void replaceTable(hv::CSV_data table, const QString& text);

  // One undo macro with its text and one batch: the writes in between emit nothing, and the
  // end emits one dataChanged over everything written (with invalid corners when nothing was).
  void beginBatchEdit(const QString& text);
  void endBatchEdit();
  // The batch alone, for writes that are not a new step of the history (an undo or a redo).
  void beginBatch();
  void endBatch();

  // Shared with the project, which holds the same table; owners may replace it and then call
  // refresh().
  std::shared_ptr<hv::Spreadsheet_data> sheet;

 signals:
  // The name typed into a column's names cell was `typed`; the column is named `given`, the
  // `occurrence`-th of the name (2 for the second).
  void nameMadeUnique(int column, const QString& typed, const QString& given, int occurrence);

 private:
  int visibleRowCount = 1;
  int visibleColumnCount = 1;

 public:
  QUndoStack undoStack;
  // Filled by the owners, who then announce the visible area through emitDataChanged.
  QVector<HeaderRecord> rowHeaders;
  QVector<HeaderRecord> columnHeaders;

 private:
  bool batchOpen = false;
  QModelIndex pendingTopLeft;
  QModelIndex pendingBottomRight;

  bool cellExists(int row, int column) const;
  // The cell's text; invalid when the cell does not exist.
  QVariant cellText(int row, int column) const;
  bool cellHoldsValue(int row, int column) const;
  // The table grown to at least rows x columns; every column keeps one common length.
  void enlargeTable(int rows, int columns);
  void resizeTable(int rows, int columns);
  // The visible area made to cover the table, so that the moves reach every data cell.
  void coverTable();
  // Copies a cell through its text, and empties one, as recorded cell writes.
  void copyCell(int fromRow, int fromColumn, int toRow, int toColumn);
  void emptyCell(int row, int column);
};

// The edit of one cell. Never merged with its neighbours, so that every edit is one step.
class SpreadsheetModel::SetDataCommand : public QUndoCommand {
 public:
  SetDataCommand(SpreadsheetModel* model, QVariant oldValue, QVariant newValue, int row,
                 int column);
  ~SetDataCommand() override;

  void undo() override;
  void redo() override;
  // Writes the value into the cell, growing the visible area to two beyond the cell and the
  // table to hold it; false only without a model or table.
  bool apply(const QVariant& value);

  SpreadsheetModel* model;  // not owned; its undo stack owns this command
  QVariant oldValue;
  QVariant newValue;
  int row;
  int column;
};
