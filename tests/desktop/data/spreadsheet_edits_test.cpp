/*
 * Checks how inserting and removing data rows and columns moves the cells of a sheet, and what
 * each move leaves in the undo history, the change notices and the visible size. Two tables of
 * cases run against the same small sheet: one for moves that change it and are then undone and
 * redone, one for arguments that are refused or have nothing to move. Both go through one
 * dispatcher and compare the cells as a single text. The tests after them look at single moves
 * more closely: the notified range, the precision of shifted numbers, trimmed rows, and cells
 * outside the view.
 */
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_fixture.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using plx_test::display;
using plx_test::grid;
using plx_test::load_sheet;

// Lets a case name the model method to call as plain data. The failure trace of the refusals
// prints the value as a number, so 2 there means remove_rows.
enum class Move { insert_rows, insert_columns, remove_rows, remove_columns };

bool run(SpreadsheetModel& model, Move move, int position, int count) {
  switch (move) {
    case Move::insert_rows: return model.insertDataRows(position, count);
    case Move::insert_columns: return model.insertDataColumns(position, count);
    case Move::remove_rows: return model.removeDataRows(position, count);
    case Move::remove_columns: return model.removeDataColumns(position, count);
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

const char* const fifteen = "1,2,3\n4,5,6\n7,8,9\n10,11,12\n13,14,15\n";
// Larger than the 5 x 3 table on purpose: three empty rows and two empty columns leave room for
// inserted cells and for ranges that reach past the data.
constexpr int shown_rows = 8;
constexpr int shown_columns = 5;
// Bars separate the cells and a slash ends each row, so "1|2|3||/" is 1, 2, 3 and two empty cells,
// and "||||/" is an empty row of five.
const std::string fifteen_grid = "1|2|3||/4|5|6||/7|8|9||/10|11|12||/13|14|15||/||||/||||/||||/";

struct Round_trip {
  Move move;
  int position;
  int count;
  const char* text;
  std::string after;  // the 8 x 5 cells after the move
  int rows_after;     // the table's size after the move
  int columns_after;
  int commands;  // cells that changed
};

// The 5 x 3 table 1 ... 15, shown in 8 rows and 5 columns.
TEST(SpreadsheetEdits, MovesRoundTripThroughUndoAndRedo) {
  // The command counts follow from the cells whose content differs. Two rows inserted at 1 touch
  // rows 1 to 6 in three columns, 18 cells: two rows emptied, two overwritten, two new. Two rows
  // removed at 1 touch rows 1 to 4, 12 cells: the last two move up and their old places are
  // cleared.
  const std::vector<Round_trip> cases = {
      {Move::insert_rows, 1, 2, "Insert data rows",
       "1|2|3||/||||/||||/4|5|6||/7|8|9||/10|11|12||/13|14|15||/||||/", 7, 3, 18},
      {Move::insert_rows, 0, 1, "Insert data rows",
       "||||/1|2|3||/4|5|6||/7|8|9||/10|11|12||/13|14|15||/||||/||||/", 6, 3, 18},
      {Move::insert_columns, 1, 1, "Insert data columns",
       "1||2|3|/4||5|6|/7||8|9|/10||11|12|/13||14|15|/||||/||||/||||/", 5, 4, 15},
      {Move::remove_rows, 1, 2, "Remove data rows",
       "1|2|3||/10|11|12||/13|14|15||/||||/||||/||||/||||/||||/", 3, 3, 12},
      // Only the two rows that hold data go.
      {Move::remove_rows, 3, 4, "Remove data rows",
       "1|2|3||/4|5|6||/7|8|9||/||||/||||/||||/||||/||||/", 3, 3, 6},
      {Move::remove_columns, 0, 2, "Remove data columns",
       "3||||/6||||/9||||/12||||/15||||/||||/||||/||||/", 5, 1, 15},
      // A column range may end at the last visible column.
      {Move::remove_columns, 2, 3, "Remove data columns",
       "1|2|||/4|5|||/7|8|||/10|11|||/13|14|||/||||/||||/||||/", 5, 2, 5},
  };
  for (const Round_trip& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.position) + ", " + std::to_string(c.count));
    SpreadsheetModel model;
    load_sheet(model, fifteen, shown_rows, shown_columns);
    // Created after the load, so that the load's own notices are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    ASSERT_TRUE(run(model, c.move, c.position, c.count));
    EXPECT_EQ(grid(model, shown_rows, shown_columns), c.after);
    EXPECT_EQ(model.sheet->csv.row_count(), c.rows_after);
    EXPECT_EQ(model.sheet->csv.column_count(), c.columns_after);
    // However many cells move, the view hears of it once, and the history gets one command with a
    // child for each changed cell.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.undoStack.count(), 1);
    EXPECT_EQ(model.undoStack.text(0), c.text);
    EXPECT_EQ(model.undoStack.command(0)->childCount(), c.commands);
    EXPECT_EQ(model.rowCount(), shown_rows);
    EXPECT_EQ(model.columnCount(), shown_columns);
    EXPECT_FALSE(model.undoStack.isClean());

    model.undoStack.undo();
    // Only the cells are compared, not the table's size, since undoing an insertion may leave
    // empty rows at the end of the table.
    EXPECT_EQ(grid(model, shown_rows, shown_columns), fifteen_grid);
    EXPECT_EQ(model.undoStack.index(), 0);
    EXPECT_TRUE(model.undoStack.isClean());

    model.undoStack.redo();
    EXPECT_EQ(grid(model, shown_rows, shown_columns), c.after);
    EXPECT_EQ(model.undoStack.index(), 1);
  }
}

