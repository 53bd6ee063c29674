/*
 * Drives the spreadsheet model directly, without a view, and checks what it stores, shows and
 * signals. Two sizes run through the tests: the table in `sheet->csv`, which holds the cells, and
 * the visible area counted by rowCount() and columnCount(), which may be larger or smaller. Each
 * test builds its own model, edits it through the model or straight in the table, then compares
 * the table's text, the values from data(), the undo stack or the recorded signals. Signal spies
 * are created after the setup, so their counts cover just the steps under test.
 */
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_fixture.hpp"
#include "support/comma_locale.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QBrush>
#include <QLocale>
#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using plx_test::display;
using plx_test::grid;
using plx_test::load_sheet;

// An invalid variant turns into 0 here, so tests for a missing alignment ask data() for isValid()
// instead of using this helper.
int alignment(const SpreadsheetModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::TextAlignmentRole).toInt();
}

TEST(SpreadsheetModel, NewModelShowsOneEmptyCell) {
  SpreadsheetModel model;
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 1);
  ASSERT_TRUE(model.sheet);
  EXPECT_EQ(model.sheet->name, "");
  // The visible area starts at 1 x 1 although the table has no columns at all; the two sizes are
  // kept apart from the start.
  EXPECT_EQ(model.sheet->csv.column_count(), 0);
  EXPECT_EQ(model.undoStack.undoLimit(), 10);
  const QModelIndex cell = model.index(0, 0);
  for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, Qt::FontRole, Qt::TextAlignmentRole})
    EXPECT_FALSE(model.data(cell, role).isValid()) << role;
  // The background does not depend on the table: a visible cell is white even where the table
  // holds nothing.
  EXPECT_EQ(model.data(cell, Qt::BackgroundRole).value<QBrush>(), QBrush(Qt::white, Qt::SolidPattern));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "A");
  EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "1");
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(-1, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());
  EXPECT_TRUE(model.flags(cell).testFlag(Qt::ItemIsEditable));
  EXPECT_FALSE(model.flags(QModelIndex()).testFlag(Qt::ItemIsEditable));
  // A cell has no children, so as a parent it reports zero rows; a flat table model must answer
  // this way for Qt's views.
  EXPECT_EQ(model.rowCount(cell), 0);
}

TEST(SpreadsheetModel, ColumnsAreLabelledByLetters) {
  SpreadsheetModel model;
  // The argument is the number of columns to add, not the new total: 1 + 702 = 703, which makes
  // 702 the last valid section.
  model.growColumns(702);
  ASSERT_EQ(model.columnCount(), 703);
  // The labels change length at the edges of the ranges: 26 single letters fill sections 0 to 25,
  // the 26 * 26 = 676 pairs fill 26 to 701, and 702 is the first with three letters. There is no
  // zero digit, so "Z" is followed by "AA".
  const std::vector<std::pair<int, const char*>> labels = {
      {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [section, label] : labels) {
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), label) << section;
    EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::EditRole).toString(), label) << section;
  }
  EXPECT_FALSE(model.headerData(703, Qt::Horizontal).isValid());
}

