// Results under an edit of their data, on the real main window: the README's Kepler project
// with a search's results, saved and opened again, then values typed over the sheet. The
// results tab, its plots and the reports show them as found on other data until the edits are
// undone; quick evaluate starts with the model chosen on the results tab and says why a row
// gives no number.

#include "desktop/views/kepler_results_fixture.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/no_model_refusal.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/cell_typing.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/solution_sound.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "support/eventually.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace results_data_edit_test {

using plx_test::add_front_member;

class KeplerResults : public plx_test::KeplerResultsWindow {
 protected:
  QStringList seriesNames(PlotView& plot) { return QStringList(plot.model->order.begin(), plot.model->order.end()); }
};

// The reported steps: Kepler opened with results, 91 to 95 typed over axis of rows 1 to 5.
TEST_F(KeplerResults, AnEditMarksTheResultsEverywhereAndItsUndoBringsThemBack) {
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  ASSERT_EQ(shownRows(), 2);
  ASSERT_EQ(ui().label->text(), "Best Solutions of Different Sizes");
  ASSERT_EQ(stats().columnCount(), 2);
  const QString fitted = stats().item(1, 1)->text();
  ASSERT_TRUE(fitted.startsWith("0.9999") || fitted == "1") << fitted.toStdString();
  const QStringList fitPlot = seriesNames(*ui().solutionPlot);
  ASSERT_FALSE(fitPlot.isEmpty());
  const QString before = summaryReport();
  ASSERT_TRUE(before.contains("axis^1.5") || before.contains("axis<sup>1.5")) << before.toStdString();
  EXPECT_FALSE(unusedVariables(before).contains("period"));
  report(ReportTab::SolutionDetails);
  ASSERT_TRUE(reports().reportTextView->toPlainText().contains("period = axis^1.5"));

  typeOverAxis();
  EXPECT_EQ(sheet().data(sheet().index(2, axisColumn()), Qt::EditRole).toString(), "91");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().label->text(), "Found on other data (values edited since): not shown as fits of these data");
  EXPECT_FALSE(ui().label->toolTip().isEmpty());
  EXPECT_EQ(shownRows(), 0) << "not ranked as fits of these data";
  EXPECT_EQ(stats().columnCount(), 1) << "no statistics of the old fit: the labels alone";
  // The data, as they are now, without a formula through them.
  EXPECT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return seriesNames(*ui().solutionPlot) == QStringList{"period"};
  })) << seriesNames(*ui().solutionPlot).join(", ").toStdString();
  EXPECT_EQ(seriesNames(*ui().paretoPlot), (QStringList{"Frontier", "Solutions"}));
  EXPECT_EQ(ui().paretoPlot->model->seriesAt(1)->size(), 0);
  const plx_test::TabImage image = plx_test::writeTabImage(*ui().viewResultsTab, "results_values_edited.png");
  EXPECT_GT(image.colours, 2);
  EXPECT_EQ(errors(), (std::vector<double>{0.0, 14.0})) << "kept, not thrown away";

  const QString edited = summaryReport();
  EXPECT_FALSE(edited.contains("axis^1.5") || edited.contains("axis<sup>1.5")) << "no model from stale results";
  EXPECT_TRUE(reports().reportTextView->toPlainText().contains("This search's results were found on other data"));
  EXPECT_FALSE(edited.contains("Unused Variables:")) << "no model to judge by";
  for (const auto type : {ReportTab::SolutionDetails, ReportTab::VariableSensitivity}) {
    report(type);
    EXPECT_FALSE(reports().reportTextView->toPlainText().contains("axis^1.5")) << type;
    EXPECT_TRUE(reports().reportTextView->toPlainText().contains("This search's results were found on other data"))
        << type;
  }

  // Undone one edit at a time, the results come back with the last.
  ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(shownRows(), 0) << k;
    window->undo();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(sheet().data(sheet().index(2, axisColumn()), Qt::EditRole).toString(), "0.38709927");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().label->text(), "Best Solutions of Different Sizes");
  EXPECT_EQ(shownRows(), 2);
  ASSERT_EQ(stats().columnCount(), 2);
  EXPECT_EQ(stats().item(1, 1)->text(), fitted);
  EXPECT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return seriesNames(*ui().solutionPlot) == fitPlot;
  }));
  const QString undone = summaryReport();
  EXPECT_TRUE(undone.contains("axis^1.5") || undone.contains("axis<sup>1.5"));
}

