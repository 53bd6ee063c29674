// The prepare tab's statuses, preview series, option texts and fitted smoothness, on the
// project model's lists and the current search's settings.

#include "desktop/data/prepare_tab.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"

#include <QBrush>
#include <QStandardItem>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace prepare_tab_test {

using plx_test::ProjectModelFixture;

// x rises 1..8; y has one missing value (row 4) and one far outlier (row 7); a second series
// of two rows follows an empty row.
class PrepareData : public ::testing::Test {
 protected:
  void SetUp() override {
    f.typeRows({{"", ""},
                {"x", "y"},
                {"1", "1.1"},
                {"2", "2.3"},
                {"3", ""},
                {"4", "3.9"},
                {"5", "5.2"},
                {"6", "900"},
                {"7", "6.8"},
                {"8", "8.1"},
                {"", ""},
                {"9", "9.2"},
                {"10", "9.9"}});
  }

  evo::Desktop_settings& settings() { return *f.model.currentSettings(); }
  // The option indices run one ahead of the list's rows: x is options(1) but status(0), y is
  // options(2) but status(1).
  evo::Variable_options& options(int i) { return settings().variable_options.at(static_cast<std::size_t>(i)); }
  QStandardItem* status(int row) { return f.model.variableNameModel.item(row, 1); }
  StatusSummary update(bool showWarnings) {
    return updateVariableStatuses(f.model.variableNameModel, settings(), showWarnings, f.model.variableModelsUpdating);
  }

  ProjectModelFixture f;
};

// Without a foreground this yields the default brush's black, not an invalid colour, so whether a
// colour is set at all has to be asked of the role's value itself.
QColor colourOf(const QStandardItem* item) { return item->data(Qt::ForegroundRole).value<QBrush>().color(); }