struct Refusal {
  Move move;
  int position;
  int count;
  bool result;
};

// Refused arguments return false, accepted ones with nothing to move true; neither changes the
// table, the history or the visible size, nor notifies.
TEST(SpreadsheetEdits, RefusalsAndMovesOfNothingChangeNothing) {
  // The limits differ by direction. Removed rows must end before the last visible one, so 5 + 2 =
  // 7 passes and 4 + 4 = 8 does not, while removed columns may end at the last, so 3 + 2 = 5
  // passes. Rows can be inserted up to position 5, just after the data; columns also up to 5,
  // which is past the table's three.
  const std::vector<Refusal> cases = {
      {Move::insert_rows, -1, 1, false},    {Move::insert_rows, 0, -1, false},
      {Move::insert_rows, 6, 1, false},     {Move::insert_rows, 5, 1, true},
      {Move::insert_rows, 2, 0, true},      {Move::insert_columns, -1, 1, false},
      {Move::insert_columns, 0, -1, false}, {Move::insert_columns, 6, 1, false},
      {Move::insert_columns, 3, 1, true},   {Move::insert_columns, 5, 1, true},
      {Move::insert_columns, 1, 0, true},   {Move::remove_rows, -1, 1, false},
      {Move::remove_rows, 0, -1, false},    {Move::remove_rows, 0, 9, false},
      {Move::remove_rows, 7, 1, false},  // ends at the last visible row
      {Move::remove_rows, 4, 4, false},     {Move::remove_rows, 6, 1, true},
      {Move::remove_rows, 5, 2, true},      {Move::remove_rows, 2, 0, true},
      {Move::remove_columns, -1, 1, false}, {Move::remove_columns, 5, 1, false},
      {Move::remove_columns, 0, -1, false}, {Move::remove_columns, 3, 3, false},
      {Move::remove_columns, 3, 2, true},   {Move::remove_columns, 1, 0, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.move)) + " at " + std::to_string(c.position) + ", " +
                 std::to_string(c.count));
    SpreadsheetModel model;
    load_sheet(model, fifteen, shown_rows, shown_columns);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(run(model, c.move, c.position, c.count), c.result);
    EXPECT_EQ(grid(model, shown_rows, shown_columns), fifteen_grid);
    EXPECT_EQ(model.sheet->csv.row_count(), 5);
    EXPECT_EQ(model.undoStack.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.rowCount(), shown_rows);
    EXPECT_EQ(model.columnCount(), shown_columns);
  }
  // A model that never had a table loaded accepts these moves too, and records nothing.
  SpreadsheetModel empty;
  EXPECT_TRUE(empty.insertDataRows(0, 1));
  EXPECT_TRUE(empty.removeDataRows(0, 0));
  EXPECT_EQ(empty.undoStack.count(), 0);
}

