#pragma once
// The table widget of the data sheets. It shows a SpreadsheetModel as a sheet of unbounded
// size: the model's visible rows and columns are kept a few beyond both the viewport and the
// data, growing as the user scrolls, resizes or moves and shrinking when the user scrolls back.
// It draws a selection box of its own, exchanges cells with other programs as text (copy,
// cut, paste, clear; the paste is also the engine of the data import), runs undo and redo as
// one batch of the model each, and inserts or removes data rows and columns.
//
// The editing slots do nothing while the view or its viewport is disabled (a search of the
// sheet runs); copying always works.

#include <QItemSelection>
#include <QModelIndex>
#include <QString>
#include <QTableView>

#include <exception>
#include <memory>

class ProgressPrompt;
class QMenu;
class SpreadsheetModel;

class SpreadsheetView : public QTableView {
  Q_OBJECT

 public:
  explicit SpreadsheetView(QWidget* parent = nullptr);
  ~SpreadsheetView() override;

  // Must be a SpreadsheetModel.
  void setModel(QAbstractItemModel* model) override;

  // The cell menu, with its entries enabled as the selection and the history allow;
  // execContextMenu runs it.
  std::unique_ptr<QMenu> createContextMenu();

  // Whether the view and its viewport are both enabled, so that edits are allowed.
  bool editingEnabled() const;

 public slots:
  void clear();
  void copy();
  void cut();
  void paste();
  void pasteString(int row, int column, QString text);
  void undo();
  void redo();
  void selectAll() override;
  void verticalScrollBarSliderReleased();
  void horizontalScrollBarSliderReleased();
  void verticalScrollBarActionTriggered(int action);
  void horizontalScrollBarActionTriggered(int action);
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void updateSelectionBox();
  void growViewColumns();
  void shrinkViewColumns();
  void growViewRows();
  void shrinkViewRows();
  void insertDataColumnBefore();
  void insertDataColumnAfter();
  void removeDataColumn();
  void insertDataRowBefore();
  void insertDataRowAfter();
  void removeDataRow();
  void execHorizontalContextMenu(QPoint pos);
  void execVerticalContextMenu(QPoint pos);
  void execContextMenu(QPoint globalPos);

 signals:
  // Around every step back (forward false) or forth through the model's history, the one way
  // the history is stepped: before the step, and after it with the data it gave back shown.
  void historyStepping(bool forward);
  void historyStepped(bool forward);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  // Every cell a paste writes goes through here (a seam for tests that make a write fail), into
  // the index's model. A large paste calls it on its own worker thread with the index of a
  // private model: it must touch nothing else.
  virtual bool writePastedCell(const QModelIndex& index, const QVariant& value, bool noUndo);

 private:
  SpreadsheetModel* sheetModel() const;
  // The model, when the view may edit and has a current cell to insert or remove at.
  SpreadsheetModel* sheetAtCurrentCell() const;
  // One step of the history, as one batch of the model.
  void stepHistory(bool forward);
  // Lower edge of row r and right edge of column c in viewport coordinates.
  int rowBottom(int row) const;
  int columnRight(int column) const;
  bool shrinkViewRowsBy(int count);
  bool shrinkViewColumnsBy(int count);
  // The last steps of the sizing loops: bring the end of the sheet into view when it ends
  // inside the viewport.
  void followLastRow();
  void followLastColumn();
  void moveCurrent(int row, int column, bool extend);
  void selectBlock(int top, int left, int bottom, int right);
  // Drops the history and leaves one step with no text that does nothing: the sheet changed
  // in a way no undo can give back, and the project still counts as modified.
  void replaceHistory();
  // The two ways of a paste once its lines are known: cell by cell into the sheet, recorded
  // as one macro; or, for a large one, into a copy of the table on a worker thread, which
  // then replaces the sheet's table as one step.
  void pasteInPlace(ProgressPrompt& dialog, const QString& text, qsizetype lines, int row, int column);
  void pasteInBackground(ProgressPrompt& dialog, const QString& text, qsizetype lines, int row, int column);
  void showPasteFailure(const std::exception& failure);
};
