#pragma once
// The real main window over the README's Kepler project with a search's results: the law and a
// straight line beside it, as the README's search with Power finds them, saved and opened again
// as a user's project would be.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/cell_typing.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <vector>

namespace plx_test {

class KeplerResultsWindow : public MainWindowTest {
 protected:
  static QString keplerPath() { return QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv"); }

  void SetUp() override {
    rememberedFront().clear();
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeWindow();
    window->resize(1280, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(keplerPath()));
    ASSERT_EQ(window->projectModel->searchRelationModel.text(), "period = f(axis)");
    evo::Results& results = front();
    results.set_search_context(*window->projectModel->currentSettings(), true);
    add_front_member(results, "axis^1.5", 0.0, 7);
    add_front_member(results, "axis*5.2", 14.0, 3);
    // What a search's poll keeps beside its front, so that a later run can resume from it.
    results.save_resume_strings();
    emit window->projectModel->solutionsUpdated();
    saved = dir.filePath(QStringLiteral("kepler.qpj"));
    ASSERT_TRUE(window->saveAsProject(saved));
    window->newProject();
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    ASSERT_EQ(errors(), (std::vector<double>{0.0, 14.0}));
    ASSERT_EQ(axisColumn(), 1);
  }
  void TearDown() override {
    if (window) window->hide();
    rememberedFront().clear();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  evo::Results& front() { return *window->projectModel->project->results; }
  SpreadsheetModel& sheet() { return window->projectModel->spreadsheetModel; }
  std::vector<double> errors() {
    std::vector<double> e;
    for (const auto& item : front().solutions.front) e.push_back(item.metrics[0]);
    return e;
  }
  int axisColumn() {
    for (int c = 0; c < sheet().dataColumnCount(); ++c)
      if (sheet().data(sheet().index(1, c), Qt::EditRole).toString() == QLatin1String("axis")) return c;
    return -1;
  }
  void typeInto(SpreadsheetView& view, int row, int column, const QString& text) {
    typeIntoCell(view, view.model()->index(row, column), text);
  }
  // 91 to 95 typed over the axis of rows 1 to 5, on the data tab.
  void typeOverAxis() {
    ui().mainTabWidget->setCurrentWidget(ui().enterDataTab);
    for (int r = 0; r < 5; ++r) typeInto(*ui().spreadsheet, 2 + r, axisColumn(), QString::number(91 + r));
  }

  int shownRows() { return ui().solutionsTable->model()->rowCount(); }
  QStandardItemModel& stats() { return *static_cast<QStandardItemModel*>(ui().solutionStatsTable->model()); }

  ReportTab& reports() { return *window->reportTabView; }
  // A text report as the report tab shows it, run with its button.
  QString report(ReportTab::ReportType type) {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(type);
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    return reports().reportTextView->toHtml();
  }
  QString summaryReport() { return report(ReportTab::SummaryReport); }
  // The names under "Unused Variables:", in order.
  static QStringList unusedVariables(const QString& html) {
    QStringList names;
    const qsizetype start = html.indexOf(QStringLiteral("Unused Variables:"));
    if (start < 0) return names;
    const qsizetype end = html.indexOf(QStringLiteral("</ul>"), start);
    static const QRegularExpression item(QStringLiteral("<li[^>]*>(?:<[^>]*>)*([^<]+)"));
    for (const auto& match : item.globalMatch(html.mid(start, end - start))) names << match.captured(1);
    return names;
  }

  QTemporaryDir dir;
  QString saved;
};

}  // namespace plx_test
