// The reports of a typed expression on a data set: the statistics page, the evaluate sheet,
// the preparation rules and the two checks with their messages.

#include "desktop/report/expression_reports.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "report_fixture.hpp"

#include <QComboBox>
#include <QSettings>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using plx_test::ReportFixture;

// Checks what the statistics and evaluate reports show for an expression placed straight in the
// editor's model, with no key presses. A test builds a fixture from sheet text, selects the report
// type, sets the expression and calls run, then reads the outcome from the tab's text view, its
// sheet model or the messages the prompt recorded. The steps keep that order because run works on
// the type and text set before it. The first test needs no fixture and compares the table of
// statistics rows with a fixed list.
void typeExpression(ReportFixture& f, const std::string& text) { f.tab->reportExpressionView->model->setText(text); }

TEST(ModelStatistics, TheRowsAndTheirMetrics) {
  // Page order is not metric order: Rank Correlation, metric 19, stands between 3 and 4. The
  // numbers 11, 12, 13 and 15 have no row here.
  const std::vector<std::pair<std::string, int>> expected = {
      {"Mean Absolute Error", 0},         {"Mean Square Error", 1},        {"R<sup>2</sup> Goodness of Fit", 2},
      {"Correlation Coefficient", 3},     {"Rank Correlation", 19},        {"Maximum Error", 4},
      {"Logarithmic Error", 5},           {"Median Error", 6},             {"Inter-quartile Absolute Error", 7},
      {"Signed Difference Error", 8},     {"Hybrid Correlation Error", 9}, {"Implicit Derivative Error", 10},
      {"AIC Error", 14},                  {"AUC Error", 16},               {"Log Loss Error", 17},
      {"Hinge Loss Error", 18}};
  std::vector<std::pair<std::string, int>> rows;
  for (const StatisticsRow& row : statisticsRows()) rows.emplace_back(row.label, row.metric);
  // Comparing whole vectors fixes labels, numbers, order and row count together, so adding or
  // moving a statistics row means changing this list too.
  EXPECT_EQ(rows, expected);
}

// Row weights: the page names them, each figure says whether they weigh it, the largest error
// in the target's units follows the weighted maximum, and the weight expression as typed is
// text, never markup.
TEST(ModelStatistics, WeightedFiguresSayByWhat) {
  ReportFixture f(plx_test::SheetText{"\nx,y\n1,5\n2,6\n3,7\n6,13\n"});
  // The row with x = 3 tests the boundary: 3 < 3 is false, so its weight is 1, while x = 1 and x =
  // 2 get 1 + 3 = 4.
  f.model.currentSettings()->set_weight_expression("1 + 3*(x < 3)");
  f.selectType(ReportTab::ModelStatistics);
  typeExpression(f, "y = 2*x + 1");
  f.run();
  const QTextDocument& page = *f.tab->reportTextView->document();
  // Errors 2, 1, 0, 0 weighted 4, 4, 1, 1.
  EXPECT_EQ(plx_test::cellAfter(page, "Maximum Error (weighted by 1 + 3*(x < 3))"), "8");
  EXPECT_EQ(plx_test::cellAfter(page, "Maximum Absolute Error (unweighted)"), "2");
  // The weighted sum is divided by the total weight, not by the row count: (4*2 + 4*1) / (4 + 4 +
  // 1 + 1) = 12 / 10.
  EXPECT_EQ(plx_test::cellAfter(page, "Mean Absolute Error (weighted by 1 + 3*(x < 3))"), "1.2");
  // Only the presence of the row under this label is checked; its figure is left open.
  EXPECT_NE(plx_test::cellAfter(page, "AUC Error (unweighted)"), "<no cell>");
  EXPECT_TRUE(f.reportText().contains("rows weighted by 1 + 3*(x < 3)")) << f.reportText().toStdString();
  EXPECT_NE(plx_test::cellAfter(page, "Mean Absolute Error [MAE] (searched for, weighted by 1 + 3*(x < 3))"),
            "<no cell>");
}

