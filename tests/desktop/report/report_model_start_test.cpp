// The report tab of a program started on a project with results: every report of an expression
// starts from the model chosen on the results tab, whichever type is picked first, and with no
// model every report says so instead of running on nan.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/report/no_model_refusal.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/expression_typing.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"

#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QStringList>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

namespace report_model_start_test {

const QString keplerPath = QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv");

// The line after the line `label` of a report's plain text (a table row's value).
std::string valueAfter(const QString& text, const char* label) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  const qsizetype at = lines.indexOf(QLatin1String(label));
  return at >= 0 && at + 1 < lines.size() ? lines[at + 1].toStdString() : "<no line>";
}

class ReportsOfAnOpenedProject : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    rememberedFront().clear();
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    saved = dir.filePath(QStringLiteral("kepler.qpj"));
    // A first program finds the law and saves the project.
    showWindow();
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(keplerPath));
    evo::Results& results = *window->projectModel->project->results;
    results.set_search_context(*window->projectModel->currentSettings(), true);
    plx_test::add_front_member(results, "axis^1.5", 0.0, 7);
    plx_test::add_front_member(results, "axis*5.2", 14.0, 3);
    emit window->projectModel->solutionsUpdated();
    ASSERT_TRUE(window->saveAsProject(saved));
    window.reset();
    rememberedFront().clear();
  }
  void TearDown() override {
    if (window) window->hide();
    rememberedFront().clear();
  }

  void showWindow() { makeShownWindow(QSize(1280, 860)); }
  // A new program started with the project on its command line: its welcome step opens it.
  void startOnProject() {
    showWindow();
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ReportTab& reports() { return *window->reportTabView; }
  std::string expression() { return reports().reportExpressionView->model->text(); }
  // The report tab opened and `type` picked in its list, as the user does.
  void pick(int type) {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    QCoreApplication::processEvents();
    ui().reportTypeCombo->setCurrentIndex(type);
    QCoreApplication::processEvents();
  }
  void run() {
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  QString reportText() { return reports().reportTextView->toPlainText(); }

  QTemporaryDir dir;
  QString saved;
};

// The reported steps: the program started on the project, Reports, "Calculate model statistics
// on a dataset" picked first, Run.
TEST_F(ReportsOfAnOpenedProject, ModelStatisticsPickedFirstStartsFromTheSelectedModel) {
  startOnProject();
  pick(ReportTab::ModelStatistics);
  EXPECT_EQ(expression(), "period = axis^1.5");
  prompt.messages.clear();
  run();
  EXPECT_TRUE(prompt.messages.empty());
  const QString text = reportText();
  EXPECT_TRUE(text.contains(QStringLiteral("period = axis^1.5"))) << text.toStdString();
  EXPECT_EQ(valueAfter(text, "Mean Absolute Error"), "0.0200744");
  EXPECT_EQ(valueAfter(text, "R2 Goodness of Fit"), "0.999999");
  EXPECT_EQ(valueAfter(text, "Maximum Error"), "0.101576");
  plx_test::writeTabImage(*window, QStringLiteral("report_model_statistics_first.png"));
}

// Every type that evaluates an expression, picked first in a freshly started program.
TEST_F(ReportsOfAnOpenedProject, EveryExpressionReportPickedFirstStartsFromTheSelectedModel) {
  for (const int type : {ReportTab::QuickEvaluate, ReportTab::EvaluateDataset, ReportTab::PlotDataset,
                         ReportTab::ModelStatistics, ReportTab::ScatterPlot}) {
    SCOPED_TRACE(type);
    startOnProject();
    pick(type);
    EXPECT_EQ(expression(), "period = axis^1.5");
    window.reset();
    rememberedFront().clear();
  }
}

// Another model chosen on the results tab: the expression follows while it is not the user's.
TEST_F(ReportsOfAnOpenedProject, TheExpressionFollowsTheChoiceOnTheResultsTab) {
  startOnProject();
  pick(ReportTab::PlotDataset);
  ASSERT_EQ(expression(), "period = axis^1.5");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  ui().solutionsTable->selectRow(1);
  QCoreApplication::processEvents();
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(expression(), "period = 5.2*axis");
  // Kept across a change of type.
  pick(ReportTab::ScatterPlot);
  EXPECT_EQ(expression(), "period = 5.2*axis");
}

// A project with no results: the expression reports refuse to run on nothing, and the reports
// that list the models say there are none.
TEST_F(ReportsOfAnOpenedProject, WithoutAModelEveryReportSaysSo) {
  showWindow();
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  ASSERT_TRUE(window->importData(keplerPath));
  QCoreApplication::processEvents();
  // Quick evaluate's refusal is its own test's (KeplerQuickEvaluate).
  for (const int type :
       {ReportTab::EvaluateDataset, ReportTab::PlotDataset, ReportTab::ModelStatistics, ReportTab::ScatterPlot}) {
    SCOPED_TRACE(type);
    pick(type);
    EXPECT_EQ(expression(), "(nan)");
    prompt.messages.clear();
    run();
    plx_test::expectNoModelRefusal(prompt);
    EXPECT_TRUE(reports().reportResultWidget->findChildren<QWidget*>().isEmpty()) << "no output";
  }
  for (const int type : {ReportTab::SummaryReport, ReportTab::SolutionDetails, ReportTab::VariableSensitivity}) {
    SCOPED_TRACE(type);
    pick(type);
    EXPECT_TRUE(reportText().contains(QStringLiteral("This search has no models yet"))) << reportText().toStdString();
  }
}

// Reports, a formula typed into the expression box; Results, another model clicked in the list:
// the box holds that model, with no mark. Typed again: the box is marked as typed until a model
// is selected, and every report run on it says it is a typed formula.
class TypedFormulas : public ReportsOfAnOpenedProject {
 protected:
  // The box clicked, its text typed over and Return pressed.
  void typeExpression(const QString& text) { plx_test::typeExpression(*reports().reportExpressionView, text); }
  // Results: the model of `row` clicked in the list.
  void clickModel(int row) {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    QTableView& table = *ui().solutionsTable;
    const QModelIndex cell = table.model()->index(row, SolutionColumn);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(table.selectionModel()->isSelected(cell));
  }
  void showReports() {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    QCoreApplication::processEvents();
  }
  // The box's caption marks a typed formula.
  bool marked() {
    const auto* caption = reports().reportOptionsWidget->findChild<QLabel*>(QStringLiteral("expressionCaption"));
    EXPECT_NE(caption, nullptr);
    return caption != nullptr && caption->isVisible() && caption->text().contains(QStringLiteral("typed formula"));
  }
  std::string resultLabel() { return reports().reportResultLabel->text().toStdString(); }
};

TEST_F(TypedFormulas, ASelectedModelReplacesATypedFormulaAndATypedOneIsMarked) {
  startOnProject();
  pick(ReportTab::PlotDataset);
  ASSERT_EQ(expression(), "period = axis^1.5");
  EXPECT_FALSE(marked());
  typeExpression(QStringLiteral("period = 5*axis"));
  ASSERT_EQ(expression(), "period = 5*axis");
  EXPECT_TRUE(marked());

  clickModel(1);
  showReports();
  EXPECT_EQ(expression(), "period = 5.2*axis");
  EXPECT_FALSE(marked());

  typeExpression(QStringLiteral("period = axis^1.4"));
  EXPECT_TRUE(marked());
  // Kept, and marked, across a change of type and a visit to the results tab with no new choice.
  pick(ReportTab::ModelStatistics);
  EXPECT_EQ(expression(), "period = axis^1.4");
  EXPECT_TRUE(marked());
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  showReports();
  EXPECT_EQ(expression(), "period = axis^1.4");
  EXPECT_TRUE(marked());
  // Whichever type is shown when the model is chosen.
  pick(ReportTab::SummaryReport);
  clickModel(0);
  pick(ReportTab::ScatterPlot);
  EXPECT_EQ(expression(), "period = axis^1.5");
  EXPECT_FALSE(marked());
}

// Every report of an expression, run on a typed formula, says so; run on the selected model, it
// does not.
TEST_F(TypedFormulas, EveryReportOfATypedFormulaSaysSo) {
  startOnProject();
  for (const int type : {ReportTab::QuickEvaluate, ReportTab::EvaluateDataset, ReportTab::PlotDataset,
                         ReportTab::ModelStatistics, ReportTab::ScatterPlot}) {
    SCOPED_TRACE(type);
    // A new choice, away from the model chosen for the last type and back.
    clickModel(1);
    clickModel(0);
    pick(type);
    ASSERT_EQ(expression(), "period = axis^1.5");
    if (type == ReportTab::QuickEvaluate) {
      SpreadsheetModel& rows = *reports().reportSheetModel;
      for (int c = 0; c < rows.dataColumnCount(); ++c)
        if (rows.data(rows.index(1, c), Qt::EditRole).toString() == QLatin1String("axis"))
          rows.setCellData(2, c, QStringLiteral("4"), Qt::EditRole, false);
    }
    prompt.messages.clear();
    run();
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(resultLabel().find("typed formula"), std::string::npos) << resultLabel();
    if (type == ReportTab::ModelStatistics) {
      EXPECT_FALSE(reportText().contains(QStringLiteral("Typed formula")));
    }

    typeExpression(QStringLiteral("period = axis^1.4"));
    ASSERT_TRUE(marked());
    run();
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_NE(resultLabel().find("typed formula"), std::string::npos) << resultLabel();
    if (type == ReportTab::ModelStatistics) {
      EXPECT_TRUE(reportText().contains(QStringLiteral("Typed formula: not a model of the results list.")))
          << reportText().toStdString();
    }
  }
}

}  // namespace report_model_start_test