TEST(SpreadsheetModel, HeaderRecordsLabelAndFormatTheirRows) {
  SpreadsheetModel model;
  load_sheet(model, "x,two words\n3.25,1 2\n3.25,two words\n", 4, 3);
  QFont bold;
  bold.setBold(true);
  // Each appended record takes the next row from the top, and the rows after the records are
  // numbered from 1 again. With two records, row 2 shows "1" and row 3 shows "2"; with one column
  // record, column 1 shows "A".
  model.rowHeaders.append({QStringLiteral("Description"), int(Qt::AlignRight), bold});
  model.rowHeaders.append({QStringLiteral("Name"), int(Qt::AlignLeft | Qt::AlignTop), QVariant()});
  model.columnHeaders.append({QStringLiteral("first"), QVariant(), QVariant()});

  EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "Description");
  EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "Name");
  EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), "1");
  EXPECT_EQ(model.headerData(3, Qt::Vertical).toString(), "2");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "first");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "A");

  // Header rows take the record's alignment and font, on every visible column.
  EXPECT_EQ(alignment(model, 0, 1), int(Qt::AlignRight));
  EXPECT_EQ(alignment(model, 1, 0), int(Qt::AlignLeft | Qt::AlignTop));
  // Column 2 is visible but outside the two-column table. The record's font reaches it all the
  // same, while its alignment does not, as the last check of this test shows.
  EXPECT_EQ(model.data(model.index(0, 2), Qt::FontRole).value<QFont>(), bold);
  EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).isValid());
  EXPECT_FALSE(model.data(model.index(2, 0), Qt::FontRole).isValid());
  // Other rows: numbers centred, texts with a space from the left; no alignment without a cell.
  EXPECT_EQ(alignment(model, 2, 0), int(Qt::AlignHCenter | Qt::AlignVCenter));
  EXPECT_EQ(alignment(model, 2, 1), int(Qt::AlignLeft | Qt::AlignVCenter));
  // The cell holds "1 2", whose space alone would give left and vertically centred; the record of
  // row 1 takes precedence.
  EXPECT_EQ(alignment(model, 1, 1), int(Qt::AlignLeft | Qt::AlignTop));
  EXPECT_FALSE(model.data(model.index(2, 2), Qt::TextAlignmentRole).isValid());
  EXPECT_FALSE(model.data(model.index(0, 2), Qt::TextAlignmentRole).isValid());
}

TEST(SpreadsheetModel, DataGivesTheCellTextForTextRolesOnly) {
  SpreadsheetModel model;
  load_sheet(model, "1.5,\nw\xc3\xa4rme,12345678901234567\n", 3, 3);
  EXPECT_EQ(display(model, 0, 0), "1.5");
  EXPECT_EQ(model.data(model.index(1, 0), Qt::EditRole).toString(), QString::fromUtf8("w\xc3\xa4rme"));
  // This odd number lies above 2^53, so a double could not hold it; a detour through a real would
  // change its last digit.
  EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "12345678901234567");
  // An existing empty cell is a valid empty text; a cell beyond the table has no value.
  EXPECT_TRUE(model.data(model.index(0, 1), Qt::DisplayRole).isValid());
  EXPECT_EQ(display(model, 0, 1), "");
  EXPECT_FALSE(model.data(model.index(2, 2), Qt::DisplayRole).isValid());
  EXPECT_TRUE(model.data(model.index(2, 2), Qt::BackgroundRole).isValid());
  for (int role : {int(Qt::DecorationRole), int(Qt::StatusTipRole), int(Qt::WhatsThisRole), 9,
                   int(Qt::UserRole), -1})
    EXPECT_FALSE(model.data(model.index(0, 0), role).isValid()) << role;
  // A cell of the table outside the visible area is not shown.
  model.sheet->csv.resize(5, 2);
  // The table now has five rows while the model still shows three, so index() refuses row 4.
  EXPECT_FALSE(model.index(4, 0).isValid());
}

TEST(SpreadsheetModel, WriteCellRefusalsAndNonChanges) {
  SpreadsheetModel model;
  load_sheet(model, "2.5,x\n", 2, 3);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("9"), Qt::DisplayRole));
  EXPECT_FALSE(model.writeCell(QModelIndex(), QStringLiteral("9"), Qt::EditRole, false));
  // The same text, a number equal to the text, emptying an empty cell: no step of history.
  EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("x")));
  // The value is compared as text: 2.5 becomes "2.5", which the cell already holds. True therefore
  // means that the cell has the wanted value, not that something was written.
  EXPECT_TRUE(model.setCellData(0, 0, QVariant(2.5), Qt::EditRole, false));
  // Cell (1, 2) is visible but outside the table of one row and two columns. It already reads as
  // empty, so emptying it succeeds.
  EXPECT_TRUE(model.setCellData(1, 2, QString(), Qt::EditRole, false));
  EXPECT_TRUE(model.setCellData(1, 2, QVariant(), Qt::EditRole, false));
  EXPECT_EQ(model.undoStack.count(), 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(grid(model, 1, 2), "2.5|x/");

  // Without a table nothing is written.
  model.sheet.reset();
  EXPECT_FALSE(model.setCellData(0, 0, QStringLiteral("1"), Qt::EditRole, false));
  EXPECT_EQ(model.undoStack.count(), 0);
}