TEST(SpreadsheetEdits, InsertingARowShiftsTheColumnDown) {
  SpreadsheetModel model;
  load_sheet(model, "10\n11\n12\n13\n14\n", 7, 2);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(model.insertDataRows(2, 1));
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "10/11//12/13/14/");
  EXPECT_EQ(model.undoStack.text(model.undoStack.count() - 1), "Insert data rows");
  ASSERT_EQ(changed.count(), 1);
  // The notice spans just the changed cells: rows 0 and 1 keep their values, and row 5 is the one
  // the table gained.
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, 0));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(5, 0));

  // The row added at the end stays, empty, until a trim.
  model.undoStack.undo();
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "10/11/12/13/14//");
  EXPECT_TRUE(model.data(model.index(5, 0), Qt::DisplayRole).isValid());
  EXPECT_EQ(display(model, 5, 0), "");
  // The insertion's single notice plus one for each of the four cells in rows 2 to 5.
  EXPECT_EQ(changed.count(), 5);  // no batch during an undo: one notice per cell

  SpreadsheetModel fresh;
  load_sheet(fresh, "10\n11\n12\n13\n14\n", 7, 2);
  // Position 5 is just after the last of the five rows, so there is nothing to shift; 6 is already
  // out of range.
  EXPECT_TRUE(fresh.insertDataRows(5, 1));
  EXPECT_EQ(fresh.undoStack.count(), 0);
  EXPECT_FALSE(fresh.insertDataRows(6, 1));
}

TEST(SpreadsheetEdits, ShiftedRealsKeepFifteenDigitsAndIntegersAllOfThem) {
  SpreadsheetModel model;
  // The integer has 17 digits and lies above 2^53, where a double can no longer hold each whole
  // number, so it would come out changed if it were shifted as a real.
  load_sheet(model, "1.2345678901234567,12345678901234567\n", 3, 2);
  const hv::CSV_data& t = model.sheet->csv;
  ASSERT_EQ(t.columns[0][0].type, hv::CELL_REAL);
  ASSERT_EQ(t.columns[1][0].type, hv::CELL_INTEGER);
  ASSERT_TRUE(model.insertDataRows(0, 1));
  // The type is asserted before the payload is read as that type. The real comes out rounded to 15
  // significant digits, so a shift can change its last digits.
  ASSERT_EQ(t.columns[0][1].type, hv::CELL_REAL);
  EXPECT_EQ(t.columns[0][1].payload_as<double>(), 1.23456789012346);
  ASSERT_EQ(t.columns[1][1].type, hv::CELL_INTEGER);
  EXPECT_EQ(t.columns[1][1].payload_as<std::int64_t>(), 12345678901234567);
}

TEST(SpreadsheetEdits, UndoingARemovalRestoresTrimmedCellsAndTheirView) {
  SpreadsheetModel model;
  load_sheet(model, "1,2\n3,4\n5,6\n", 5, 3);
  ASSERT_TRUE(model.removeDataRows(0, 2));
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "5|6/");
  // The view has shrunk meanwhile; undo brings the cut rows back into the table and in sight.
  ASSERT_TRUE(model.shrinkRows(4));
  // Set up after the shrink, so a rowsInserted can only come from the undo making the view grow
  // again.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.undoStack.undo();
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "1|2/3|4/5|6/");
  EXPECT_GE(model.rowCount(), 3);
  EXPECT_GE(inserted.count(), 1);
}

// A table put in place before the view grew over it: the moves still reach every cell.
TEST(SpreadsheetEdits, MovesReachCellsBeyondTheVisibleArea) {
  SpreadsheetModel model;
  // Assigned directly to the sheet, past the model, so the view still has its single column while
  // the table has three.
  model.sheet->csv = plx_test::read_table("1,2,3\n4,5,6\n7,8,9\n");
  ASSERT_EQ(model.columnCount(), 1);
  ASSERT_TRUE(model.insertDataColumns(0, 1));
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "|1|2|3/|4|5|6/|7|8|9/");
  ASSERT_TRUE(model.insertDataRows(1, 1));
  EXPECT_EQ(plx_test::shape(model.sheet->csv), "|1|2|3/|||/|4|5|6/|7|8|9/");
  // The view has grown to the moved table: three rows and three columns, plus one of each.
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.columnCount(), 4);
}

}  // namespace