// The cases share one model, so each starts from what the one before left: the last must take away
// the red the fourth has set, and x must go from skipped back to an empty status when the third
// turns the warnings on.
TEST_F(PrepareData, StatusesFollowTheOptionsAndTheWarnings) {
  const struct {
    bool showWarnings;
    bool missing;     // y's missing-value handling
    bool outliers;    // y's outlier removal
    const char* y;    // y's status
    QColor colour;    // its colour; invalid: none
  } cases[] = {
      {false, false, false, "skipped", Qt::gray},
      {false, true, false, "modified, skipped", Qt::gray},
      {true, false, false, "outliers, missing values", Qt::red},
      {true, true, false, "modified, outliers", Qt::red},
      // The outlier removed: the prepared data are checked by their own statistics.
      {true, true, true, "modified", QColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    // Set anew in each case, since the options keep their values between cases. The method alone
    // modifies nothing: the first case has method 1 with missing off, and its status is plain
    // "skipped".
    options(2).missing = c.missing;
    options(2).missing_method = 1;
    options(2).outliers = c.outliers;
    // The checks look at the prepared data, so these are rebuilt after the options change;
    // otherwise the last case would still find the 900.
    settings().update_effective_datasets(true);
    const StatusSummary summary = update(c.showWarnings);
    ASSERT_NE(status(1), nullptr);
    EXPECT_EQ(status(1)->text().toStdString(), c.y);
    const QVariant foreground = status(1)->data(Qt::ForegroundRole);
    if (c.colour.isValid())
      EXPECT_EQ(colourOf(status(1)), c.colour);
    else
      EXPECT_FALSE(foreground.isValid());
    // x has nothing to report, so the summary must agree with y's text: "modified, outliers" means
    // outliers but no missing values, and a skipped check reports neither.
    EXPECT_EQ(summary.missing, QString(c.y).contains("missing values"));
    EXPECT_EQ(summary.outliers, QString(c.y).contains("outliers"));
    // x is clean: no colour unless skipped.
    EXPECT_EQ(status(0)->text(), c.showWarnings ? "" : "skipped");
    EXPECT_FALSE(f.model.variableModelsUpdating);
  }
}

TEST_F(PrepareData, AnUnchangedStatusIsNotWrittenAgain) {
  update(true);
  QStandardItem* before = status(1);
  int changes = 0;
  // Connected after the first update, so only what the second one writes is counted.
  QObject::connect(&f.model.variableNameModel, &QStandardItemModel::itemChanged, [&] { ++changes; });
  update(true);
  EXPECT_EQ(status(1), before);
  EXPECT_EQ(changes, 0);
}

TEST_F(PrepareData, WarningsStopOnceTheBudgetIsSpent) {
  // Each reading of the clock after the first passes 1000 ms: the start, then x's check at
  // 1000 ms, then y's at 2000 ms, past the budget.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  // The override must be in place before the update reads the time; the wall clock in use is
  // passed on as it is.
  const LocalClockOverride clocks(evo::Snapshot_clocks(localClocks().wall, [now] {
    // The reading is taken before the step, which gives 0, 1000 and 2000 ms. The time sits behind
    // a shared pointer, so copies of this function carry on from one another instead of each
    // starting at 0.
    const auto t = *now;
    *now += std::chrono::milliseconds(1000);
    return t;
  }));
  // With the warnings on, only the spent time can make y "skipped".
  update(true);
  EXPECT_EQ(status(0)->text(), "");
  EXPECT_EQ(status(1)->text(), "skipped");
  EXPECT_EQ(colourOf(status(1)), QColor(Qt::gray));
}

TEST_F(PrepareData, OptionTextsAreValidWhenTheyParseOrAreNoneWhereAllowed) {
  const math::Context& context = settings().context;
  const struct {
    const char* text;
    bool noneAllowed;
    bool valid;
  } cases[] = {{"<none>", true, true}, {"<none>", false, false}, {"mean(y)", false, true},
               {"<row>", false, true}, {"x+", true, false},       {"", true, false},
               {"z", true, false},     {"x y", false, false}};
  for (const auto& c : cases)
    EXPECT_EQ(isValidOptionText(c.text, context, c.noneAllowed), c.valid) << c.text << ' ' << c.noneAllowed;
}

TEST_F(PrepareData, AFitChoosesASmoothnessAndAFitOverNoRowsKeepsTheCurrentOne) {
  // The last argument is the amount in use now. 0.123 is merely a value the fit is not expected to
  // land on, so a different result shows that a fit took place.
  const double amount = chooseSmoothAmount(settings(), "y", "<row>", "<none>", 0.123);
  EXPECT_TRUE(std::isfinite(amount));
  EXPECT_NE(amount, 0.123);

  ProjectModelFixture empty;
  // Names without data rows leave nothing to fit, and the 0.5 passed in must come back exactly.
  empty.typeRows({{"", ""}, {"x", "y"}});
  EXPECT_EQ(chooseSmoothAmount(*empty.model.currentSettings(), "y", "<row>", "<none>", 0.5), 0.5);
}

// ---- Preview ----

const PointSeries& pointSeries(const PlotModel& plot, const QString& name) {
  // Returned for a missing name, so that the test fails without dereferencing the end iterator;
  // static because the function returns a reference. It has no points, so check the size before
  // indexing.
  static const PointSeries none;
  const auto it = plot.pointSeries.find(name);
  EXPECT_NE(it, plot.pointSeries.end()) << name.toStdString();
  return it == plot.pointSeries.end() ? none : *it;
}

TEST_F(PrepareData, OneVariableAgainstTheRowNumberIsOnePaleLinedSeriesBrokenBetweenSeries) {
  PlotModel plot;
  buildPreviewSeries(plot, f.model.currentSettings(), {{2, "y"}}, 1, "<row>", {});
  ASSERT_EQ(plot.order, QList<QString>{"y"});
  const PointSeries& y = pointSeries(plot, "y");
  const QColor c = seriesColor(0, 1, false);
  EXPECT_EQ(c, QColor(0, 163, 204));
  EXPECT_TRUE(y.style.showPoints);
  EXPECT_EQ(y.style.pointSize, 3);
  EXPECT_EQ(y.style.pointColor, c);
  EXPECT_TRUE(y.style.showLine);
  EXPECT_EQ(y.style.lineWidth, 1);
  EXPECT_EQ(y.style.lineColor, blendColors(c, QColor(250, 250, 250), 0.75));
  // 8 + break + 2 points; the missing value is repaired by the plain reading.
  ASSERT_EQ(y.points.size(), 11);
  EXPECT_EQ(y.points[0], QPointF(1, 1.1));
  EXPECT_TRUE(std::isnan(y.points[8].x()) && std::isnan(y.points[8].y()));
  // The break at index 8 takes the place of the blank row 9, so index and row number stay one
  // apart: index 10 is row 11.
  EXPECT_EQ(y.points[10], QPointF(11, 9.9));
  EXPECT_TRUE(y.weights.isEmpty());
}

TEST_F(PrepareData, SelectedVariablesTakeThePaletteInSelectionOrderAndSizesHideParts) {
  PlotModel plot;
  // The count passed is 3 although two variables are drawn, and the expected colours are asked for
  // with the same 3. The leading zeros are the sizes that hide the points and the line.
  buildPreviewSeries(plot, f.model.currentSettings(), {{2, "y"}, {1, "x"}}, 3, "x", {0, 0, 2});
  ASSERT_EQ(plot.order, (QList<QString>{"y", "x"}));
  EXPECT_EQ(pointSeries(plot, "y").style.pointColor, seriesColor(0, 3, false));
  EXPECT_EQ(pointSeries(plot, "x").style.pointColor, seriesColor(1, 3, false));
  EXPECT_FALSE(pointSeries(plot, "x").style.showPoints);
  EXPECT_FALSE(pointSeries(plot, "x").style.showLine);
  EXPECT_EQ(pointSeries(plot, "x").points[1], QPointF(2, 2));
}

TEST_F(PrepareData, ASmoothedVariableGetsItsCurvesFromDataWithSmoothingOff) {
  options(2).smooth = true;
  options(2).smooth_amount = 0.4;
  options(2).smooth_weight = "x";
  settings().update_effective_datasets(true);
  // Read after the rebuild, so this is the smoothed value the search works on. It is compared
  // again at the end, which would fail if the preview had switched smoothing off in these
  // settings.
  const double smoothedFirst = settings().full_view->data_set->series[0].x[2][0];

  PlotModel plot;
  buildPreviewSeries(plot, f.model.currentSettings(), {{2, "y"}}, 1, "<row>", {});
  // Against the row number, each of the two series gets a curve of its own, numbered from 0.
  ASSERT_EQ(plot.order, (QList<QString>{"y", "(0) smooth y", "(1) smooth y"}));
  const PointSeries& y = pointSeries(plot, "y");
  EXPECT_EQ(y.points[0], QPointF(1, 1.1));  // not the smoothed value
  // Weighted by x, the break included, so the second series' points keep their own weights.
  ASSERT_EQ(y.weights.size(), 11);
  EXPECT_EQ(y.weights[1], 2);
  EXPECT_TRUE(std::isnan(y.weights[8]));
  EXPECT_EQ(y.weights[9], 9);
  // The weights are the x values, 1 to 10; the NaN at the break must not enter the range.
  EXPECT_EQ(y.minWeight, 1);
  EXPECT_EQ(y.maxWeight, 10);
  const FunctionSeries& curve = plot.functionSeries["(1) smooth y"];
  EXPECT_FALSE(curve.style.showPoints);
  EXPECT_EQ(curve.style.lineWidth, 2);
  EXPECT_EQ(curve.style.lineColor, blendColors(seriesColor(0, 1, false), Qt::black, 0.5));
  EXPECT_TRUE(std::isfinite(curve.function(5)));

  // Building again replaces the plot's series, so the references taken above must not be used from
  // here on. Against a variable, the smoothed values come as one point series for both runs
  // instead of one function each.
  buildPreviewSeries(plot, f.model.currentSettings(), {{2, "y"}}, 1, "x", {});
  ASSERT_EQ(plot.order, (QList<QString>{"y", "smooth y"}));
  const PointSeries& smooth = pointSeries(plot, "smooth y");
  ASSERT_EQ(smooth.points.size(), 11);
  int breaks = 0;
  // Adds one for each point that is NaN in both coordinates. A single break means that the missing
  // y at x = 3 does not split the curve.
  for (const QPointF& p : smooth.points) breaks += std::isnan(p.x()) && std::isnan(p.y());
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(smooth.points[0].x(), 1);
  EXPECT_EQ(smooth.style.lineWidth, 2);

  // The search's own settings are untouched.
  EXPECT_TRUE(options(2).smooth);
  EXPECT_EQ(settings().full_view->data_set->series[0].x[2][0], smoothedFirst);
}

TEST(PreparePreview, NoSelectionGivesAnEmptyPlot) {
  ProjectModelFixture f;
  PlotModel plot;
  // A leftover series, so that a count of zero proves that an empty selection clears the plot and
  // does not merely add nothing.
  plot.addPointSeries("old", PointSeries());
  buildPreviewSeries(plot, f.model.currentSettings(), {}, 0, "<row>", {});
  EXPECT_EQ(plot.seriesCount(), 0);
}

}  // namespace prepare_tab_test