// The reported steps: Kepler opened with results, Earth's axis set to 7, Ctrl+S, Ctrl+N and the
// project opened again: the window shows what it showed before the save.
TEST_F(KeplerResults, TheMarkOfAnEditSurvivesASaveAndAReopen) {
  QApplication::setActiveWindow(window.get());
  const auto shortcut = [&](QKeySequence::StandardKey key) {
    const QKeySequence sequence(key);
    QTest::keyClick(window.get(), sequence[0].key(), sequence[0].keyboardModifiers());
    QCoreApplication::processEvents();
  };
  const auto shownAsFoundOnOtherData = [&] {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui().label->text(), "Found on other data (values edited since): not shown as fits of these data");
    EXPECT_EQ(shownRows(), 0);
    EXPECT_EQ(stats().columnCount(), 1);
    const QString summary = summaryReport();
    EXPECT_FALSE(summary.contains("axis^1.5") || summary.contains("axis<sup>1.5")) << "no model of these data";
    EXPECT_TRUE(reports().reportTextView->toPlainText().contains("This search's results were found on other data"));
  };

  ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
  ASSERT_EQ(sheet().data(sheet().index(4, 0), Qt::EditRole).toString(), "Earth");
  typeInto(*ui().spreadsheet, 4, axisColumn(), "7");
  {
    SCOPED_TRACE("edited");
    shownAsFoundOnOtherData();
  }

  shortcut(QKeySequence::Save);
  ASSERT_TRUE(window->waitForSaves());
  ASSERT_FALSE(window->projectModel->isModified());
  shortcut(QKeySequence::New);
  ASSERT_EQ(front().solutions.size(), 0u);
  prompt.queueFile(saved);
  shortcut(QKeySequence::Open);
  ASSERT_EQ(window->projectModel->projectFileName, saved);
  ASSERT_EQ(sheet().data(sheet().index(4, axisColumn()), Qt::EditRole).toString(), "7");
  ASSERT_EQ(errors(), (std::vector<double>{0.0, 14.0}));
  {
    SCOPED_TRACE("saved and opened again");
    shownAsFoundOnOtherData();
  }
  const plx_test::TabImage image = plx_test::writeTabImage(*ui().viewResultsTab, "results_reopened_after_edit.png");
  EXPECT_GT(image.colours, 2);

  // The old value typed back: fits of these data again, as before the edit.
  ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
  typeInto(*ui().spreadsheet, 4, axisColumn(), "1.00000261");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().label->text(), "Best Solutions of Different Sizes");
  EXPECT_EQ(shownRows(), 2);
}

// A search without formulas plots the data it is to fit: after an edit, as they are now.
TEST_F(KeplerResults, TheDataPlottedAreTheEditedOnes) {
  front() = evo::Results(front().name);
  emit window->projectModel->solutionsUpdated();
  const auto largestX = [&] {
    double largest = -1;
    PlotModel& plot = *ui().solutionPlot->model;
    for (int s = 0; s < plot.seriesCount(); ++s)
      for (int k = 0; k < plot.seriesAt(s)->size(); ++k) largest = std::max(largest, plot.seriesAt(s)->point(k).x());
    return largest;
  };
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  ASSERT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return largestX() == 30.06992276;
  })) << largestX();

  typeOverAxis();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  EXPECT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return largestX() == 95;
  })) << largestX();
  EXPECT_EQ(ui().label->text(), "Best Solutions of Different Sizes") << "nothing found on other data";

  // A ninth row: the rows plotted are those the data have now, not the eight they had.
  ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
  typeInto(*ui().spreadsheet, 10, 0, "Pluto");
  typeInto(*ui().spreadsheet, 10, axisColumn(), "139.48");
  typeInto(*ui().spreadsheet, 10, axisColumn() + 1, "247.94");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  EXPECT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return largestX() == 139.48;
  })) << largestX();

  // An undo while the tab is shown, as from the Edit menu, shows at once.
  window->undo();
  window->undo();
  QCoreApplication::processEvents();
  EXPECT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return largestX() == 95;
  })) << largestX();
}

