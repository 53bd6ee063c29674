// The results tab's fit plot of a model of one input, on the real main window over osc.csv:
// the model is drawn as a function, between the rows as well as at them, so that a formula that
// meets the data only on the rows' time grid shows what it does between them; the data stay
// points.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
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
    const QRect area(origin, ui().solutionPlot->size());
    const QColor colour = shownSolutionColor(0, 5);
    const auto near = [&](QRgb p) {
      return std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                 std::abs(qBlue(p) - colour.blue()) < 60;
    };
    std::vector<int> heights;
    for (int x = area.left(); x <= area.right(); ++x) {
      int top = -1, bottom = -1;
      for (int y = area.top(); y <= area.bottom(); ++y)
        if (near(shot.image.pixel(x, y))) {
          if (top < 0) top = y;
          bottom = y;
        }
      if (top >= 0) heights.push_back(bottom - top + 1);
    }
    return heights;
  }

  QTemporaryDir dir;
};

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

  // Drawn: the aliased formula fills the envelope between the rows, a column of the plot
  // holding its colour from top to bottom where the law's curve is a thin line.
  const std::vector<int> aliasedHeights = curveHeightPerColumn(QStringLiteral("fit_curve_aliased.png"));
  showModel(lawText);
  for (const QPointF& p : curveBetween(0.0, 0.05)) EXPECT_NEAR(p.y(), law(p.x()), 1e-9);
  const std::vector<int> lawHeights = curveHeightPerColumn(QStringLiteral("fit_curve_law.png"));
  ASSERT_GT(aliasedHeights.size(), 100u);
  ASSERT_GT(lawHeights.size(), 100u);
  const auto median = [](std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  EXPECT_LT(median(lawHeights), 12);
  EXPECT_GT(median(aliasedHeights), 5 * median(lawHeights));
}

}  // namespace aliased_fit_curve_test
