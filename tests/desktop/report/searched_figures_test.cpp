// The figures of a model on the real main window say what they are: with row weights each
// figure says whether it is weighted and by which column, and the largest absolute error in the
// target's units stands beside the weighted maximum, in the results tab's details, the model
// statistics report and its saved copies; the metric the search was asked for is shown under
// its name; the constant count is that of the shown formula; a constant the list draws rounded
// to a whole number keeps its significant digits.

#include "report_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/recording_device.hpp"
#include "desktop/support/shown_figures.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/views/solutions_table.hpp"
#include "utility/random.hpp"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace searched_figures_test {

std::string text(const QString& s) { return s.toStdString(); }

// 300 rows: x uniform on 0 to 10, y = 3 + 2x - 0.15x² + N(0, σ) with σ = 0.05 on 290 rows and
// 2.0 on 10 of them, and the weight w = 1/σ².
std::string wmeas_csv() {
  hv::Random_state g(130);
  std::string table = "x,y,w\n";
  for (int i = 0; i < 300; ++i) {
    const double sigma = i % 30 == 7 ? 2.0 : 0.05;
    const double x = 10 * hv::random_uniform01(g);
    const double y = 3 + 2 * x - 0.15 * x * x + sigma * hv::random_normal(g);
    table += walk_data::cell(x) + "," + walk_data::cell(y) + "," + walk_data::cell(1 / (sigma * sigma)) + "\n";
  }
  return table;
}

// 200 rows: x from 0 in steps of 0.05 and the class c = 1 above x = 5, but for every tenth row,
// whose class is the other one.
std::string classes_csv() {
  std::string table = "x,c\n";
  for (int i = 0; i < 200; ++i) {
    const double x = 0.05 * i;
    const bool above = x > 5;
    table += walk_data::cell(x) + "," + ((above != (i % 10 == 3)) ? "1" : "0") + "\n";
  }
  return table;
}

class SearchedFigures : public plx_test::ReportWindowTest {
 protected:
  // Define Search: the row weight chosen in its box and the error metric in its list.
  void chooseWeight(const QString& name) {
    ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
    QComboBox& combo = *ui().dataWeightCombo;
    const int row = combo.findText(name);
    ASSERT_GE(row, 0) << text(name);
    combo.setCurrentIndex(row);
    QCoreApplication::processEvents();
    ASSERT_EQ(settings().weight_expression(), text(name));
  }
  void chooseMetric(int metric) {
    ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
    QComboBox& combo = *ui().fitnessMetricCombo;
    const int row = combo.findData(metric);
    ASSERT_GE(row, 0);
    combo.setCurrentIndex(row);
    QCoreApplication::processEvents();
    ASSERT_EQ(settings().fitness_metric, metric);
  }

