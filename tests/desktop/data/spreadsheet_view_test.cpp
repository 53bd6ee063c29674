// The spreadsheet view as a user meets it: its growing and shrinking sheet, the keys, the cell
// menu, undo and redo, and the painted selection box.

#include "desktop/data/spreadsheet_view_fixture.hpp"
#include "desktop/test_output.hpp"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using plx_test::SheetView;

// The result is in viewport coordinates, the first pixel below the row. It moves with scrolling,
// so it can be compared directly with the viewport's height.
int lowerEdge(const SpreadsheetView& view, int row) {
  return view.rowViewportPosition(row) + view.rowHeight(row);
}
int rightEdge(const SpreadsheetView& view, int column) {
  return view.columnViewportPosition(column) + view.columnWidth(column);
}

// Qt makes a cell's editor a child of the viewport. A closed editor may remain there hidden until
// it is deleted, so its presence alone does not count as open.
bool editorOpen(const SpreadsheetView& view) {
  const auto* editor = view.viewport()->findChild<QLineEdit*>();
  return editor != nullptr && editor->isVisible();
}

// Cells are numbered from 1 along the rows, so none is empty: 2 rows and 3 columns give "1,2,3"
// and "4,5,6".
std::string numberTable(int rows, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text += (c ? "," : "") + std::to_string(r * columns + c + 1);
    text += "\n";
  }
  return text;
}

TEST_F(SheetView, grows_at_set_model_to_cover_the_viewport_with_spare_rows_and_columns) {
  const int rows = model.rowCount();
  const int columns = model.columnCount();
  EXPECT_GE(rows, 6);
  EXPECT_GE(columns, 3);
  const int height = view.viewport()->height();
  const int width = view.viewport()->width();
  // The last row is rows - 1, so rows - 6 is the one with exactly five rows after it. If it ends
  // at or below the bottom of the viewport, those five are all spare.
  EXPECT_GE(lowerEdge(view, rows - 6), height);  // five whole rows below the viewport
  EXPECT_GE(rightEdge(view, columns - 3), width);  // two whole columns to its right
  // The upper bound: the row before that one may end less than one row height below the viewport,
  // so growth stops soon after the spare rows are reached.
  EXPECT_LT(lowerEdge(view, rows - 7), height + view.verticalHeader()->defaultSectionSize());
}

TEST_F(SheetView, scrolling_down_grows_and_releasing_near_the_top_shrinks_back) {
  const int start = model.rowCount();
  for (int i = 0; i < 5; ++i) {
    // Each jump to the end makes the sheet grow, which moves the end. The maximum follows after
    // the layout, so without the events the next round would jump to the old one.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();  // the view lays out its new rows
  }
  const int grown = model.rowCount();
  EXPECT_GT(grown, start + 10);
  view.verticalScrollBar()->setValue(0);
  // Setting the value from code does not release the slider, so the handler is called directly.
  view.verticalScrollBarSliderReleased();
  // Shrinking leaves five spare rows, growing again adds up to five more.
  EXPECT_LE(model.rowCount(), start + 6);
  EXPECT_GE(lowerEdge(view, model.rowCount() - 6), view.viewport()->height());
}

TEST_F(SheetView, shrinking_never_cuts_into_the_data_and_clears_a_removed_current_cell) {
  load(numberTable(100, 2));
  for (int i = 0; i < 5; ++i) {
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
  }
  ASSERT_GT(model.rowCount(), 110);
  // The current cell is put in the last row, which the shrink is sure to remove. The 100 data rows
  // stay, with at least one spare row after them.
  view.setCurrentIndex(model.index(model.rowCount() - 1, 0));
  view.verticalScrollBar()->setValue(0);
  view.shrinkViewRows();
  EXPECT_GE(model.rowCount(), 101);
  EXPECT_LT(model.rowCount(), 110);
  // The current index becomes invalid; it does not move on to a row that is left.
  EXPECT_FALSE(view.currentIndex().isValid());
}

TEST_F(SheetView, resizing_the_window_shrinks_and_grows_the_visible_size) {
  const int rows = model.rowCount();
  const int columns = model.columnCount();
  view.resize(800, 700);
  QCoreApplication::processEvents();
  EXPECT_GT(model.rowCount(), rows);
  EXPECT_GT(model.columnCount(), columns);
  view.resize(420, 320);
  QCoreApplication::processEvents();
  // One row or column of slack is allowed, since shrinking and growing again need not end at
  // exactly the starting size.
  EXPECT_LE(model.rowCount(), rows + 1);
  EXPECT_LE(model.columnCount(), columns + 1);
}

