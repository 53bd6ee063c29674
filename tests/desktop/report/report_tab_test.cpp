// The report tab as the user meets it: the type list, the options each type shows, what a
// type change and a run do to the panels, and the quick-evaluate sheet's columns.

#include "desktop/report/report_tab.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/test_output.hpp"
#include "report_fixture.hpp"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using plx_test::ReportFixture;

// The option panel's widgets in layout order: a caption's text, or the widget's kind.
QStringList optionPanel(const ReportTab& tab) {
  QStringList items;
  for (int i = 0; i < tab.reportOptionsLayout->count(); ++i) {
    QWidget* w = tab.reportOptionsLayout->itemAt(i)->widget();
    if (w == tab.reportExpressionView) items << "expression";
    else if (w == tab.reportDatasetCombo) items << "dataset";
    else if (w == tab.reportSheetView) items << "sheet";
    else if (w == tab.benchmarkRepeatsEdit) items << "repeats";
    else if (w == tab.benchmarkMinutesEdit) items << "minutes";
    else if (w == tab.benchmarkTargetEdit) items << "target";
    else if (auto* label = qobject_cast<QLabel*>(w)) items << label->text();
    else items << "?";
  }
  return items;
}

TEST(ReportTab, TheTypeListAndTheStartingPanels) {
  ReportFixture f(0, false);
  QStringList types;
  for (int i = 0; i < f.ui.reportTypeCombo->count(); ++i) types << f.ui.reportTypeCombo->itemText(i);
  EXPECT_EQ(types, ReportTab::reportTypeTexts());
  EXPECT_EQ(types.size(), 9);
  EXPECT_EQ(types[5], "Run benchmark on current project");
  EXPECT_EQ(f.ui.reportTypeCombo->currentIndex(), 0);
  // The layout holds the option panel, the caption, the placeholder and the result panel.
  ASSERT_EQ(f.ui.reportLayout->count(), 4);
  EXPECT_EQ(f.ui.reportLayout->itemAt(0)->widget(), f.tab->reportOptionsWidget);
  EXPECT_EQ(f.ui.reportLayout->itemAt(1)->widget(), f.tab->reportResultLabel);
  EXPECT_EQ(f.ui.reportLayout->itemAt(2)->widget(), f.tab->reportPlaceholderLabel);
  EXPECT_EQ(f.ui.reportLayout->itemAt(3)->widget(), f.tab->reportResultWidget);
  EXPECT_EQ(f.tab->reportResultLabel->text(), "Result (calculated on entire dataset):");
  EXPECT_EQ(f.tab->reportPlaceholderLabel->text(), "Report is displayed here");
  EXPECT_EQ(f.tab->saveReportButton->text(), "Save Report...");
  EXPECT_EQ(f.tab->saveReportButton->maximumWidth(), 200);
  EXPECT_TRUE(f.tab->reportTextView->isReadOnly());
  EXPECT_FALSE(f.tab->reportTextView->isUndoRedoEnabled());
  EXPECT_EQ(f.tab->reportSheetView->verticalHeader()->defaultSectionSize(), 19);
  // The tab is not shown: nothing ran.
  EXPECT_TRUE(f.tab->summaryImageFiles.empty());
  EXPECT_EQ(f.tab->reportResultLayout->count(), 0);
}

TEST(ReportTab, EachTypeShowsItsOptions) {
  ReportFixture f;
  const QString expression = "Expression to evaluate:";
  const QString dataset = "Dataset to evaluate:";
  const std::vector<std::pair<int, QStringList>> cases = {
      {1, {expression, "expression", "Enter values to evaluate:", "sheet"}},
      {2, {expression, "expression", dataset, "dataset"}},
      {3, {expression, "expression", dataset, "dataset"}},
      {5,
       {"Number of repeated searches:", "repeats", "Minutes per search:", "minutes",
        "Target fitness (leave blank to choose automatically):", "target"}},
      {6, {expression, "expression", dataset, "dataset"}},
      {7, {expression, "expression", dataset, "dataset"}},
      {0, {}},
      {4, {}},
      {8, {}},
  };
  for (const auto& [type, expected] : cases) {
    f.selectType(type);
    EXPECT_EQ(optionPanel(*f.tab), expected) << type;
    for (int i = 0; i < f.tab->reportOptionsLayout->count(); ++i)
      EXPECT_TRUE(f.tab->reportOptionsLayout->itemAt(i)->widget()->isVisible()) << type;
    EXPECT_EQ(f.tab->reportResultLabel->text(),
              // The details say the rows of their figures; without models there are none.
              type == 1 || type == 2 || type == 4 ? "Result:" : "Result (calculated on entire dataset):")
        << type;
  }
  f.selectType(5);
  EXPECT_EQ(f.tab->benchmarkRepeatsEdit->text(), "10");
  EXPECT_EQ(f.tab->benchmarkMinutesEdit->text(), "60.0");
  EXPECT_EQ(f.tab->benchmarkTargetEdit->text(), "");
  const QPixmap shot = f.window.grab();
  shot.save(plx_test::testOutputDirectory() + "/report_tab_benchmark_options.png");
}

