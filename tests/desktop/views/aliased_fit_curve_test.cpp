// The plots of a model of one input, on the real main window over osc.csv: the results tab's
// fit plot, the plot report and the summary report's images draw the model as a function,
// between the rows as well as at them, so that a formula that meets the data only on the rows'
// time grid shows what it does between them; the data stay points.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/report_support.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop/views/shown_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/settings.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace aliased_fit_curve_test {

// The law of the data, and the model a search found for them, shown as
// 2.51·cos(0.402 + 255·time)/exp(0.301·time): its 255 is 4 + 80π, so on the rows' time grid of
// 0.05 the two differ only by the fitted constants.
double law(double time) { return 2.5 * std::exp(-0.3 * time) * std::cos(4 * time + 0.4); }
double aliased(double time) { return 2.51 * std::cos(0.402 + 255.32741228718345 * time) / std::exp(0.301 * time); }
const std::string aliasedText = "2.51*cos(0.402 + 255.32741228718345*time)/exp(0.301*time)";
const std::string lawText = "2.5*exp(-0.3*time)*cos(4*time + 0.4)";

class AliasedFitCurve : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    rememberedFront().clear();
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeShownWindow(QSize(1280, 860));
    const std::string path = dir.filePath(QStringLiteral("osc.csv")).toStdString();
    ASSERT_TRUE(walk_data::write_file(path, walk_data::osc_csv()));
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(QString::fromStdString(path)));
    QCoreApplication::processEvents();
    ASSERT_EQ(project().searchRelationModel.text(), "amplitude = f(time)");
  }
  void TearDown() override {
    if (window) window->hide();
    rememberedFront().clear();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  PlotModel& plot() { return *ui().solutionPlot->model; }

  // The model as the search's only result, drawn in the default fit plot against time.
  void showModel(const std::string& model) {
    ASSERT_TRUE(plx_test::showOnlyModel(ui(), project(), model, 9));
    ASSERT_EQ(ui().resultsPlotTypeCombo->currentIndex(), static_cast<int>(SolutionFitPlot));
    ASSERT_EQ(ui().xAxisCombo_2->currentText(), QStringLiteral("time"));
  }

  const PointSeries& curve() { return plot().pointSeries[QStringLiteral("size 9")]; }

  // The curve's finite points with time in (from, to).
  std::vector<QPointF> curveBetween(double from, double to) {
    std::vector<QPointF> out;
    for (const QPointF& p : curve().points)
      if (std::isfinite(p.y()) && p.x() > from && p.x() < to) out.push_back(p);
    return out;
  }

  // The results tab drawn to a file and read back: per pixel column of the solution plot, how
  // far apart the highest and lowest pixels of the model's colour are.
  std::vector<int> curveHeightPerColumn(const QString& fileName) {
    const plx_test::TabImage shot = plx_test::writeTabImage(*ui().viewResultsTab, fileName);
    const QPoint origin = ui().solutionPlot->mapTo(ui().viewResultsTab, QPoint(0, 0));
    return heightPerColumn(shot.image, QRect(origin, ui().solutionPlot->size()), shownSolutionColor(0, 5));
  }

  // Per pixel column of `area` in `image`, how far apart the highest and lowest pixels of
  // `colour` are.
  static std::vector<int> heightPerColumn(const QImage& image, const QRect& area, const QColor& colour) {
    const auto near = [&](QRgb p) {
      return std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                 std::abs(qBlue(p) - colour.blue()) < 60;
    };
    std::vector<int> heights;
    for (int x = area.left(); x <= area.right(); ++x) {
      int top = -1, bottom = -1;
      for (int y = area.top(); y <= area.bottom(); ++y)
        if (near(image.pixel(x, y))) {
          if (top < 0) top = y;
          bottom = y;
        }
      if (top >= 0) heights.push_back(bottom - top + 1);
    }
    return heights;
  }

  // The report of `type` on the model as the search's only result, run with its button: the
  // editor holds the selected model.
  void runReport(const std::string& model, ReportTab::ReportType type) {
    showModel(model);
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(type);
    QCoreApplication::processEvents();
    if (type == ReportTab::PlotDataset) {
      ASSERT_EQ(reports().reportExpressionView->model->text().find("amplitude = "), 0u);
    }
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  ReportTab& reports() { return *window->reportTabView; }
  PlotView* reportPlot() {
    QVBoxLayout& layout = *reports().reportResultLayout;
    for (int i = 0; i < layout.count(); ++i)
      if (auto* view = qobject_cast<PlotView*>(layout.itemAt(i)->widget())) return view;
    return nullptr;
  }
  // The plot report drawn to a file and read back: the model's column heights in its plot.
  std::vector<int> reportCurveHeights(const QString& fileName) {
    PlotView* view = reportPlot();
    if (!view) return {};
    const plx_test::TabImage shot = plx_test::writeTabImage(*ui().reportTab, fileName);
    const QPoint origin = view->mapTo(ui().reportTab, QPoint(0, 0));
    return heightPerColumn(shot.image, QRect(origin, view->size()), QColor(200, 0, 0));
  }

  // The aliased formula fills its envelope between the rows, a column of the plot holding its
  // colour from top to bottom where the law's curve is a thin line.
  static void expectFilledEnvelope(const std::vector<int>& aliasedHeights, const std::vector<int>& lawHeights) {
    ASSERT_GT(aliasedHeights.size(), 100u);
    ASSERT_GT(lawHeights.size(), 100u);
    EXPECT_LT(median(lawHeights), 12);
    EXPECT_GT(median(aliasedHeights), 5 * median(lawHeights));
  }

  static int median(std::vector<int> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

  QTemporaryDir dir;
};

// Time at a row number of the plot reports: osc.csv's row n holds time 0.05·(n − 1).
double timeAtRow(double row) { return 0.05 * (row - 1); }

// The reported steps: osc.csv, a search's first row 2.51·cos(0.402 + 255·time)/exp(0.301·time),
// the default fit plot against time.
TEST_F(AliasedFitCurve, TheCurveShowsWhatTheFormulaDoesBetweenTheRows) {
  showModel(aliasedText);
  // Several points between two neighbouring rows, and at 0.0125 the formula's −2.246 where the
  // law gives +2.243.
  const std::vector<QPointF> first = curveBetween(0.0, 0.05);
  ASSERT_GE(first.size(), 8u);
  const auto nearest = std::min_element(first.begin(), first.end(), [](const QPointF& a, const QPointF& b) {
    return std::abs(a.x() - 0.0125) < std::abs(b.x() - 0.0125);
  });
  EXPECT_NEAR(nearest->x(), 0.0125, 0.002);
  EXPECT_NEAR(nearest->y(), aliased(nearest->x()), 1e-9);
  EXPECT_NEAR(nearest->y(), -2.246, 0.005);  // the shown constants are rounded
  EXPECT_GT(law(0.0125), 2.2);
  EXPECT_LT(nearest->y(), -2.0);
  // Every drawn point is the formula at its time; through the whole range of the rows.
  ASSERT_GT(curve().size(), 0);
  double low = 1e9, high = -1e9;
  for (const QPointF& p : curve().points) {
    if (!std::isfinite(p.y())) continue;
    EXPECT_NEAR(p.y(), aliased(p.x()), 1e-9) << "at time " << p.x();
    low = std::min(low, p.x());
    high = std::max(high, p.x());
  }
  EXPECT_DOUBLE_EQ(low, 0.0);
  EXPECT_NEAR(high, 14.95, 1e-12);
  // Every neighbouring pair of rows has points between it.
  for (int i = 0; i < 299; i += 13) EXPECT_GE(curveBetween(0.05 * i, 0.05 * (i + 1)).size(), 8u) << "after row " << i;
  // The data stay points.
  for (const QString& name : plot().order)
    if (name.startsWith(QStringLiteral("amplitude")) && plot().expressionSeries.contains(name)) {
      EXPECT_TRUE(plot().expressionSeries[name].style.showPoints) << name.toStdString();
      EXPECT_FALSE(plot().expressionSeries[name].style.showLine) << name.toStdString();
    }

  // Drawn: the aliased formula fills the envelope between the rows.
  const std::vector<int> aliasedHeights = curveHeightPerColumn(QStringLiteral("fit_curve_aliased.png"));
  showModel(lawText);
  for (const QPointF& p : curveBetween(0.0, 0.05)) EXPECT_NEAR(p.y(), law(p.x()), 1e-9);
  const std::vector<int> lawHeights = curveHeightPerColumn(QStringLiteral("fit_curve_law.png"));
  expectFilledEnvelope(aliasedHeights, lawHeights);
}

// The reported steps of the plot report: the same model selected, Reports, "Plot model values
// from a dataset", Run. The model (the equation's right side, against the row number) is drawn
// between the rows as the fit plot draws it; the data side stays the rows joined.
TEST_F(AliasedFitCurve, ThePlotReportDrawsTheModelBetweenTheRows) {
  runReport(aliasedText, ReportTab::PlotDataset);
  PlotView* view = reportPlot();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model->order.size(), 2);
  ASSERT_TRUE(view->model->pointSeries.contains(view->model->order[1]));
  const PointSeries& model = view->model->pointSeries[view->model->order[1]];
  std::vector<QPointF> first;
  double low = 1e9, high = -1e9;
  for (const QPointF& p : model.points) {
    if (!std::isfinite(p.y())) continue;
    EXPECT_NEAR(p.y(), aliased(timeAtRow(p.x())), 1e-9) << "at row " << p.x();
    if (p.x() > 1 && p.x() < 2) first.push_back(p);
    low = std::min(low, p.x());
    high = std::max(high, p.x());
  }
  // Several points between the first two rows, at time 0.0125 the formula's −2.246.
  ASSERT_GE(first.size(), 8u);
  const auto nearest = std::min_element(first.begin(), first.end(), [](const QPointF& a, const QPointF& b) {
    return std::abs(a.x() - 1.25) < std::abs(b.x() - 1.25);
  });
  EXPECT_NEAR(nearest->x(), 1.25, 0.04);
  EXPECT_NEAR(nearest->y(), -2.246, 0.01);
  EXPECT_DOUBLE_EQ(low, 1.0);
  EXPECT_DOUBLE_EQ(high, 300.0);

  // Drawn: the aliased formula fills its envelope between the rows.
  const std::vector<int> aliasedHeights = reportCurveHeights(QStringLiteral("plot_report_aliased.png"));
  runReport(lawText, ReportTab::PlotDataset);
  const std::vector<int> lawHeights = reportCurveHeights(QStringLiteral("plot_report_law.png"));
  expectFilledEnvelope(aliasedHeights, lawHeights);
}

// The summary report's image of the model against the row number, which a saved report
// carries: the aliased formula fills its envelope there too.
TEST_F(AliasedFitCurve, TheSummaryReportsRowImageDrawsTheModelBetweenTheRows) {
  const auto rowImageHeights = [&](const QString& fileName) {
    const QStringList images = filePaths(reports().summaryImageFiles);
    if (images.size() < 2) return std::vector<int>{};
    const QImage image(images[1]);  // each model's observed, row and front images
    image.save(plx_test::testOutputDirectory() + "/" + fileName);
    // The first rows, where the law's swings are tall and its line steep.
    std::vector<int> heights = heightPerColumn(image, image.rect(), QColor(0xDD, 0x66, 0x22));
    heights.resize(std::min<std::size_t>(heights.size(), 30));
    return heights;
  };
  runReport(aliasedText, ReportTab::SummaryReport);
  const std::vector<int> aliasedHeights = rowImageHeights(QStringLiteral("summary_rows_aliased.png"));
  runReport(lawText, ReportTab::SummaryReport);
  const std::vector<int> lawHeights = rowImageHeights(QStringLiteral("summary_rows_law.png"));
  ASSERT_EQ(aliasedHeights.size(), 30u);
  ASSERT_EQ(lawHeights.size(), 30u);
  EXPECT_GT(median(aliasedHeights), 3 * median(lawHeights));
}

}  // namespace aliased_fit_curve_test
