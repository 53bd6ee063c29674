// The results tab of a real main window, built offscreen: its set-up and the first refresh of
// a search without results.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/counting_player.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/solution_sound.hpp"
#include "desktop/views/solutions_table.hpp"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plx_test::CountingPlayer;

// Builds a main window for each test with sounds replaced by counting players and the remembered
// front emptied, then checks what the constructor leaves on the results tab. The constructor sets
// the shared state before makeWindow(), since the window's first refresh happens while it is
// built. The destructor takes the same state back, so the next test starts from an empty front.
// The test reads the tab through ui, which belongs to the window and is valid only while the
// window lives.
class ResultsTabTest : public plx_test::MainWindowTest {
 protected:
  ResultsTabTest() {
    rememberedFront().clear();
    // The maker captures this fixture, and solutionSound() is reached by the destructor too, so
    // the maker must be taken out again before the fixture ends.
    solutionSound().setPlayerMaker([this](const QString&) { return std::make_unique<CountingPlayer>(plays); });
    makeWindow();
    ui = window->ui;
  }
  ~ResultsTabTest() override {
    // The window goes first, while the player maker is still installed. From here on ui points at
    // nothing usable.
    window.reset();
    solutionSound().setPlayerMaker(nullptr);
    rememberedFront().clear();
  }

  // The cast is unchecked: it holds as long as the table is given a QStandardItemModel directly,
  // with no proxy model between.
  QStandardItemModel& solutions() { return *static_cast<QStandardItemModel*>(ui->solutionsTable->model()); }
  QStandardItemModel& stats() { return *static_cast<QStandardItemModel*>(ui->solutionStatsTable->model()); }
  QStringList seriesNames(PlotView& plot) { return QStringList(plot.model->order.begin(), plot.model->order.end()); }

  Ui_MainWindow* ui = nullptr;
  int plays = 0;
};

TEST_F(ResultsTabTest, SetUpGivesTheTableItsModelDelegateHeadersAndTimer) {
  EnhancedTableView& table = *ui->solutionsTable;
  QStandardItemModel& model = solutions();
  EXPECT_EQ(model.columnCount(), 3);
  // Sorting reads a role of its own instead of the displayed text, so cells can sort by a value
  // other than the one they show.
  EXPECT_EQ(model.sortRole(), Qt::UserRole + 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Size");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Fit");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "  Solution");
  EXPECT_EQ(model.parent(), window.get());
  EXPECT_EQ(table.itemDelegateForColumn(2), &window->projectModel->expressionDelegate);
  EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
  EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);
  EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);
  EXPECT_EQ(table.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), 2);
  EXPECT_EQ(table.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(ui->xAxisCombo_2->model(), &window->projectModel->axisVariableModel);
  EXPECT_EQ(ui->equationDisplay->displaySize(), 48);
  EXPECT_TRUE(ui->equationDisplay->centerHorizontally());
  ASSERT_NE(window->resultsAnimationTimer, nullptr);
  EXPECT_EQ(window->resultsAnimationTimer->interval(), 70);
  EXPECT_TRUE(window->resultsAnimationTimer->isActive());
  // The constructor's refresh: an empty front, the ten labels, no value column.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(stats().rowCount(), 10);
  EXPECT_EQ(stats().columnCount(), 1);
  // Row 9 is the last of the ten labels, so this also pins the end of their order.
  EXPECT_EQ(stats().item(9, 0)->text(), "Fit (Normalized Error)");
  EXPECT_EQ(seriesNames(*ui->paretoPlot), (QStringList{"Frontier", "Solutions"}));
  EXPECT_EQ(ui->paretoPlot->xLabel, "Complexity");
  EXPECT_EQ(ui->paretoPlot->yLabel, "Error");
}

}  // namespace