TEST(SpreadsheetModel, ValuesAreStoredThroughTheirText) {
  SpreadsheetModel model;
  model.setCellData(0, 0, QVariant(4.0), Qt::EditRole, false);
  model.setCellData(1, 0, QVariant(0.1 + 0.2), Qt::EditRole, false);
  model.setCellData(2, 0, QStringLiteral("12345678901234567"), Qt::EditRole, false);
  model.setCellData(3, 0, QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich"), Qt::EditRole, false);
  // In the expected string '#' stands before whole numbers and '~' before reals. The real 4.0 is
  // stored as a whole number because its text is "4" and the type is found from the text.
  EXPECT_EQ(plx_test::typed_shape(model.sheet->csv), "#4/~0.3/#12345678901234567/gr\xc3\xbc\xc3\x9f dich/");
  // The real keeps every digit of the shortest text: 0.1 + 0.2 is not 0.3.
  EXPECT_EQ(model.sheet->csv.columns[0][1].payload_as<double>(), 0.1 + 0.2);
}

// The interface runs in the user's locale; a cell's text and its parsing must not follow it.
TEST(SpreadsheetModel, CellTextsIgnoreACommaDecimalLocale) {
  plx_test::Comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  // A default-constructed QLocale copies the current default, so it must be taken before
  // setDefault() replaces it.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SpreadsheetModel model;
  model.setCellData(0, 0, QVariant(2.5), Qt::EditRole, false);
  model.setCellData(1, 0, QStringLiteral("0.125"), Qt::EditRole, false);
  // The default is put back before the first check. No statement in between can leave the test
  // early, so later tests do not inherit the German locale.
  QLocale::setDefault(previous);
  EXPECT_EQ(plx_test::typed_shape(model.sheet->csv), "~2.5/~0.125/");
  EXPECT_EQ(display(model, 0, 0), "2.5");
}

TEST(SpreadsheetModel, SetCellDataGrowsTheVisibleAreaToTheCell) {
  SpreadsheetModel model;
  model.growRows(2);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // An empty value beyond the visible area is refused and grows nothing. Emptying an empty cell
  // inside the area returns true instead.
  EXPECT_FALSE(model.setCellData(10, 0, QString(), Qt::EditRole, false));
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_FALSE(model.setCellData(-1, 0, QStringLiteral("1"), Qt::EditRole, false));

  EXPECT_TRUE(model.setCellData(10, 0, QStringLiteral("1"), Qt::EditRole, false));
  EXPECT_EQ(model.rowCount(), 11);
  EXPECT_EQ(model.columnCount(), 1);
  ASSERT_EQ(inserted.count(), 1);
  // The arguments of rowsInserted are parent, first and last. Growing from 3 to 11 rows is one
  // insertion of rows 3 to 10, not one signal for each row.
  EXPECT_EQ(inserted[0][1].toInt(), 3);
  EXPECT_EQ(inserted[0][2].toInt(), 10);
}

TEST(SpreadsheetModel, TypingIntoAnEmptyTableAndUndoingIt) {
  SpreadsheetModel model;
  // Writing at (3, 2) has to give the table 4 rows and 3 columns. The eleven other cells come into
  // being as valid empty texts, not as missing values.
  ASSERT_TRUE(model.setCellData(3, 2, QStringLiteral("7"), Qt::EditRole, false));
  EXPECT_EQ(model.sheet->csv.row_count(), 4);
  EXPECT_EQ(model.sheet->csv.column_count(), 3);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      const QVariant text = model.data(model.index(r, c), Qt::DisplayRole);
      EXPECT_TRUE(text.isValid()) << r << "," << c;
      EXPECT_EQ(text.toString(), r == 3 && c == 2 ? "7" : "") << r << "," << c;
    }
  }
  ASSERT_EQ(model.undoStack.count(), 1);
  // A single edit carries no name; the history has a text where a batch supplied one.
  EXPECT_EQ(model.undoStack.text(0), "");

  model.undoStack.undo();
  EXPECT_EQ(display(model, 3, 2), "");
  // Undo empties the cell but leaves the table at the size the edit gave it. Only trim() takes the
  // empty cells away, and it leaves the visible 4 x 3 area alone.
  EXPECT_EQ(model.sheet->csv.row_count(), 4);
  EXPECT_EQ(model.sheet->csv.column_count(), 3);
  model.trim();
  EXPECT_EQ(model.sheet->csv.column_count(), 0);
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.columnCount(), 3);
}