  // The largest of `error(x, y, w)` over the validation rows of the results tab's figures, the
  // three read from the columns named.
  double overValidationRows(const std::function<double(double, double, double)>& error) {
    const math::Data_set_view& view = *search()->reportSettings->validation_view;
    double largest = 0;
    for (std::size_t k = 0; k < view.rows.size(); ++k)
      for (std::size_t p = 0; p < view.rows[k].size(); ++p) {
        const auto series = static_cast<std::int32_t>(k);
        const auto position = static_cast<std::int32_t>(p);
        if (view.row_weight(series, position) <= 0) continue;
        double x = 0, y = 0, w = 0;
        view.get_value(series, position, column("x"), &x);
        view.get_value(series, position, column("y"), &y);
        view.get_value(series, position, column("w"), &w);
        largest = std::max(largest, error(x, y, w));
      }
    return largest;
  }
  int column(const std::string& name) {
    const std::vector<std::string>& names = search()->reportSettings->context.variable_names;
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
};

double law(double x) { return 3 + 2 * x - 0.15 * x * x; }

// The reported steps: wmeas.csv, target y = f(x), Row Weight w, Squared error, a front found.
// The details say that their figures are weighted by w, keep the weighted maximum as it is and
// show the largest |y - model| beside it; so do Calculate model statistics and its saved
// copies, and the details report.
TEST_F(SearchedFigures, WeightedFiguresSayByWhatAndShowTheLargestErrorInTheTargetsUnits) {
  importTable("wmeas.csv", wmeas_csv());
  typeTarget(QStringLiteral("y = f(x)"));
  ASSERT_EQ(project().searchRelationModel.text(), "y = f(x)");
  chooseWeight(QStringLiteral("w"));
  chooseMetric(1);
  scoreFront({"3 + 2*x - 0.15*x^2", "2.5*x + 1"});
  showResults();

  const double largest = overValidationRows([](double x, double y, double) { return std::fabs(y - law(x)); });
  const double weighted = overValidationRows([](double x, double y, double w) { return w * std::fabs(y - law(x)); });
  ASSERT_GT(largest, 1.0);
  ASSERT_GT(weighted, 10 * largest);

  EXPECT_TRUE(ui().label_3->text().contains(QStringLiteral("rows weighted by w"))) << text(ui().label_3->text());
  const QStringList labels = resultsStatLabels();
  for (const char* label : {"R^2 Goodness of Fit (weighted by w)", "Mean Squared Error (weighted by w)",
                            "Mean Absolute Error (weighted by w)", "Maximum Error (weighted by w)",
                            "Maximum Absolute Error (unweighted)",
                            "Mean Squared Error [MSE] (searched for, weighted by w)"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label << "\n" << text(labels.join('\n'));
  // The weighted maximum right before the one in the target's units.
  EXPECT_EQ(labels.indexOf(QStringLiteral("Maximum Absolute Error (unweighted)")),
            labels.indexOf(QStringLiteral("Maximum Error (weighted by w)")) + 1);
  EXPECT_NEAR(resultsStat(QStringLiteral("Maximum Absolute Error (unweighted)")).toDouble(), largest, 1e-4 * largest);
  EXPECT_NEAR(resultsStat(QStringLiteral("Maximum Error (weighted by w)")).toDouble(), weighted, 1e-4 * weighted);
  const QString maximum = resultsStat(QStringLiteral("Maximum Absolute Error (unweighted)"));
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("weighted_details.png"));
  // Each label whole in its cell, wrapped in two lines at most: an elided "(unweighted)" would
  // leave the user two maxima without telling them apart.
  {
    QTableView& table = *ui().solutionStatsTable;
    const QAbstractItemModel& stats = *table.model();
    for (int r = 0; r < stats.rowCount(); ++r) {
      const QModelIndex label = stats.index(r, 0);
      const QVariant font = label.data(Qt::FontRole);
      const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table.font());
      const QRect needed = metrics.boundingRect(QRect(0, 0, table.columnWidth(0) - 8, 1000), Qt::TextWordWrap,
                                                label.data().toString());
      EXPECT_LE(needed.width(), table.columnWidth(0) - 8) << text(label.data().toString());
      EXPECT_LE(needed.height(), 2 * metrics.lineSpacing()) << text(label.data().toString());
    }
  }

  runReport(ReportTab::ModelStatistics);
  plx_test::writeTabImage(*ui().reportTab, QStringLiteral("weighted_statistics.png"));
  EXPECT_TRUE(plx_test::sameToSixDigits(reportCell(QStringLiteral("Maximum Absolute Error (unweighted)")), maximum));
  EXPECT_NEAR(reportCell(QStringLiteral("Maximum Error (weighted by w)")).toDouble(), weighted, 1e-4 * weighted);
  EXPECT_NE(reportCell(QStringLiteral("Mean Square Error (weighted by w)")), QStringLiteral("<no cell>"));
  EXPECT_TRUE(reportText().contains(QStringLiteral("rows weighted by w"))) << text(reportText());
  for (const char* suffix : {"pdf", "html", "odt"}) {
    SCOPED_TRACE(suffix);
    const std::string saved = plx_test::squeezed(savedText(saveReportAs(QStringLiteral("statistics.") + suffix)));
    for (const char* words : {"rowsweightedbyw", "MaximumAbsoluteError(unweighted)", "MaximumError(weightedbyw)"})
      EXPECT_NE(saved.find(words), std::string::npos) << words << "\n" << saved;
  }

  runReport(ReportTab::SolutionDetails);
  EXPECT_TRUE(reportText().contains(QStringLiteral("rows weighted by w"))) << text(reportText());
  EXPECT_TRUE(reportText().contains(QStringLiteral("Mean Squared Error [MSE] (searched for, weighted by w):")))
      << text(reportText());
}

// Without row weights no figure speaks of weights and the maximum error stands alone.
TEST_F(SearchedFigures, UnweightedFiguresKeepTheirLabels) {
  importTable("wmeas.csv", wmeas_csv());
  typeTarget(QStringLiteral("y = f(x)"));
  chooseMetric(1);
  scoreFront({"3 + 2*x - 0.15*x^2"});
  showResults();
  const QStringList labels = resultsStatLabels();
  EXPECT_EQ(labels, (QStringList{"Solution", "R^2 Goodness of Fit", "Correlation Coefficient", "Maximum Error",
                                 "Mean Squared Error", "Mean Absolute Error", "Coefficients", "Complexity",
                                 "Mean Squared Error [MSE] (searched for)", "Fit (Normalized Error)"}));
  EXPECT_FALSE(ui().label_3->text().contains(QStringLiteral("weighted"))) << text(ui().label_3->text());
  runReport(ReportTab::ModelStatistics);
  EXPECT_FALSE(reportText().contains(QStringLiteral("weighted"))) << text(reportText());
  EXPECT_NE(reportCell(QStringLiteral("Maximum Error")), QStringLiteral("<no cell>"));
}

// A 0/1 target searched with Maximum classification accuracy: the details and the statistics
// report show the accuracy under the metric's name, on the rows the header names.
TEST_F(SearchedFigures, TheSearchedMetricIsShownUnderItsName) {
  importTable("classes.csv", classes_csv());
  typeTarget(QStringLiteral("c = f(x)"));
  chooseMetric(22);
  scoreFront({"x - 5"});
  showResults();

  // The best share of rows a threshold on x - 5 classifies correctly, over the validation rows.
  const math::Data_set_view& view = *search()->reportSettings->validation_view;
  std::vector<std::pair<double, double>> rows;  // (score, class)
  for (std::size_t k = 0; k < view.rows.size(); ++k)
    for (std::size_t p = 0; p < view.rows[k].size(); ++p) {
      if (view.row_weight(static_cast<std::int32_t>(k), static_cast<std::int32_t>(p)) <= 0) continue;
      double x = 0, c = 0;
      view.get_value(static_cast<std::int32_t>(k), static_cast<std::int32_t>(p), column("x"), &x);
      view.get_value(static_cast<std::int32_t>(k), static_cast<std::int32_t>(p), column("c"), &c);
      rows.emplace_back(x - 5, c);
    }
  ASSERT_GT(rows.size(), 20u);
  double best = 0;
  for (const auto& [threshold, ignored] : rows) {
    int right = 0;
    for (const auto& [score, c] : rows) right += (score > threshold) == (c > 0) ? 1 : 0;
    best = std::max(best, static_cast<double>(right) / static_cast<double>(rows.size()));
  }
  ASSERT_GT(best, 0.8);

  const QString label = QStringLiteral("Maximum Classification Accuracy (searched for)");
  EXPECT_TRUE(resultsStatLabels().contains(label)) << text(resultsStatLabels().join('\n'));
  EXPECT_FALSE(resultsStatLabels().contains(QStringLiteral("Primary Objective")));
  EXPECT_NEAR(resultsStat(label).toDouble(), best, 1e-6) << text(resultsStat(label));
  EXPECT_TRUE(ui().label_3->text().contains(QStringLiteral("calculated on"))) << text(ui().label_3->text());

  runReport(ReportTab::ModelStatistics);
  EXPECT_NEAR(reportCell(label).toDouble(), best, 1e-6) << text(reportText());
  EXPECT_TRUE(reportText().contains(QStringLiteral("Rows:\ncalculated on"))) << text(reportText());
}

// five.csv with temp and press normalised, the law found in their own units: the search's
// formula reads each of them through its scale and offset, the shown one holds three constants.
TEST_F(SearchedFigures, TheCoefficientsAreThoseOfTheShownFormula) {
  importTable("five.csv", walk_data::five_csv());
  for (const char* name : {"temp", "press"}) {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    int row = -1;
    for (int r = 0; r < list.model()->rowCount(); ++r)
      if (list.model()->index(r, 0).data().toString() == QLatin1String(name)) row = r;
    ASSERT_GE(row, 0) << name;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
    tick(ui().normalizeCheckbox);
    ASSERT_TRUE(ui().normalizeCheckbox->isChecked()) << name;
  }
  search()->updateFinalSettings();
  // The variables as the search reads them, in their own units.
  std::string own[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "temp" : "press";
    const evo::Variable_options& o = settings().variable_options.at(static_cast<std::size_t>(
        std::find(settings().context.variable_names.begin(), settings().context.variable_names.end(), name) -
        settings().context.variable_names.begin()));
    ASSERT_TRUE(o.normalized) << name;
    char read[120];
    std::snprintf(read, sizeof read, "(%s*%.17g + %.17g)", name.c_str(), o.normalized_scale_effective,
                  o.normalized_offset_effective);
    own[i] = read;
  }
  scoreFront({"0.02*" + own[0] + "*conc + 1.5*log(" + own[1] + ") - 0.3*flow^2"});
  showResults();
  const QString shown = resultsStat(0);
  EXPECT_EQ(resultsStat(QStringLiteral("Coefficients")), QStringLiteral("3")) << text(shown);
  // The scale of press met by its inverse leaves no factor of one behind.
  EXPECT_EQ(text(shown), "yield = 0.02*temp*conc + 1.5*log(press) - 0.3*flow^2");
}

// A constant the list draws with three significant digits that rounds to a whole number keeps
// its digits: sqrt(0.999572233487386*axis) is drawn with 1.00, not as sqrt(1 axis).
TEST_F(SearchedFigures, AFactorNearOneIsDrawnWithItsDigits) {
  std::string table = "axis,v\n";
  for (int i = 1; i <= 60; ++i) table += walk_data::cell(i) + "," + walk_data::cell(std::sqrt(0.9995 * i)) + "\n";
  importTable("axis.csv", table);
  typeTarget(QStringLiteral("v = f(axis)"));
  scoreFront({"sqrt(0.999572233487386*axis)"});
  showResults();

  QTableView& list = *ui().solutionsTable;
  const QModelIndex cell = list.model()->index(0, SolutionColumn);
  ASSERT_TRUE(cell.data().toString().contains(QStringLiteral("0.999572233487386"))) << text(cell.data().toString());
  plx_test::RecordingDevice device(QSize(800, 200));
  {
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, 700, 120);
    list.itemDelegateForColumn(SolutionColumn)->paint(&painter, option, cell);
  }
  QStringList drawn;
  for (const plx_test::Drawn& d : device.engine.of(plx_test::Drawn::Text)) drawn << d.text;
  EXPECT_TRUE(drawn.contains(QStringLiteral("1.00"))) << text(drawn.join('|'));
  EXPECT_FALSE(drawn.contains(QStringLiteral("1"))) << text(drawn.join('|'));
}

}  // namespace searched_figures_test