TEST_F(SheetView, ctrl_down_and_ctrl_right_go_to_the_last_data_cell) {
  view.setCurrentIndex(model.index(3, 1));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(view.currentIndex().row(), 0);  // an empty table
  load(numberTable(50, 3));
  view.setCurrentIndex(model.index(0, 0));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
  // The sheet shows at least 51 rows for 50 rows of data, so stopping at 49 means that the key
  // follows the data and not the visible area.
  EXPECT_EQ(view.currentIndex().row(), 49);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(view.currentIndex().column(), 2);
  QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(view.currentIndex(), model.index(0, 0));
}

TEST_F(SheetView, return_moves_down_selecting_only_that_cell_and_shift_return_stops_at_row_0) {
  select(1, 1, 3, 2);
  // select() does not set the current cell. NoUpdate does so without touching the selected block,
  // leaving the current cell inside a larger selection. Return moves to (3, 1), still within that
  // block, yet the selection is reduced to this one cell.
  view.selectionModel()->setCurrentIndex(model.index(2, 1), QItemSelectionModel::NoUpdate);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.currentIndex(), model.index(3, 1));
  EXPECT_EQ(selectedBox(), "3,1-3,1");
  view.setCurrentIndex(model.index(0, 1));
  QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(view.currentIndex(), model.index(0, 1));
}

TEST_F(SheetView, a_key_without_current_cell_or_selection_selects_cell_0_0) {
  view.setCurrentIndex(model.index(2, 2));
  // Clearing the selection model drops the current cell along with the selection, which is the
  // state this test needs.
  view.selectionModel()->clear();
  ASSERT_FALSE(view.currentIndex().isValid());
  QTest::keyClick(&view, Qt::Key_F2);
  EXPECT_EQ(selectedBox(), "0,0-0,0");
}

TEST_F(SheetView, keys_without_text_neither_move_nor_edit) {
  load("1,2\n3,v\n");
  view.setCurrentIndex(model.index(1, 1));
  // A table view would by default use several of these keys to move or to start editing; here they
  // have to leave cell, text and editor alone.
  for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Tab, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_Escape}) {
    QTest::keyClick(&view, key);
    EXPECT_EQ(view.currentIndex(), model.index(1, 1)) << key;
    EXPECT_EQ(cell(1, 1), QStringLiteral("v")) << key;
    EXPECT_FALSE(editorOpen(view)) << key;
  }
  // This also shows that editorOpen() can find an editor, without which the checks in the loop
  // would prove nothing.
  QTest::keyClick(&view, Qt::Key_X);  // a letter starts editing
  EXPECT_TRUE(editorOpen(view));
}

TEST_F(SheetView, shift_right_extends_to_the_rectangle_of_the_old_selection_and_the_new_cell) {
  select(1, 1, 2, 1);
  view.selectionModel()->setCurrentIndex(model.index(2, 1), QItemSelectionModel::NoUpdate);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(view.currentIndex(), model.index(2, 2));
  // The old block covers rows 1 and 2 of column 1. Adding the new cell (2, 2) gives the bounding
  // box (1, 1) to (2, 2), so row 1 is extended as well.
  EXPECT_EQ(selectedBox(), "1,1-2,2");
}

TEST_F(SheetView, undo_and_redo_are_one_batch_each_and_follow_with_growth) {
  view.pasteString(0, 0, QStringLiteral("1\t2\n3\t4\n"));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  view.undo();
  // Four cells go back, but the view wraps the undo in a batch, so a single notice arrives.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(cell(0, 0).isEmpty());
  EXPECT_EQ(model.dataRowCount(), 0);  // trimmed
  view.redo();
  EXPECT_EQ(changes.count(), 2);
  // The undo had trimmed the table to nothing, so the redo has to enlarge it again before the 4
  // can be stored.
  EXPECT_EQ(cell(1, 1), QStringLiteral("4"));
}

TEST_F(SheetView, select_all_trims_then_selects_exactly_the_data) {
  load("1,2\n3,4\n5,6\n7,8\n");
  // The last two of four rows are emptied without history. They still exist in the table, so
  // selecting rows 0 and 1 alone depends on the trim coming first.
  model.setCellData(3, 0, QVariant(), Qt::EditRole, true);
  model.setCellData(3, 1, QVariant(), Qt::EditRole, true);
  model.setCellData(2, 1, QVariant(), Qt::EditRole, true);
  model.setCellData(2, 0, QVariant(), Qt::EditRole, true);
  view.selectAll();
  EXPECT_EQ(selectedBox(), "0,0-1,1");
  // With no data left there is nothing to select, and the earlier selection must not remain.
  model.sheet->csv = plx_test::read_table("");
  view.selectAll();
  EXPECT_EQ(selectedBox(), "");
}