TEST(SpreadsheetModel, VisibleSizeGrowsAndShrinksAtTheEnd) {
  SpreadsheetModel model;
  load_sheet(model, "1,2\n3,4\n5,6\n", 6, 4);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy columnsInserted(&model, &QAbstractItemModel::columnsInserted);

  EXPECT_FALSE(model.growRows(-1));
  EXPECT_TRUE(model.growRows(0));
  EXPECT_FALSE(model.shrinkRows(-1));
  EXPECT_TRUE(model.shrinkRows(0));
  // Six visible rows less four would leave two. A shrink that does not fit is refused as a whole,
  // not cut down to what would fit.
  EXPECT_FALSE(model.shrinkRows(4));  // would cut into the 3 data rows
  EXPECT_FALSE(model.shrinkRows(7));
  EXPECT_FALSE(model.shrinkColumns(3));
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.columnCount(), 4);
  EXPECT_EQ(removed.count(), 0);

  // The position is ignored: rows go from the end.
  EXPECT_TRUE(model.removeRows(0, 2));
  EXPECT_EQ(model.rowCount(), 4);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 4);
  EXPECT_EQ(removed[0][2].toInt(), 5);
  EXPECT_EQ(grid(model, 3, 2), "1|2/3|4/5|6/");

  EXPECT_TRUE(model.insertColumns(0, 2));
  EXPECT_EQ(model.columnCount(), 6);
  ASSERT_EQ(columnsInserted.count(), 1);
  EXPECT_EQ(columnsInserted[0][1].toInt(), 4);
  // Six columns less four leaves two, exactly the width of the data, which is the smallest size
  // still allowed.
  EXPECT_TRUE(model.removeColumns(0, 4));
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_TRUE(model.insertRows(0, 1));
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(grid(model, 3, 2), "1|2/3|4/5|6/");
}

TEST(SpreadsheetModel, EmptinessOfRowsAndColumns) {
  SpreadsheetModel model;
  load_sheet(model, "1,,\n,,x\n", 5, 4);
  model.sheet->csv.resize(3, 3);
  // A negative position is reported as not empty, unlike a position past the end of the table,
  // which counts as empty.
  EXPECT_FALSE(model.isRowEmpty(-1));
  EXPECT_FALSE(model.isColumnEmpty(-1));
  EXPECT_FALSE(model.isRowEmpty(0));
  EXPECT_FALSE(model.isRowEmpty(1));
  EXPECT_TRUE(model.isRowEmpty(2));  // cells exist, all empty
  EXPECT_TRUE(model.isRowEmpty(3));  // beyond the table
  EXPECT_FALSE(model.isColumnEmpty(0));
  EXPECT_TRUE(model.isColumnEmpty(1));
  EXPECT_FALSE(model.isColumnEmpty(2));
  EXPECT_TRUE(model.isColumnEmpty(3));
  // A model whose table has no columns has nothing to scan, so its row 0 and column 0 count as
  // empty.
  SpreadsheetModel none;
  EXPECT_TRUE(none.isRowEmpty(0));
  EXPECT_TRUE(none.isColumnEmpty(0));
}