class KeplerQuickEvaluate : public KeplerResults {
 protected:
  // The results tab's row clicked, as a user chooses a model.
  void chooseRow(int row) {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    QTableView& table = *ui().solutionsTable;
    const QRect cell = table.visualRect(table.model()->index(row, SolutionColumn));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
  }
  void openQuickEvaluate() {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(ReportTab::QuickEvaluate);
    QCoreApplication::processEvents();
  }
  std::string expression() { return reports().reportExpressionView->model->text(); }
  SpreadsheetModel& evaluated() { return *reports().reportSheetModel; }
  int evaluatedColumn(const QString& name) {
    for (int c = 0; c < evaluated().dataColumnCount(); ++c)
      if (evaluated().data(evaluated().index(1, c), Qt::EditRole).toString() == name) return c;
    return -1;
  }
  QString output(int row) { return evaluated().data(evaluated().index(row, 0), Qt::EditRole).toString(); }
  void run() {
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  QString note() {
    const QLabel* label = reports().reportResultWidget->findChild<QLabel*>(QStringLiteral("quickEvaluateNote"));
    return label ? label->text() : QString();
  }
};

// The reported steps: row 1 chosen on the results tab, quick evaluate, 4 typed under axis.
TEST_F(KeplerQuickEvaluate, StartsWithTheSelectedModelsFormula) {
  chooseRow(0);
  openQuickEvaluate();
  EXPECT_EQ(expression(), "period = axis^1.5");
  const int axis = evaluatedColumn("axis");
  ASSERT_GE(axis, 0);
  typeInto(*reports().reportSheetView, 2, axis, "4");
  run();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(evaluated().data(evaluated().index(1, 0), Qt::EditRole).toString(), "<output>");
  EXPECT_EQ(output(2), "8");
  EXPECT_EQ(note(), QString()) << "every row gave a number";

  // Another model chosen: the formula follows, and so does the output of a new run.
  chooseRow(1);
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(expression(), "period = 5.2*axis");
  run();
  EXPECT_EQ(output(2), "20.8");

  // An expression of the user's own stays until a model is chosen, which takes its place.
  reports().reportExpressionView->model->setText("axis*2");
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(expression(), "axis*2");
  chooseRow(0);
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(expression(), "period = axis^1.5");
}

TEST_F(KeplerQuickEvaluate, EveryRowWithoutANumberSaysWhy) {
  chooseRow(0);
  openQuickEvaluate();
  const int axis = evaluatedColumn("axis");
  const int period = evaluatedColumn("period");
  ASSERT_GE(axis, 0);
  ASSERT_GE(period, 0);
  // Sheet rows 2 to 4 are the rows 1 to 3 the sheet's header shows.
  typeInto(*reports().reportSheetView, 2, axis, "4");
  typeInto(*reports().reportSheetView, 3, period, "1");  // no axis
  typeInto(*reports().reportSheetView, 4, axis, "-4");   // no real power of a negative number
  run();
  EXPECT_TRUE(prompt.messages.empty());
  // The output column went in first: the user's columns moved one to the right.
  EXPECT_EQ(output(2), "8");
  EXPECT_EQ(output(3), "nan");
  EXPECT_EQ(output(4), "nan");
  EXPECT_EQ(note().toStdString(), "<p>No number (nan) for these rows:</p><ul><li>Row 2: no value for axis</li>"
                    "<li>Row 3: axis = -4 lies outside the formula's domain</li></ul>");
}

// A formula of the rows before: the first row has none to read, and the note says so rather
// than blame the value it holds.
TEST_F(KeplerQuickEvaluate, ARowWithoutEnoughHistorySaysSo) {
  chooseRow(0);
  openQuickEvaluate();
  const int axis = evaluatedColumn("axis");
  ASSERT_GE(axis, 0);
  reports().reportExpressionView->model->setText("delay(axis, 1) + axis");
  typeInto(*reports().reportSheetView, 2, axis, "4");
  typeInto(*reports().reportSheetView, 3, axis, "5");
  run();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(output(2), "nan");
  EXPECT_EQ(output(3), "9");
  EXPECT_EQ(note().toStdString(), "<p>No number (nan) for these rows:</p><ul><li>Row 1: not enough history</li></ul>");
}

// With nothing chosen, or results found on other data, there is no model to start with; a run
// says so rather than give nan.
TEST_F(KeplerQuickEvaluate, WithoutAModelARunSaysSo) {
  typeOverAxis();
  openQuickEvaluate();
  EXPECT_EQ(expression(), "(nan)") << "no model from results found on other data";
  typeInto(*reports().reportSheetView, 2, evaluatedColumn("axis"), "4");
  prompt.messages.clear();
  run();
  plx_test::expectNoModelRefusal(prompt);
  EXPECT_NE(output(2), "nan") << "nothing written";

  // The edits undone, the law is a model of these data again and quick evaluate starts with it.
  ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
  for (int k = 0; k < 5; ++k) window->undo();
  QCoreApplication::processEvents();
  chooseRow(0);
  openQuickEvaluate();
  EXPECT_EQ(expression(), "period = axis^1.5");
}

// Every search of the edited dataset, current or not, known to be found on the data or not:
// each is marked by the edit, and only a change of the current one's standing is announced.
TEST(ResultsDataEditModel, AnEditMarksEverySearchOfItsDatasetAndAnnouncesTheCurrentOnesChange) {
  plx_test::ProjectModelFixture f;
  f.open(plx_test::projectOf({"about x,about y\nx,y\n1,3\n2,5\n3,7\n4,9\n"}));
  f.model.newProjectSearch();  // results made after the project was installed: not marked yet
  auto& searches = f.project().tree.at(0).second;
  ASSERT_EQ(searches.size(), 2u);
  for (auto& search : searches) {
    evo::Results& results = *search.second.at(0);
    results.set_search_context(*search.first, true);
    add_front_member(results, "2*x + 1", 0.0, 5);
  }
  const auto foundOnOtherData = [&](std::size_t j) {
    return evo::found_on_other_data(*searches[j].second.at(0), *searches[j].first);
  };
  QSignalSpy announced(&f.model, &ProjectModel::resultsMatchChanged);

  struct Step {
    const char* what;
    int row, column;
    const char* text;
    bool foundOnOtherData;
    int announcements;
  };
  const Step steps[] = {
      {"a description", 0, 1, "the y values", false, 0},
      {"a value", 3, 1, "5.5", true, 1},
      {"another value", 4, 0, "30", true, 1},
      {"the first one back", 3, 1, "5", true, 1},
      {"the second one back", 4, 0, "3", false, 2},
  };
  for (const Step& step : steps) {
    f.type(step.row, step.column, QString::fromUtf8(step.text));
    EXPECT_EQ(foundOnOtherData(0), step.foundOnOtherData) << step.what;
    EXPECT_EQ(foundOnOtherData(1), step.foundOnOtherData) << step.what;
    EXPECT_EQ(announced.count(), step.announcements) << step.what;
  }
}

}  // namespace results_data_edit_test
