// The data tab of a real main window: the example sheet of a fresh start, a column formula
// typed into the sheet, its undo, and the tab as drawn.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/spreadsheet_fixture.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/support/cell_typing.hpp"
#include "desktop/views/project_model.hpp"
#include "support/eventually.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The number of receivers of a model's dataChanged (QObject::receivers is protected; naming it
// through a subclass gives a pointer that works on any object).
struct ReceiverCount : QObject {
  static int dataChanged(const QAbstractItemModel& model) {
    const auto receivers = &ReceiverCount::receivers;
    return (model.*receivers)(SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)));
  }
};

class DataTab : public plx_test::MainWindowTest {
 protected:
  // Hidden before it goes: a window destroyed while shown notifies its dock after its form is gone.
  void TearDown() override {
    if (window) window->hide();
  }
  void SetUp() override {
    makeWindow();
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  SpreadsheetView& view() { return *window->ui->spreadsheet; }
  SpreadsheetModel& sheet() { return window->projectModel->spreadsheetModel; }
  QString cell(int row, int column) { return sheet().data(sheet().index(row, column)).toString(); }

  using CellValue = std::function<QString(int, int)>;
  // Lines of values joined by the separator, each ended by a line feed.
  static QString blockText(int lines, int fields, const QString& separator, const CellValue& value) {
    QString text;
    for (int r = 0; r < lines; ++r) {
      for (int c = 0; c < fields; ++c) text += (c != 0 ? separator : QString()) + value(r, c);
      text += QLatin1Char('\n');
    }
    return text;
  }
  // Empty when the cells from the top-left hold the block's values; else how many differ and
  // the first of them.
  std::string blockDifference(int lines, int fields, const CellValue& value) {
    int missing = 0;
    std::string first;
    for (int r = 0; r < lines; ++r)
      for (int c = 0; c < fields; ++c)
        if (cell(r, c) != value(r, c) && missing++ == 0)
          first = std::to_string(r) + "," + std::to_string(c) + ": '" + cell(r, c).toStdString() + "'";
    return missing == 0 ? std::string() : std::to_string(missing) + " differ, the first at " + first;
  }

  // Types into the cell through the view's editor, as a user does, and lets the queued work run.
  void typeInto(int row, int column, const QString& text) {
    plx_test::typeIntoCell(view(), sheet().index(row, column), text);
  }
};

TEST_F(DataTab, AFreshStartShowsTheExampleWithNothingToUndoOrSave) {
  EXPECT_EQ(sheet().dataColumnCount(), 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(0, c), "This is a default example data variable.");
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(1, 1), "y");
  EXPECT_EQ(cell(1, 2), "w");
  EXPECT_EQ(cell(2, 0), "-2.878041");
  EXPECT_EQ(cell(3, 1), "-2.0397598");
  EXPECT_EQ(cell(99, 2), "0.91217241");
  EXPECT_TRUE(sheet().isRowEmpty(100));
  EXPECT_EQ(sheet().headerData(0, Qt::Vertical).toString(), "info");
  EXPECT_EQ(sheet().headerData(1, Qt::Vertical).toString(), "name");
  EXPECT_EQ(sheet().headerData(99, Qt::Vertical).toString(), "98");
  EXPECT_EQ(view().rowHeight(0), 70);
  EXPECT_EQ(view().rowHeight(1), 25);
  EXPECT_EQ(view().itemDelegateForRow(1), &window->projectModel->dataRowDelegate);
  EXPECT_EQ(view().model(), &sheet());
  EXPECT_FALSE(sheet().undoStack.canUndo());
  EXPECT_TRUE(sheet().undoStack.isClean());
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_FALSE(window->saveAction->isEnabled());
}

TEST_F(DataTab, AColumnFormulaFillsAfterTheTypingAndUndoesInTwoSteps) {
  typeInto(5, 3, "=x*2");
  ASSERT_EQ(cell(0, 3), "x*2");
  for (int r = 2; r <= 99; ++r) ASSERT_EQ(cell(r, 3).toDouble(), 2 * cell(r, 0).toDouble()) << r;
  EXPECT_TRUE(sheet().isRowEmpty(100));

  QUndoStack& history = sheet().undoStack;
  ASSERT_EQ(history.count(), 2);
  EXPECT_EQ(history.command(0)->childCount(), 0);
  EXPECT_EQ(history.command(1)->text(), "Paste string");
  EXPECT_EQ(history.command(1)->childCount(), 99);

  view().undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(cell(0, 3), "");
  EXPECT_EQ(cell(4, 3), "");
  EXPECT_EQ(cell(5, 3), "=x*2");
  EXPECT_EQ(history.index(), 1);  // no second fill
  view().undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(cell(5, 3), "");
  EXPECT_FALSE(history.canUndo());
  EXPECT_EQ(sheet().dataColumnCount(), 3);
}