TEST(SpreadsheetModel, TrimDropsTrailingEmptyColumnsThenRowsOnly) {
  SpreadsheetModel model;
  load_sheet(model, "1,,2\n,,3\n", 7, 6);
  model.sheet->csv.resize(4, 4);  // two empty rows and an empty column at the end
  // The resize went past the model, so the stored byte count is brought up to date first. The
  // later comparison with byte_estimate() then tells whether trim() keeps the count right itself.
  model.sheet->update_byte_count();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const int history = model.undoStack.count();
  model.trim();
  // Column 1 is empty too but stays, because column 2 after it holds data; dropping it would move
  // the 2 and the 3.
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "1||2/||3/");
  EXPECT_EQ(model.rowCount(), 7);
  EXPECT_EQ(model.columnCount(), 6);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(model.undoStack.count(), history);
  EXPECT_EQ(model.sheet->byte_count(), model.sheet->byte_estimate());

  model.sheet->csv.resize(3, 3);
  model.sheet->csv.set_cell_text(0, 0, "");
  model.sheet->csv.set_cell_text(0, 2, "");
  model.sheet->csv.set_cell_text(1, 2, "");
  // With the last texts cleared, every column is a trailing empty one, so the table shrinks to
  // nothing.
  model.trim();
  EXPECT_EQ(model.sheet->csv.column_count(), 0);
}

// A table put in place before any view has grown over it: its hidden cells still count.
TEST(SpreadsheetModel, ReplacedTableKeepsCellsBeyondTheVisibleArea) {
  SpreadsheetModel model;
  model.sheet = std::make_shared<hv::Spreadsheet_data>(std::string("other"));
  model.sheet->csv = plx_test::read_table("1,2,3\n4,5,6\n7,8,9\n");
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_FALSE(model.isRowEmpty(2));
  EXPECT_FALSE(model.isColumnEmpty(2));
  // Just one cell is visible, so a trim that looked for data through the visible area would throw
  // away the rest of this table.
  model.trim();
  EXPECT_EQ(grid(model, 3, 3), "1|2|3/4|5|6/7|8|9/");

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.refresh();
  ASSERT_EQ(changed.count(), 1);
  // refresh() announces the visible area, here the single cell (0, 0), and not the 3 x 3 table
  // behind it.
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, 0));
}

TEST(SpreadsheetModel, BatchCollectsOneChangeRectangle) {
  SpreadsheetModel model;
  // The area is enlarged to 10 x 10 beforehand, so the edits below stay inside it.
  model.growRows(9);
  model.growColumns(9);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  model.beginBatchEdit(QStringLiteral("Paste string"));
  model.setCellData(5, 1, QStringLiteral("a"), Qt::EditRole, false);
  model.setCellData(2, 3, QStringLiteral("b"), Qt::EditRole, false);
  EXPECT_EQ(changed.count(), 0);
  model.endBatchEdit();
  ASSERT_EQ(changed.count(), 1);
  // The rectangle is the bounding box of the edited cells, not a list of them: (5, 1) and (2, 3)
  // give rows 2 to 5 and columns 1 to 3.
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, 1));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(5, 3));
  ASSERT_EQ(model.undoStack.count(), 1);
  EXPECT_EQ(model.undoStack.text(0), "Paste string");
  // The batch is one macro on the undo stack with one child command for each cell.
  EXPECT_EQ(model.undoStack.command(0)->childCount(), 2);

  // An empty batch still tells its end, with no rectangle.
  model.beginBatchEdit(QStringLiteral("Clear selection"));
  model.endBatchEdit();
  ASSERT_EQ(changed.count(), 2);
  EXPECT_FALSE(changed[1][0].toModelIndex().isValid());
  EXPECT_FALSE(changed[1][1].toModelIndex().isValid());

  // The batch without a macro, as the view's undo runs: one notice for every cell undone.
  model.beginBatch();
  // Two undos are needed because the empty batch left a macro on the stack as well: the first
  // takes back "Clear selection", the second the two pasted cells.
  model.undoStack.undo();
  model.undoStack.undo();
  EXPECT_EQ(changed.count(), 2);
  model.endBatch();
  ASSERT_EQ(changed.count(), 3);
  EXPECT_EQ(changed[2][0].toModelIndex(), model.index(2, 1));
  EXPECT_EQ(changed[2][1].toModelIndex(), model.index(5, 3));
  EXPECT_EQ(model.undoStack.index(), 0);
  EXPECT_EQ(grid(model, 6, 4), "|||/|||/|||/|||/|||/|||/");
}

