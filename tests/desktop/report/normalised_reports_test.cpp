// The reports of results found with a variable normalised, on the real main window: the
// search reads temp (or T) in the units of its normalisation, the results tab shows its
// formulas in the sheet's units, and so does every report, its expression box and every saved
// format; the figures of a report are the results tab's.

#include "report_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/report_export.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/expr/expression.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace normalised_reports_test {

using plx_test::squeezed;

std::string text(const QString& s) { return s.toStdString(); }

std::string number(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.17g", v);
  return out;
}

// Every '@' of `formula` replaced by `with`.
std::string replaced(std::string formula, const std::string& with) {
  for (std::size_t at = formula.find('@'); at != std::string::npos; at = formula.find('@', at + with.size()))
    formula.replace(at, 1, with);
  return formula;
}

// A table imported through File, Import Data, one variable normalised on the Prepare tab, and
// a front as a search on it leaves it: formulas written with '@' for the normalised variable
// in its own units, which the search reads as its normalised value scaled back.
class NormalisedReports : public plx_test::ReportWindowTest {
 protected:
  int variableIndex(const std::string& name) {
    const std::vector<std::string>& names = settings().context.variable_names;
    const auto at = std::find(names.begin(), names.end(), name);
    EXPECT_NE(at, names.end()) << name;
    return static_cast<int>(at - names.begin());
  }
  evo::Variable_options& options(const std::string& name) {
    return settings().variable_options.at(static_cast<std::size_t>(variableIndex(name)));
  }

  // Prepare Data: the variable clicked in the list, then "Normalize scale and offset" ticked.
  void normalise(const QString& name) {
    chooseVariable(name);
    QCheckBox& normalize = *ui().normalizeCheckbox;
    ASSERT_FALSE(normalize.isChecked());
    QTest::mouseClick(&normalize, Qt::LeftButton, {}, QPoint(6, normalize.height() / 2));
    ASSERT_TRUE(options(name.toStdString()).normalized);
  }

  // What the search reads for `variable` in its own units: its normalised value scaled back.
  std::string ownUnits(const std::string& variable) {
    const evo::Variable_options& o = options(variable);
    EXPECT_TRUE(o.normalized) << variable;
    return "(" + variable + "*" + number(o.normalized_scale_effective) + " + " + number(o.normalized_offset_effective) +
           ")";
  }

  // The front, scored as the search scores it, `variable` read by the search in the units of
  // its normalisation; the first formula is the best.
  void findTheFront(const std::string& variable, const std::vector<std::string>& formulas) {
    // The search's settings first: they carry the normalisation read here.
    search()->updateFinalSettings();
    const std::string read = ownUnits(variable);
    std::vector<std::string> written;
    for (const std::string& formula : formulas) written.push_back(replaced(formula, read));
    scoreFront(written);
  }

  double stored(const std::string& name, int row) {
    return settings().data_original->series.at(0).x.at(static_cast<std::size_t>(variableIndex(name)))[row];
  }

  // The evaluate sheet's cell of data row `row` (1 for the first) under the column named `name`
  // (empty: the model's values).
  QString evaluated(int row, const QString& name) {
    const SpreadsheetModel& sheet = *reports().reportSheetModel;
    for (int c = 0; c < sheet.dataColumnCount(); ++c)
      if (c == 0 ? name.isEmpty() : sheet.data(sheet.index(1, c), Qt::EditRole).toString() == name)
        return sheet.data(sheet.index(1 + row, c), Qt::EditRole).toString();
    return QStringLiteral("<no column %1>").arg(name);
  }
};

// five.csv, temp normalised: the law in temp's own units reads temp as the search sees it.
const std::vector<std::string> fiveFront = {
    "0.02*@*conc + 1.5*log(press) - 0.3*flow^2",
    "6*conc + 1.5*log(press) - 0.3*flow^2 + 0.001*@",
    "6*conc + 0.4*press - 0.9*flow",
};