// A refresh of the tabs keeps the sheet's history (an import followed by a refresh must stay
// undoable); another dataset's sheet takes its own history's place.
TEST_F(DataTab, ARefreshKeepsOneGrowingConnectionAndTheHistoryOfTheSheetShown) {
  const auto connections = [&] { return ReceiverCount::dataChanged(sheet()); };
  const int before = connections();
  typeInto(7, 1, "5");
  ASSERT_TRUE(sheet().undoStack.canUndo());
  emit window->projectModel->projectChanged();
  emit window->projectModel->projectChanged();
  EXPECT_EQ(connections(), before);
  EXPECT_TRUE(sheet().undoStack.canUndo());
  window->undo();
  EXPECT_EQ(cell(7, 1), "-3.2425239");
  window->redo();
  EXPECT_EQ(cell(7, 1), "5");

  window->projectModel->newProjectSpreadsheet();
  EXPECT_FALSE(sheet().undoStack.canUndo()) << "the steps were edits of the other sheet";
  EXPECT_TRUE(window->projectModel->isModified());  // the edit lives on as a modified project
  EXPECT_TRUE(window->saveAction->isEnabled());
  EXPECT_TRUE(window->isWindowModified());
}

// A block of numbers pasted at the top-left cell: its first line lands in the description
// row, its second in the name row, and the block reaches far beyond the example's columns.
// Short numbers make a paste that records every cell; long ones one written on a worker.
TEST_F(DataTab, AHundredByHundredPasteAtTheTopLeftLandsEveryValueAndUndoesWhole) {
  constexpr int side = 100;
  for (const auto& [separator, tail] : {std::pair{"\t", ""}, {"\t", ".0625"}, {",", ""}, {",", ".0625"}}) {
    SCOPED_TRACE(std::string(separator) + tail);
    const auto value = [&](int r, int c) { return QString::number(r * side + c + 1) + QLatin1String(tail); };
    const QString text = blockText(side, side, QString::fromLatin1(separator), value);
    const std::string before = plx_test::grid(sheet(), side + 2, side + 2);
    const int steps = sheet().undoStack.index();
    view().setFocus();
    view().setCurrentIndex(sheet().index(0, 0));
    view().selectionModel()->select(sheet().index(0, 0), QItemSelectionModel::ClearAndSelect);
    QApplication::clipboard()->setText(text);
    window->paste();
    QCoreApplication::processEvents();

    EXPECT_EQ(blockDifference(side, side, value), "");
    EXPECT_EQ(sheet().undoStack.index(), steps + 1);
    EXPECT_TRUE(window->projectModel->isModified());
    EXPECT_TRUE(window->isWindowModified());

    window->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(plx_test::grid(sheet(), side + 2, side + 2), before) << "one undo takes the whole paste back";
  }
}

// Ctrl+V of a thousand comma-separated lines of one-digit numbers at the top-left cell, as
// large as a paste recorded cell by cell gets: every value lands, the first line's too.
TEST_F(DataTab, ControlVOfAThousandCommaLinesAtTheTopLeftLandsEveryValue) {
  constexpr int lines = 1000;
  constexpr int fields = 10;
  const auto value = [](int r, int c) { return QString::number((r * fields + c) % 9 + 1); };
  QApplication::clipboard()->setText(blockText(lines, fields, QStringLiteral(","), value));
  view().setFocus();
  view().setCurrentIndex(sheet().index(0, 0));
  QTest::keyClick(&view(), Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();

  EXPECT_EQ(blockDifference(lines, fields, value), "");
  EXPECT_EQ(sheet().dataRowCount(), lines);
  EXPECT_EQ(sheet().undoStack.undoText(), QStringLiteral("Paste string"));
}

TEST_F(DataTab, TheTabIsDrawnWithTheSheet) {
  const plx_test::TabImage drawn = plx_test::writeTabImage(*window->ui->enterDataTab, "data_tab.png");
  EXPECT_GE(drawn.image.width(), 400);
  EXPECT_GE(drawn.image.height(), 300);
  EXPECT_GE(drawn.colours, 2);
  EXPECT_GT(drawn.darkPixels, 100);  // the numbers and the headers' texts
}

}  // namespace
