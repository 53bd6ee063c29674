// The example sheet and column formulas, on the project model's own sheet.

#include "desktop/data/data_tab.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/settings.hpp"

#include <QFont>
#include <QSignalSpy>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <string>

namespace {

using plx_test::ProjectModelFixture;

QString cell(const SpreadsheetModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

double number(const SpreadsheetModel& model, int row, int column) {
  bool ok = false;
  const double value = cell(model, row, column).toDouble(&ok);
  EXPECT_TRUE(ok) << "cell (" << row << ", " << column << ") reads " << cell(model, row, column).toStdString();
  return value;
}

TEST(ExampleSheet, HoldsTheExampleTableAsOneMacroWithOneNoticeForTheCells) {
  ProjectModelFixture f;
  SpreadsheetModel& m = f.model.spreadsheetModel;
  // 98 data rows of 3 variables; with the info and name rows above them the sheet comes to 100
  // rows, 0 to 99.
  const evo::Original_settings settings = evo::Original_settings::create_default(98, 3, false);
  QSignalSpy changed(&m, &SpreadsheetModel::dataChanged);
  setDefaultSpreadsheet(m, settings);

  // Two whole-range notices for the header records, then one for the cells.
  ASSERT_EQ(changed.count(), 3);
  const QModelIndex cellsTopLeft = changed[2][0].value<QModelIndex>();
  const QModelIndex cellsBottomRight = changed[2][1].value<QModelIndex>();
  EXPECT_EQ(cellsTopLeft.row(), 0);
  EXPECT_EQ(cellsTopLeft.column(), 0);
  EXPECT_EQ(cellsBottomRight.row(), 99);
  EXPECT_EQ(cellsBottomRight.column(), 2);

  ASSERT_EQ(m.undoStack.count(), 1);
  EXPECT_EQ(m.undoStack.command(0)->text(), QStringLiteral("Setting the default spreadsheet"));
  EXPECT_EQ(m.undoStack.command(0)->childCount(), 2 * 3 + 98 * 3);

  EXPECT_EQ(m.dataColumnCount(), 3);
  EXPECT_EQ(m.dataRowCount(), 100);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(cell(m, 0, c), QStringLiteral("This is a default example data variable."));
  EXPECT_EQ(cell(m, 1, 0), "x");
  EXPECT_EQ(cell(m, 1, 1), "y");
  EXPECT_EQ(cell(m, 1, 2), "w");
  const struct {
    int row;
    const char* values[3];
  } quoted[] = {{2, {"-2.878041", "-2.2394861", "0.54539882"}},
                {3, {"-2.8207904", "-2.0397598", "0.6212493"}},
                {99, {"2.9403095", "-0.66205147", "0.91217241"}}};
  for (const auto& row : quoted)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(m, row.row, c), row.values[c]) << row.row << ", " << c;
  EXPECT_TRUE(m.isRowEmpty(100));

  EXPECT_EQ(m.headerData(0, Qt::Vertical).toString(), "info");
  EXPECT_EQ(m.headerData(1, Qt::Vertical).toString(), "name");
  EXPECT_EQ(m.headerData(2, Qt::Vertical).toString(), "1");
  EXPECT_EQ(m.headerData(99, Qt::Vertical).toString(), "98");
  // 0x81 is Qt's AlignLeft with AlignVCenter; 0x84 in the name row is AlignHCenter with
  // AlignVCenter.
  EXPECT_EQ(m.data(m.index(0, 0), Qt::TextAlignmentRole).toInt(), 0x81);
  EXPECT_EQ(m.data(m.index(1, 0), Qt::TextAlignmentRole).toInt(), 0x84);
  const QFont nameFont = m.data(m.index(1, 0), Qt::FontRole).value<QFont>();
  EXPECT_EQ(nameFont.family(), "Times New Roman");
  EXPECT_EQ(nameFont.pointSize(), 12);
  EXPECT_TRUE(nameFont.italic());
  EXPECT_EQ(nameFont.weight(), QFont::Medium);
  EXPECT_FALSE(m.data(m.index(0, 0), Qt::FontRole).isValid());

  // The project model rebuilt the search's data from the closing notice.
  const auto current = f.model.currentSettings();
  ASSERT_TRUE(current);
  ASSERT_EQ(current->context.variable_names.size(), 4u);
  EXPECT_EQ(current->context.variable_names[2], "y");
}

// A user's typing of one cell, then the fill the data tab runs once that edit is recorded.
bool typeFormula(ProjectModelFixture& f, int row, int column, const QString& text) {
  f.type(row, column, text);
  SpreadsheetModel& m = f.model.spreadsheetModel;
  // Both corners are the same cell, as a block of several cells yields no formula.
  const auto formula = columnFormulaOf(m.index(row, column), m.index(row, column));
  // The optional is read only once it is known to be set; false means either that the text is no
  // formula or that the fill refused it.
  return formula && fillColumnFormula(m, *f.model.currentSettings(), *formula);
}

// Two series, rows 2-3 and 5-6, with names x and y; row 4 separates them.
class ColumnFill : public ::testing::Test {
 protected:
  void SetUp() override {
    f.model.spreadsheetModel.rowHeaders = {{QStringLiteral("info"), {}, {}}, {QStringLiteral("name"), {}, {}}};
    f.typeRows({{"", ""}, {"x", "y"}, {"1", "10"}, {"2", "20"}, {"", ""}, {"3.5", "30"}, {"-4", "40"}});
    // Drops the steps made by typing the rows, so the tests count only their own edits.
    sheet().undoStack.clear();
  }