// The reported steps: five.csv, temp normalised, Natural Logarithm ticked, a front found; the
// results tab's row 1; Reports, "Calculate model statistics on a dataset", Run. The expression
// box holds the results tab's formula, the figures are the results tab's, and the saved
// documents print that formula.
TEST_F(NormalisedReports, ModelStatisticsAreTheResultsTabsOnTheSheetUnitFormula) {
  importTable("five.csv", walk_data::five_csv());
  ASSERT_EQ(project().searchRelationModel.text(), "yield = f(temp, press, flow, conc, speed)");
  normalise(QStringLiteral("temp"));
  tickBlock(QStringLiteral("Natural Logarithm"));
  findTheFront("temp", fiveFront);
  showResults();
  const QString shown = copiedFormula();
  ASSERT_TRUE(shown.contains(QStringLiteral("0.02*temp*conc"))) << text(shown);
  const QString rSquared = resultsStat(1);
  ASSERT_GT(rSquared.toDouble(), 0.999) << text(rSquared);

  runReport(ReportTab::ModelStatistics);
  EXPECT_EQ(expressionBox(), text(shown));
  EXPECT_EQ(text(reportCell(QStringLiteral("R2 Goodness of Fit"))), text(QString::number(rSquared.toDouble(), 'g', 6)));
  EXPECT_EQ(text(reportCell(QStringLiteral("Maximum Error"))), text(QString::number(resultsStat(3).toDouble(), 'g', 6)));
  EXPECT_TRUE(reportText().contains(shown)) << text(reportText());
  plx_test::writeTabImage(*ui().reportTab, QStringLiteral("normalised_statistics.png"));

  // PostScript is printed from the same PDF.
  for (const char* suffix : {"pdf", "html", "odt"}) {
    SCOPED_TRACE(suffix);
    const QString path = dir.filePath(QStringLiteral("statistics.") + QLatin1String(suffix));
    prompt.queuedFileNames.push_back(path);
    reports().saveReport();
    EXPECT_NE(squeezed(savedText(path)).find(squeezed(text(shown))), std::string::npos) << savedText(path);
  }
}

// Every other report of the models: the summary, the details and the sensitivity report print
// each model as the results tab does, and the sensitivity is that of the formula on the
// sheet's values.
TEST_F(NormalisedReports, TheReportsOfTheModelsPrintTheResultsTabsFormulas) {
  importTable("five.csv", walk_data::five_csv());
  normalise(QStringLiteral("temp"));
  findTheFront("temp", fiveFront);
  showResults();
  const QString shown = copiedFormula();

  for (const ReportTab::ReportType type : {ReportTab::SummaryReport, ReportTab::SolutionDetails}) {
    runReport(type);
    EXPECT_TRUE(reportText().contains(QStringLiteral("Text:\n") + shown)) << text(reportText());
  }
  // Saved, the details print the same formulas.
  for (const char* suffix : {"pdf", "html", "odt"}) {
    SCOPED_TRACE(suffix);
    const QString path = dir.filePath(QStringLiteral("details.") + QLatin1String(suffix));
    prompt.queuedFileNames.push_back(path);
    reports().saveReport();
    EXPECT_NE(squeezed(savedText(path)).find(squeezed(text(shown))), std::string::npos) << savedText(path);
  }

  runReport(ReportTab::VariableSensitivity);
  const QString sensitivity = reportText();
  EXPECT_TRUE(sensitivity.contains(QStringLiteral("yield = 1.5*log(press) + 0.02*temp*conc"))) << text(sensitivity);
  // The second model's temp term, 0.001*temp, against the spread of yield: its share is small.
  const QStringList lines = sensitivity.split(QLatin1Char('\n'));
  const qsizetype second = lines.indexOf(QStringLiteral("temp"), lines.indexOf(QStringLiteral("temp")) + 1);
  ASSERT_GT(second, 0) << text(sensitivity);
  EXPECT_LT(lines.at(second + 1).toDouble(), 0.01) << text(lines.at(second + 1));
}

