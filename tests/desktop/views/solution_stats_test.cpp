// The statistics table of the results tab: its labels, one value column per shown solution in
// table order, the values and their copy text.

#include "desktop/views/solution_stats.hpp"

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/views/results_fixture.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/analysis/solution_info.hpp"

#include <QHeaderView>
#include <QStandardItem>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plx_test::ResultsFixture;

// Checks the statistics table against a real solutions table, with no signals between them: the
// tests change the front, the settings or the selection and then call the helpers themselves.
// refresh() rebuilds the solutions rows from the fixture's front and goes on to update(), which
// asks shownSolutions() for the front indices to show, fills the stats model from them and fits
// the columns and rows. After a mere selection change update() is enough; a changed front or
// setting goes through refresh(). The remembered front outlives a single test, so it is cleared
// before and after each one.
class SolutionStatsTest : public ::testing::Test {
 protected:
  SolutionStatsTest() : solutions(createSolutionsModel(nullptr)) {
    solutionsTable.setModel(solutions.get());
    // Set before sorting is switched on, because setSortingEnabled(true) sorts at once by whatever
    // section and order the header then holds.
    solutionsTable.horizontalHeader()->setSortIndicator(SizeColumn, Qt::AscendingOrder);
    solutionsTable.setSortingEnabled(true);
    statsTable.setModel(&stats);
    statsTable.resize(500, 400);
    rememberedFront().clear();
  }
  ~SolutionStatsTest() override { rememberedFront().clear(); }

  void refresh() {
    refreshSolutionsTable(solutionsTable, *solutions, fixture.inputs, rememberedFront(), QTime(9, 0));
    update();
  }
  // Takes the selection as it stands: the selected rows in table order, or the top row when none
  // is selected.
  void update() {
    fillSolutionStats(stats, fixture.inputs,
                      shownSolutions(*solutions, *solutionsTable.selectionModel(), fixture.inputs.frontSize()),
                      statsTable.font());
    fitSolutionStatsTable(statsTable, stats);
  }
  // Rows are counted in the sorted table, not in the front. The Rows flag widens the one index to
  // its whole row, and the default Select adds to earlier calls, so two calls leave two rows
  // selected.
  void select(int row, QItemSelectionModel::SelectionFlag how = QItemSelectionModel::Select) {
    solutionsTable.selectionModel()->select(solutions->index(row, SolutionColumn), how | QItemSelectionModel::Rows);
  }
  // item() gives null where no cell is set, so a test checks the row or column count before it
  // reads a cell that may be absent.
  QString value(int row, int column) const { return stats.item(row, column)->text(); }

  ResultsFixture fixture;
  // Each model is declared before the view that shows it, so the view is destroyed first.
  std::unique_ptr<QStandardItemModel> solutions;
  EnhancedTableView solutionsTable;
  QStandardItemModel stats;
  EnhancedTableView statsTable;
};

TEST_F(SolutionStatsTest, an_empty_front_shows_the_ten_labels_only) {
  refresh();
  ASSERT_EQ(stats.rowCount(), 10);
  EXPECT_EQ(stats.columnCount(), 1);
  const QStringList labels{"Solution",
                           "R^2 Goodness of Fit",
                           "Correlation Coefficient",
                           "Maximum Error",
                           "Mean Squared Error",
                           "Mean Absolute Error",
                           "Coefficients",
                           "Complexity",
                           "Mean Absolute Error [MAE] (searched for)",
                           "Fit (Normalized Error)"};
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(value(r, 0), labels[r]);
    EXPECT_TRUE(stats.item(r, 0)->font().bold());
  }
}