TEST(ReportTab, TheSummaryRunsAtOnceOnlyWhileTheTabIsShown) {
  ReportFixture f;
  f.addModel("2*x + 1", 0.3, 5);
  f.selectType(4);
  f.selectType(0);
  EXPECT_TRUE(f.tab->reportTextView->isVisible());
  EXPECT_FALSE(f.tab->reportPlaceholderLabel->isVisible());
  // The button above the text.
  ASSERT_EQ(f.tab->reportResultLayout->count(), 2);
  EXPECT_EQ(f.tab->reportResultLayout->itemAt(0)->widget(), f.tab->saveReportButton);
  EXPECT_EQ(f.tab->reportResultLayout->itemAt(1)->widget(), f.tab->reportTextView);
  EXPECT_TRUE(f.reportText().contains("Plexadyne Models"));
  f.window.grab().save(plx_test::testOutputDirectory() + "/report_tab_summary.png");

  // On another tab a type change, or a project change, only clears the report.
  f.ui.mainTabWidget->setCurrentIndex(0);
  f.selectType(8);
  f.selectType(0);
  emit f.model.projectChanged();
  EXPECT_FALSE(f.tab->reportTextView->isVisible());
  EXPECT_EQ(f.tab->reportResultLayout->count(), 0);
  f.ui.mainTabWidget->setCurrentWidget(f.ui.reportTab);
  EXPECT_TRUE(f.tab->reportPlaceholderLabel->isVisible());

  // Back on the tab a project change runs it again.
  emit f.model.projectChanged();
  EXPECT_TRUE(f.tab->reportTextView->isVisible());
}

TEST(ReportTab, ARunKeepsTheOptionsAndReplacesTheResultPanel) {
  ReportFixture f;
  f.selectType(6);
  QWidget* options = f.tab->reportOptionsWidget;
  QWidget* result = f.tab->reportResultWidget;
  f.ui.runReportButton->click();
  EXPECT_EQ(f.tab->reportOptionsWidget, options);
  EXPECT_NE(f.tab->reportResultWidget, result);
  EXPECT_FALSE(f.tab->reportPlaceholderLabel->isVisible());
  EXPECT_TRUE(f.tab->reportResultWidget->isVisible());
  EXPECT_EQ(optionPanel(*f.tab).size(), 4);
  EXPECT_EQ(f.ui.reportLayout->indexOf(f.tab->reportResultWidget), f.ui.reportLayout->count() - 1);
  // The shared widgets survive every clear.
  f.selectType(1);
  f.selectType(0);
  f.selectType(2);
  EXPECT_TRUE(f.tab->reportExpressionView->isVisible());
  EXPECT_EQ(f.tab->reportExpressionView->parentWidget(), f.tab->reportOptionsWidget);
}

TEST(ReportTab, TheDatasetChoiceIsKeptBetweenTypes) {
  ReportFixture f;
  f.model.newProjectSpreadsheet();
  f.selectType(3);
  ASSERT_EQ(f.tab->reportDatasetCombo->count(), 2);
  // The first time the project tree's current data set is taken.
  EXPECT_EQ(f.tab->reportDatasetCombo->currentIndex(), 1);
  f.tab->reportDatasetCombo->setCurrentIndex(0);
  f.selectType(7);
  EXPECT_EQ(f.tab->reportDatasetCombo->currentIndex(), 0);
  EXPECT_EQ(f.tab->reportDatasetCombo->currentText(), "Dataset 1");
}

TEST(ReportTab, TheQuickEvaluateSheetHasOneColumnPerVariable) {
  ReportFixture f(1);
  f.selectType(1);
  SpreadsheetModel& sheet = *f.tab->reportSheetModel;
  EXPECT_EQ(plx_test::sheetRows(sheet), (std::vector<QStringList>{{"", "", ""}, {"x", "y", "c1"}}));
  // Typed rows and a column too many go at the next reset.
  for (int r = 2; r < 6; ++r)
    for (int c = 0; c < 5; ++c) sheet.setCellData(r, c, QString::number(r * c), Qt::EditRole, false);
  f.tab->reportView_updateVariables();
  EXPECT_EQ(plx_test::sheetRows(sheet), (std::vector<QStringList>{{"", "", ""}, {"x", "y", "c1"}}));
  EXPECT_EQ(sheet.undoStack.undoText(), "Initialize");
  // Ignored while the project model rewrites its lists.
  sheet.setCellData(3, 0, "7", Qt::EditRole, false);
  f.model.variableModelsUpdating = true;
  f.tab->reportView_updateVariables();
  EXPECT_EQ(sheet.dataRowCount(), 4);
  f.model.variableModelsUpdating = false;

  // The two row formats: descriptions, then the names in the formula font.
  ASSERT_GE(sheet.rowHeaders.size(), 2);
  EXPECT_EQ(sheet.rowHeaders[0].label.toString(), "desc");
  EXPECT_EQ(sheet.rowHeaders[0].alignment.toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_FALSE(sheet.rowHeaders[0].font.isValid());
  EXPECT_EQ(sheet.rowHeaders[1].label.toString(), "var");
  EXPECT_EQ(sheet.rowHeaders[1].alignment.toInt(), int(Qt::AlignCenter));
  const QFont font = sheet.rowHeaders[1].font.value<QFont>();
  EXPECT_EQ(font.family(), "Times New Roman");
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_EQ(font.weight(), QFont::Medium);
  EXPECT_TRUE(font.italic());
}

}  // namespace