TEST(ModelStatistics, APlainExpressionIsComparedWithZero) {
  ReportFixture f(plx_test::SheetText{"\nx,y\n1,5\n2,6\n3,7\n"});
  f.selectType(ReportTab::ModelStatistics);
  typeExpression(f, "x");
  f.run();
  const QTextDocument& page = *f.tab->reportTextView->document();
  // With no left side the errors are x itself, 1, 2 and 3: mean 6 / 3 = 2, mean square 14 / 3 =
  // 4.66667, maximum 3. The y column plays no part.
  EXPECT_EQ(plx_test::cellAfter(page, "Mean Absolute Error"), "2");
  EXPECT_EQ(plx_test::cellAfter(page, "Mean Square Error"), "4.66667");
  EXPECT_EQ(plx_test::cellAfter(page, "Maximum Error"), "3");
  const QString text = f.reportText();
  qsizetype at = 0;
  for (const StatisticsRow& row : statisticsRows()) {
    QTextDocument label;
    // Labels may hold markup, as R<sup>2</sup> does, so each is turned into the plain text the
    // page shows before it is searched for.
    label.setHtml(row.label);
    // Each search starts where the previous label was found, so a label that appears only earlier
    // on the page gives -1 and fails the check.
    const qsizetype next = text.indexOf(label.toPlainText(), at);
    EXPECT_GE(next, at) << row.label;
    at = next;
  }
  for (const char* heading : {"Model Statistics", "Model:", "Error Metrics:"}) EXPECT_TRUE(text.contains(heading));
  EXPECT_TRUE(text.contains("Data set:\n" + f.tab->reportDatasetCombo->currentText()) ||
              text.contains(f.tab->reportDatasetCombo->currentText()));
  EXPECT_TRUE(text.contains("Plexadyne"));
  EXPECT_EQ(f.tab->reportResultLayout->itemAt(0)->widget(), f.tab->reportTextView);
}

TEST(ExpressionReports, TextsThatDoNotReadOrAreIncompleteAreRefused) {
  ReportFixture f;
  f.selectType(ReportTab::ModelStatistics);
  typeExpression(f, "x + q");
  f.run();
  // An assertion that stops the test, since the lines below index the first message.
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  EXPECT_EQ(f.prompt.messages[0].shown.title, "Error Running Report");
  QTextDocument shown;
  shown.setHtml(f.prompt.messages[0].shown.text);
  // The message is read as rendered HTML: an unescaped <row> would be taken for a tag and vanish
  // from the plain text.
  EXPECT_TRUE(shown.toPlainText().contains("<row>, x, y")) << shown.toPlainText().toStdString();
  EXPECT_TRUE(shown.toPlainText().contains("x + q"));
  EXPECT_EQ(f.tab->reportResultLayout->count(), 0);

  for (int type : {ReportTab::ModelStatistics, ReportTab::EvaluateDataset}) {
    f.selectType(type);
    // Unlike x + q, this names an undefined function f, and both report types must refuse it with
    // the same message.
    typeExpression(f, "y = f(x)");
    // Drops the messages of earlier runs so that the count below covers this run alone.
    f.prompt.messages.clear();
    f.run();
    ASSERT_EQ(f.prompt.messages.size(), 1u) << type;
    EXPECT_EQ(f.prompt.messages[0].shown.text,
              "The expression must be complete, it cannot contain undefined functions.");
  }
}

TEST(EvaluateReport, OneRowPerDataRowAndAGapBetweenSeries) {
  // The blank line between the rows for x = 2 and x = 3 splits the data into two series.
  ReportFixture f(plx_test::SheetText{"\nx,y\n1,2.5\n2,4\n\n3,6\n"});
  f.selectType(ReportTab::EvaluateDataset);
  typeExpression(f, "y = 2*x");
  f.run();
  EXPECT_TRUE(f.prompt.messages.empty());
  const SpreadsheetModel& sheet = *f.tab->reportSheetModel;
  // The model's values come first, under its right side 2*x, followed by the data's own columns.
  // The gap between the series stays an empty row and is not evaluated.
  EXPECT_EQ(plx_test::sheetRows(sheet), (std::vector<QStringList>{{"", "", ""},
                                                        {"2*x", "x", "y"},
                                                        {"2", "1", "2.5"},
                                                        {"4", "2", "4"},
                                                        {"", "", ""},
                                                        {"6", "3", "6"}}));
  // Guards the two lookups below, which count back from the top of the undo stack, where the
  // evaluation lies above the initialization.
  ASSERT_GE(sheet.undoStack.count(), 2);
  EXPECT_EQ(sheet.undoStack.text(sheet.undoStack.count() - 1), "Evaluate model");
  EXPECT_EQ(sheet.undoStack.text(sheet.undoStack.count() - 2), "Initialize");
  EXPECT_EQ(f.tab->reportSheetView->rowHeight(1), 70);
  EXPECT_TRUE(f.tab->reportSheetView->isVisible());
  EXPECT_EQ(f.tab->reportSheetView->parentWidget(), f.tab->reportResultWidget);
}

}  // namespace