// The labels follow the settings: another metric searched for renames its row, and row weights
// add the largest absolute error after the maximum error and say what each figure is; without
// them again the rows are as before.
TEST_F(SolutionStatsTest, the_labels_follow_the_metric_and_the_row_weights) {
  // One solution is needed so that a value column exists for the null checks below.
  fixture.add("2*x + 1", 0.1, 5);
  fixture.setMetric(22);
  refresh();
  EXPECT_EQ(value(8, 0), "Maximum Classification Accuracy (searched for)");

  fixture.setMetric(1);
  // The added row goes in at index 4 and pushes the later ones down: the searched metric moves
  // from row 8 to row 9.
  fixture.inputs.reportSettings->set_weight_expression("x");
  refresh();
  const QStringList weighted{"Solution",
                             "R^2 Goodness of Fit (weighted by x)",
                             "Correlation Coefficient (weighted by x)",
                             "Maximum Error (weighted by x)",
                             "Maximum Absolute Error (unweighted)",
                             "Mean Squared Error (weighted by x)",
                             "Mean Absolute Error (weighted by x)",
                             "Coefficients",
                             "Complexity",
                             "Mean Squared Error [MSE] (searched for, weighted by x)",
                             "Fit (Normalized Error)"};
  ASSERT_EQ(stats.rowCount(), weighted.size());
  for (int r = 0; r < stats.rowCount(); ++r) {
    EXPECT_EQ(value(r, 0), weighted[r]);
    EXPECT_TRUE(stats.item(r, 0)->font().bold()) << r;
    // The value column has to gain the extra row together with the labels, or its figures would
    // stand beside the wrong names.
    EXPECT_NE(stats.item(r, 1), nullptr) << r;
  }

  fixture.inputs.reportSettings->set_weight_expression("<none>");
  refresh();
  ASSERT_EQ(stats.rowCount(), 10);
  // Rows 3 and 4 are neighbours again only if the unweighted maximum between them has gone.
  EXPECT_EQ(value(3, 0), "Maximum Error");
  EXPECT_EQ(value(4, 0), "Mean Squared Error");
}

TEST_F(SolutionStatsTest, one_value_column_per_shown_row_in_table_order) {
  fixture.addFront({{1.0, 9}, {2.0, 7}, {4.0, 5}, {8.0, 3}});
  refresh();  // sizes ascending: rows hold front items 3, 2, 1, 0
  // With nothing selected the top row alone is shown: one label column and one value column,
  // complexity 3.
  EXPECT_EQ(stats.columnCount(), 2);
  EXPECT_EQ(value(7, 1), "3");

  select(1);
  select(3);
  update();
  ASSERT_EQ(stats.columnCount(), 3);
  // Ascending sizes are 3, 5, 7, 9, so rows 1 and 3 give 5 and 9.
  EXPECT_EQ(value(7, 1), "5");
  EXPECT_EQ(value(7, 2), "9");

  select(3, QItemSelectionModel::Deselect);
  update();
  EXPECT_EQ(stats.columnCount(), 2);
  EXPECT_EQ(value(7, 1), "5");
}

TEST_F(SolutionStatsTest, values_come_from_the_solution_record) {
  fixture.setMetric(0);
  fixture.add("2.5*x + 1.123456789", 0.75, 7.9);
  fixture.add("x", 3.0, 2);
  refresh();
  // Without this selection the top row, the smaller "x", would be shown.
  select(1);  // size 7.9, front item 0
  update();
  ASSERT_EQ(stats.columnCount(), 2);
  evo::Solution_info info;
  info.create(fixture.inputs.reportSettings, *fixture.inputs.results, 0);
  EXPECT_EQ(value(0, 1).toStdString(), info.display_text("%.4g"));
  EXPECT_EQ(stats.item(0, 1)->data(CopyTextRole).toString().toStdString(), info.display_text("%.15g"));
  // 1.123456789 is cut to 1.123 by four digits but kept whole by fifteen, so the two texts must
  // differ.
  EXPECT_NE(value(0, 1), stats.item(0, 1)->data(CopyTextRole).toString());
  // Metric numbers in the order of table rows 1 to 5, which is not their numeric order.
  const int metrics[] = {2, 3, 4, 1, 0};
  for (int m = 0; m < 5; ++m)
    EXPECT_EQ(value(1 + m, 1), formatAxisNumber(info.metric_value(metrics[m], false), 'g', 6)) << m;
  EXPECT_EQ(value(6, 1), "2");
  // The size 7.9 is shown without its fraction, not rounded up to 8.
  EXPECT_EQ(value(7, 1), "7");
  // The searched metric, the mean absolute error, on the rows of the others.
  EXPECT_EQ(value(8, 1), formatAxisNumber(info.metric_value(0, false), 'g', 6));
  EXPECT_EQ(value(9, 1), formatAxisNumber(0.25, 'g', 6));  // divided by the largest error, 3

  // The value column takes the width right of the labels; the solution row its text's height.
  EXPECT_EQ(statsTable.columnWidth(1),
            std::max(2 * statsTable.columnWidth(0) / 3, statsTable.viewport()->width() - statsTable.columnWidth(0)));
  EXPECT_GE(statsTable.rowHeight(0), statsTable.verticalHeader()->defaultSectionSize());
}

}  // namespace