TEST(SpreadsheetModel, EveryEditIsOneCommandUpToTheLimit) {
  SpreadsheetModel model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  for (int i = 1; i <= 12; ++i) model.setCellData(0, 0, QString::number(i), Qt::EditRole, false);
  EXPECT_EQ(changed.count(), 12);
  EXPECT_EQ(model.undoStack.count(), 10);  // never merged; the two oldest fell off
  auto* command = dynamic_cast<const SpreadsheetModel::SetDataCommand*>(model.undoStack.command(0));
  ASSERT_NE(command, nullptr);
  // Writes 1 and 2 have fallen off, so the oldest remaining command is the third, from "2" to "3".
  // Undoing everything therefore stops at "2" and does not reach the empty cell.
  EXPECT_EQ(command->oldValue.toString(), "2");
  EXPECT_EQ(command->newValue.toString(), "3");
  while (model.undoStack.canUndo()) model.undoStack.undo();
  EXPECT_EQ(display(model, 0, 0), "2");
}

TEST(SpreadsheetModel, NoUndoWritesLeaveNoHistory) {
  SpreadsheetModel model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The last argument keeps the write off the undo stack; it still changes the table and sends its
  // signal.
  EXPECT_TRUE(model.setCellData(2, 1, QStringLiteral("5"), Qt::EditRole, true));
  EXPECT_EQ(model.undoStack.count(), 0);
  EXPECT_TRUE(model.undoStack.isClean());
  EXPECT_EQ(display(model, 2, 1), "5");
  EXPECT_EQ(changed.count(), 1);
  // The write grows the area to the cell only; the table to hold it.
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(grid(model, 3, 2), "|/|/|5/");
  EXPECT_EQ(model.sheet->byte_count(), model.sheet->byte_estimate());
}

TEST(SpreadsheetModel, RedoBeyondTheEdgeGrowsTwoPastTheCell) {
  SpreadsheetModel model;
  model.setCellData(4, 2, QStringLiteral("x"), Qt::EditRole, false);
  model.undoStack.undo();
  // The trim has to come before the shrinking: the undone edit left a table of five rows and three
  // columns, and the visible area may not be cut into it.
  model.trim();
  model.shrinkRows(2);
  model.shrinkColumns(1);
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 2);
  QSignalSpy columnsInserted(&model, &QAbstractItemModel::columnsInserted);

  model.undoStack.redo();
  // A redo leaves room past the cell, unlike a direct write, which grows just far enough. Cell (4,
  // 2) gives 4 + 2 = 6 rows and 2 + 2 = 4 columns.
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.columnCount(), 4);
  ASSERT_EQ(columnsInserted.count(), 1);
  EXPECT_EQ(columnsInserted[0][1].toInt(), 2);
  EXPECT_EQ(columnsInserted[0][2].toInt(), 3);
  EXPECT_EQ(display(model, 4, 2), "x");
  model.undoStack.undo();
  EXPECT_EQ(display(model, 4, 2), "");
  // Undoing the write does not give the added rows and columns back.
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.columnCount(), 4);

  // Without a model or table the command writes nothing.
  SpreadsheetModel::SetDataCommand orphan(nullptr, QVariant(), QStringLiteral("1"), 0, 0);
  EXPECT_FALSE(orphan.apply(orphan.newValue));
}

}  // namespace