TEST_F(SheetView, insert_and_remove_act_on_the_current_cell_and_not_while_disabled) {
  load("1,2\n3,4\n");
  select(0, 0, 1, 1);
  view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
  view.insertDataRowBefore();
  // One row goes in above the current row 1. The selection spans both rows, but neither its top
  // edge nor its height plays a part.
  EXPECT_EQ(plx_test::grid(model, 3, 2), "1|2/|/3|4/");
  view.insertDataColumnAfter();
  EXPECT_EQ(plx_test::grid(model, 3, 3), "1||2/||/3||4/");
  view.setCurrentIndex(model.index(1, 1));  // the new row and column
  view.removeDataColumn();
  // Removing the column has to leave the current cell in row 1, because the row to remove is taken
  // from it.
  view.removeDataRow();
  EXPECT_EQ(plx_test::grid(model, 2, 2), "1|2/3|4/");
  view.setEnabled(false);
  // The slots are called directly, so they have to check the enabled state themselves; Qt holds
  // back just the user's input from a disabled widget.
  view.insertDataRowAfter();
  view.undo();
  EXPECT_EQ(plx_test::grid(model, 2, 2), "1|2/3|4/");
  view.setEnabled(true);
  view.setCurrentIndex(QModelIndex());
  view.insertDataRowBefore();
  EXPECT_EQ(plx_test::grid(model, 2, 2), "1|2/3|4/");
}

TEST_F(SheetView, context_menu_entries_follow_the_selection_and_the_history) {
  view.selectionModel()->clear();
  {
    const auto menu = view.createContextMenu();
    QStringList enabled;
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->menu() == nullptr && action->isEnabled())
        enabled << action->text();
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(',').toStdString();
  }
  view.pasteString(0, 0, QStringLiteral("1\n2\n"));
  view.undo();
  const auto menu = view.createContextMenu();
  QStringList texts;
  QStringList enabled;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    texts << action->text();
    if (action->menu() == nullptr && action->isEnabled()) enabled << action->text();
    // A submenu's title is recorded before its entries but never among the enabled ones, so
    // "Insert" and "Remove" appear in the first list alone.
    if (action->menu() != nullptr)
      for (QAction* inner : action->menu()->actions()) {
        texts << inner->text();
        if (inner->isEnabled()) enabled << inner->text();
      }
  }
  EXPECT_EQ(texts.join(','), QStringLiteral("Copy,Cut,Paste,Clear,Insert,Insert Row,Insert "
                                            "Column,Remove,Remove Row,Remove Column,Undo,Redo"));
  // The paste selected its block, the undo kept that selection; only redo is possible.
  EXPECT_EQ(enabled.join(','), QStringLiteral("Copy,Cut,Paste,Clear,Insert Row,Insert Column,Remove "
                                              "Row,Remove Column,Redo"));
}

TEST_F(SheetView, paints_the_selection_box_with_its_handle) {
  load("1,2,3\n4,5,6\n7,8,9\n");
  select(0, 0, 1, 1);
  const QImage image = view.grab().toImage();
  image.save(QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("spreadsheet_view_selection.png")));
  // The grabbed image includes the headers and the frame, while row and column positions count
  // from the viewport, so each probe is shifted by this origin.
  const QPoint origin = view.viewport()->mapTo(&view, QPoint(0, 0));
  const QColor box(0, 162, 205);
  const int x0 = view.columnViewportPosition(0);
  const int y0 = view.rowViewportPosition(0);
  const int x1 = rightEdge(view, 1);
  const int y1 = lowerEdge(view, 1);
  const auto pixel = [&](int x, int y) { return image.pixelColor(origin + QPoint(x, y)); };
  // The outline: the middle of each edge.
  const auto outlineNear = [&](int x, int y, bool horizontal) {
    // The outline may lie one pixel to either side of the cell edge, so three pixels across it are
    // tried.
    for (int d = -1; d <= 1; ++d)
      if (pixel(horizontal ? x : x + d, horizontal ? y + d : y) == box) return true;
    return false;
  };
  EXPECT_TRUE(outlineNear((x0 + x1) / 2, y1, true));
  EXPECT_TRUE(outlineNear(x1, (y0 + y1) / 2, false));
  // Column 0 starts at the viewport's left border. Moving the probe one pixel in keeps all three
  // pixels inside the viewport, away from the row header.
  EXPECT_TRUE(outlineNear(x0 + 1, (y0 + y1) / 2, false));
  // The handle reaches beyond the outline's bottom-right corner; the cells beside it do not.
  EXPECT_EQ(pixel(x1 + 1, y1 + 1), box);
  EXPECT_NE(pixel(x1 + 6, y1 + 6), box);
  // No outline around the cells outside the selection.
  EXPECT_NE(pixel(rightEdge(view, 2), (y0 + y1) / 2), box);
}

}  // namespace