  SpreadsheetModel& sheet() { return f.model.spreadsheetModel; }

  // The leading :: is needed: inside the class the plain name finds this member, which takes no
  // fixture.
  bool typeFormula(int row, int column, const QString& text) { return ::typeFormula(f, row, column, text); }

  ProjectModelFixture f;
};

TEST_F(ColumnFill, WritesTheFormulaAndEveryRowsValueBesideBothSeries) {
  // Typed in row 3, the formula is worked out for each data row from that row's x and y: row 2
  // gives 1*2+10 = 12, row 5 gives 3.5*2+30 = 37. Row 0 gets the text without its equals sign, and
  // the typed cell itself ends up holding 24.
  ASSERT_TRUE(typeFormula(3, 2, "=x*2+y"));
  SpreadsheetModel& m = sheet();
  EXPECT_EQ(cell(m, 0, 2), "x*2+y");
  EXPECT_EQ(cell(m, 1, 2), "");
  EXPECT_EQ(number(m, 2, 2), 12);
  EXPECT_EQ(number(m, 3, 2), 24);
  EXPECT_TRUE(m.isRowEmpty(4));
  EXPECT_EQ(number(m, 5, 2), 37);
  EXPECT_EQ(number(m, 6, 2), 32);
  EXPECT_TRUE(m.isRowEmpty(7));

  // [typed cell, "Paste string" with the description and four values].
  ASSERT_EQ(m.undoStack.count(), 2);
  EXPECT_EQ(m.undoStack.command(0)->childCount(), 0);
  EXPECT_EQ(m.undoStack.command(1)->text(), "Paste string");
  EXPECT_EQ(m.undoStack.command(1)->childCount(), 5);

  // The data set follows the fill: the new column is a variable with the written values.
  const auto settings = f.model.currentSettings();
  ASSERT_EQ(settings->data_original->series.size(), 2u);
  // Second series, variable 3 (after the row index, x and y), first row of that series, which is
  // sheet row 5.
  EXPECT_EQ(settings->data_original->series[1].x[3][0], 37);
}

TEST_F(ColumnFill, AValueKeepsEveryDigitOfTheDouble) {
  f.type(2, 0, "0.1");
  ASSERT_TRUE(typeFormula(2, 2, "=x/3"));
  const auto& series = f.model.currentSettings()->data_original->series.at(0);
  // Exact comparison of doubles: a value written with too few digits to be read back unchanged
  // fails here.
  EXPECT_EQ(series.x.at(3)[0], 0.1 / 3);
  EXPECT_EQ(series.x.at(3)[1], 2.0 / 3);
}

TEST_F(ColumnFill, TextsThatAreNoCompleteFormulaInADataCellLeaveTheCellAsTyped) {
  // Row 3 is a data row, so there the text is at fault: no whole expression, an unknown name, a
  // blank before the equals sign or no equals sign. Rows 0 and 1 hold the description and the
  // name, where even a complete formula must stay plain text.
  const struct {
    int row;
    const char* text;
  } cases[] = {{3, "="}, {3, "=(x"}, {3, "=x y"}, {3, "=x*"}, {3, "=unknown+1"}, {3, " =x"},
               {3, "x*2"}, {0, "=x*2"}, {1, "=x*2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sheet().undoStack.clear();
    EXPECT_FALSE(typeFormula(c.row, 2, c.text));
    EXPECT_EQ(cell(sheet(), c.row, 2), c.text);
    EXPECT_EQ(sheet().undoStack.count(), 1);  // the typing alone
    EXPECT_EQ(cell(sheet(), c.row == 3 ? 2 : 3, 2), "");
    // Empties the cell again, or a name or description left in column 2 would carry over into the
    // next case.
    f.type(c.row, 2, "");
  }
}

TEST_F(ColumnFill, ABlockOfCellsOrACellNoLongerHoldingTheTextStartsNothing) {
  f.type(3, 2, "=x");
  EXPECT_FALSE(columnFormulaOf(sheet().index(2, 2), sheet().index(3, 2)));
  const auto formula = columnFormulaOf(sheet().index(3, 2), sheet().index(3, 2));
  ASSERT_TRUE(formula);
  // The formula was taken while the cell read =x; the fill has to notice that the cell has changed
  // since and write nothing.
  f.type(3, 2, "=y");
  EXPECT_FALSE(fillColumnFormula(sheet(), *f.model.currentSettings(), *formula));
  EXPECT_EQ(cell(sheet(), 2, 2), "");
}

// Sheets of n data rows in one series: x = the row number.
void typeColumn(ProjectModelFixture& f, int n) {
  SpreadsheetModel& m = f.model.spreadsheetModel;
  m.beginBatchEdit(QStringLiteral("rows"));
  m.setCellData(1, 0, "x", Qt::EditRole, false);
  for (int r = 0; r < n; ++r) m.setCellData(2 + r, 0, r, Qt::EditRole, false);
  m.endBatchEdit();
}

TEST(ColumnFillSize, AboveTenThousandRowsTheHistoryIsOneStepThatChangesNothing) {
  ProjectModelFixture f;
  SpreadsheetModel& m = f.model.spreadsheetModel;
  typeColumn(f, 10001);
  ASSERT_TRUE(typeFormula(f, 5, 1, "=x*2"));
  // Sheet row 10002 holds x = 10000, and row 5 holds x = 3.
  EXPECT_EQ(cell(m, 10002, 1), "20000");
  EXPECT_EQ(cell(m, 5, 1), "6");
  // The steps for the rows and for the typing are gone too, not just the fill's.
  ASSERT_EQ(m.undoStack.count(), 1);
  EXPECT_EQ(m.undoStack.command(0)->text(), "");
  EXPECT_EQ(m.undoStack.command(0)->childCount(), 0);
  // The empty step is what keeps the stack from looking clean, as a cleared QUndoStack does.
  EXPECT_FALSE(m.undoStack.isClean());
  m.undoStack.undo();
  EXPECT_EQ(cell(m, 10002, 1), "20000");
  EXPECT_EQ(cell(m, 0, 1), "x*2");
  EXPECT_FALSE(m.undoStack.canUndo());
}

TEST(ColumnFillSize, AtTenThousandRowsEveryWriteIsUndoable) {
  ProjectModelFixture f;
  SpreadsheetModel& m = f.model.spreadsheetModel;
  typeColumn(f, 10000);
  ASSERT_TRUE(typeFormula(f, 5, 1, "=x*2"));
  // The batch of rows, the typed cell and the fill.
  ASSERT_EQ(m.undoStack.count(), 3);
  EXPECT_EQ(m.undoStack.command(2)->text(), "Paste string");
  // 10000 values and the description; the limit goes by data rows, so this extra write does not
  // push the fill over it.
  EXPECT_EQ(m.undoStack.command(2)->childCount(), 10001);
  m.beginBatch();  // as the view undoes: one notice, one rebuild
  m.undoStack.undo();
  m.endBatch();
  EXPECT_EQ(cell(m, 10001, 1), "");
  // Undoing the fill brings back the text as typed; the typing is a step of its own and remains.
  EXPECT_EQ(cell(m, 5, 1), "=x*2");
}

}  // namespace