// Evaluate model values, the plots of model values and Quick evaluate give the law's values on the sheet's values; a
// formula typed into the box is read in the sheet's units, with the reports' data prepared as
// the search's or not.
TEST_F(NormalisedReports, ValuesAreTheFormulasOnTheSheetsValues) {
  importTable("five.csv", walk_data::five_csv());
  normalise(QStringLiteral("temp"));
  findTheFront("temp", fiveFront);
  showResults();
  const auto law = [&](int row) {
    return 0.02 * stored("temp", row) * stored("conc", row) + 1.5 * std::log(stored("press", row)) -
           0.3 * stored("flow", row) * stored("flow", row);
  };

  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared);
    QSettings().setValue(QStringLiteral("useSmoothedDataForReports"), prepared);
    runReport(ReportTab::EvaluateDataset);
    for (const int row : {1, 2, 200})
      EXPECT_NEAR(evaluated(row, QString()).toDouble(), law(row - 1), 1e-4 * std::abs(law(row - 1))) << row;

    reports().reportExpressionView->model->setText("yield = 0.02*temp*conc + 1.5*log(press) - 0.3*flow^2");
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NEAR(evaluated(2, QString()).toDouble(), law(1), 1e-4 * std::abs(law(1)));
    reports().reportExpressionView->model->setText("");
  }
  QSettings().remove(QStringLiteral("useSmoothedDataForReports"));

  // Plot model values draws the model's values by row number, the scatter plot the model's
  // values against the data's.
  runReport(ReportTab::PlotDataset);
  EXPECT_EQ(expressionBox(), text(copiedFormula()));
  PlotView* plot = reportPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(plot->model->seriesCount(), 2);
  for (const int row : {1, 2, 200}) {
    const QPointF drawn = plot->model->seriesAt(1)->point(row - 1);
    EXPECT_EQ(drawn.x(), row);
    EXPECT_NEAR(drawn.y(), law(row - 1), 1e-4 * std::abs(law(row - 1))) << row;
  }
  runReport(ReportTab::ScatterPlot);
  plot = reportPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_GE(plot->model->seriesCount(), 1);
  for (const int row : {1, 2, 200}) {
    const QPointF drawn = plot->model->seriesAt(0)->point(row - 1);
    EXPECT_NEAR(drawn.x(), law(row - 1), 1e-4 * std::abs(law(row - 1))) << row;
    EXPECT_EQ(drawn.y(), stored("yield", row - 1)) << row;
  }

  // Quick evaluate: a row typed under the variables' names.
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  ui().reportTypeCombo->setCurrentIndex(ReportTab::QuickEvaluate);
  QCoreApplication::processEvents();
  EXPECT_EQ(expressionBox(), text(copiedFormula()));
  SpreadsheetModel& sheet = *reports().reportSheetModel;
  const std::vector<std::pair<QString, double>> typed = {
      {"temp", 300}, {"press", 2}, {"flow", 1}, {"conc", 1}, {"speed", 50}};
  for (const auto& [name, value] : typed) {
    int column = -1;
    for (int c = 0; c < sheet.dataColumnCount(); ++c)
      if (sheet.data(sheet.index(1, c), Qt::EditRole).toString() == name) column = c;
    ASSERT_GE(column, 0) << text(name);
    sheet.setCellData(2, column, QString::number(value), Qt::EditRole, false);
  }
  QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_EQ(text(sheet.data(sheet.index(1, 0), Qt::EditRole).toString()), "<output>");
  EXPECT_NEAR(sheet.data(sheet.index(2, 0), Qt::EditRole).toDouble(), 0.02 * 300 + 1.5 * std::log(2.0) - 0.3, 1e-4);
}

// enzyme.csv, T normalised: Evaluate model values gives the rates the data hold, and the
// statistics are the results tab's.
TEST_F(NormalisedReports, EnzymeRatesAreEvaluatedOnTheSheetsTemperatures) {
  importTable("enzyme.csv", walk_data::enzyme_csv());
  const std::string relation = project().searchRelationModel.text();
  ASSERT_EQ(relation.rfind("rate = f(", 0), 0u) << relation;
  normalise(QStringLiteral("T"));
  findTheFront("T", {"4.0e9*exp(-50000/(8.314*@))*S/(2.5*(1 + I/1.5) + S)", "0.002*S*@ - 0.5"});
  showResults();
  const QString rSquared = resultsStat(1);
  ASSERT_GT(rSquared.toDouble(), 0.5) << text(rSquared);

  runReport(ReportTab::EvaluateDataset);
  EXPECT_EQ(expressionBox(), text(copiedFormula()));
  int compared = 0;
  for (int row = 1; row <= 240; ++row) {
    const double rate = stored("rate", row - 1);
    bool number = false;
    const double value = evaluated(row, QString()).toDouble(&number);
    if (!number || !std::isfinite(rate) || row % 40 == 14) continue;  // the outliers
    EXPECT_NEAR(value, rate, 0.1 * rate) << "row " << row;
    ++compared;
  }
  EXPECT_GT(compared, 200);

  runReport(ReportTab::ModelStatistics);
  EXPECT_EQ(text(reportCell(QStringLiteral("R2 Goodness of Fit"))), text(QString::number(rSquared.toDouble(), 'g', 6)));
}

}  // namespace normalised_reports_test
