// The results tab's plots as series: the five solution plot types with their titles, names,
// styles and part order, the type a nested-function target forces, and the Pareto staircase.

#include "desktop/views/solution_plots.hpp"
#include "desktop/views/solution_stats.hpp"

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/views/results_fixture.hpp"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using plx_test::ResultsFixture;

// Series names in the order the plot keeps them. Comparing this list with an expected one checks
// the names, the drawing order and the absence of leftovers all at once, which is why almost every
// test here starts from it.
QStringList names(const PlotModel& plot) { return QStringList(plot.order.begin(), plot.order.end()); }

// Copied into a std::vector so that a whole series can be compared with a braced list of expected
// points in one ==. QPointF's own == is approximate, so these comparisons tolerate rounding.
std::vector<QPointF> points(const PlotModel& plot, const QString& name) {
  const PointSeries& s = plot.pointSeries[name];
  return std::vector<QPointF>(s.points.begin(), s.points.end());
}

// Every test gets a fresh fixture and plot, but builds within one test go into the same plot. The
// exact name lists therefore also require each build to drop the series of the build before it.
class SolutionPlotsTest : public ::testing::Test {
 protected:
  // The numbers in `shown` are positions in the front, not sizes. The plot options are read from
  // QSettings on each call, so a setting changed between two builds takes effect in the second.
  SolutionPlotFrame build(int type, const std::vector<int>& shown, int selected = 1, const QString& x = "x") {
    return buildSolutionPlot(plot, fixture.inputs, shown, 5, type, selected, x, ResultsPlotOptions::fromSettings());
  }

  ResultsFixture fixture;
  PlotModel plot;
};

TEST_F(SolutionPlotsTest, each_type_has_its_titles_series_and_x_choice) {
  // Each pair is error, then size: position 0 is the model of size 3 and position 1 the model of
  // size 7. The builds below show {1}, hence "size 7" in the expected names.
  fixture.addFront({{0.5, 3}, {0.2, 7}});
  // 30 of the 40 rows go to training and 10 to validation; being the larger part, training is
  // named first in the lists below.
  fixture.splitReportRows(30);
  const struct {
    int type;
    const char* xTitle;
    const char* yTitle;
    bool xChoice;
    QStringList series;
  } cases[] = {
      {0, "", "y", true, {"y(train)", "y(validation)", "size 7"}},
      {1, "Predicted", "Observed", false, {"1:1", "size 7 (train)", "size 7 (validation)"}},
      {2, "", "Residual Error", true, {"size 7 (train)", "size 7 (validation)"}},
      {3, "False Positive Rate", "True Positive Rate", false, {"size 7"}},
      {4, "Output Threshold", "Accuracy", false, {"size 7 (positive cases)", "size 7 (negative cases)"}},
      {9, "", "y", true, {"y(train)", "y(validation)", "size 7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const SolutionPlotFrame frame = build(c.type, {1});
    // Type 9 is none of the five types: the frame must report 0, with the titles and series of the
    // fit plot, instead of handing the number back.
    EXPECT_EQ(frame.type, c.type == 9 ? 0 : c.type);
    EXPECT_EQ(frame.xTitle, c.xTitle);
    EXPECT_EQ(frame.yTitle, c.yTitle);
    EXPECT_EQ(frame.xAxisChoiceShown, c.xChoice);
    EXPECT_EQ(names(plot), c.series);
  }
}

// With every row treated alike (a small data set in the default mode) there are no training and
// validation parts: one series of all rows, and the details say so too.
TEST_F(SolutionPlotsTest, a_split_that_treats_rows_alike_draws_one_set_of_points) {
  fixture.addFront({{0.5, 3}, {0.2, 7}});
  ASSERT_TRUE(splitTreatsRowsAlike(*fixture.inputs.reportSettings));
  // Held by reference across the split further down, so splitReportRows has to change these
  // settings in place for the second text to be read from the new split.
  const evo::Report_settings& report = *fixture.inputs.reportSettings;
  EXPECT_EQ(calculatedOnText(report, *report.data_holder), QStringLiteral("calculated on entire dataset"));
  build(0, {1});
  EXPECT_EQ(names(plot), (QStringList{"y", "size 7"}));
  EXPECT_EQ(plot.expressionSeries["y"].rowSet, ExpressionSeries::AllRows);
  build(1, {1});
  EXPECT_EQ(names(plot), (QStringList{"1:1", "size 7"}));
  fixture.splitReportRows(30);
  EXPECT_FALSE(splitTreatsRowsAlike(*fixture.inputs.reportSettings));
  EXPECT_EQ(calculatedOnText(report, *report.data_holder), QStringLiteral("calculated on validation data, 10 of 40 rows"));
}

TEST_F(SolutionPlotsTest, nothing_shown_draws_only_what_needs_no_solution) {
  // The front has a model, but the builds show none of it. Only the data of type 0 and the 1:1
  // line of type 1 can be drawn without one.
  fixture.addFront({{0.5, 3}});
  const struct {
    int type;
    QStringList series;
  } cases[] = {{0, {"y"}}, {1, {"1:1"}}, {2, {}}, {3, {}}, {4, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    build(c.type, {});
    EXPECT_EQ(names(plot), c.series);
  }
  // The staircase and its points come from the whole front, so they stay when nothing is shown;
  // only the "size N" mark of a shown model is missing.
  buildParetoPlot(plot, fixture.inputs, {}, 5, 3);
  EXPECT_EQ(names(plot), (QStringList{"Frontier", "Solutions"}));
}

// With no formula at all the fit plot still draws the data, as the relation's data side reads
// them against the chosen x, in both parts of a split.
TEST_F(SolutionPlotsTest, a_fit_plot_with_no_formulas_draws_the_data) {
  ASSERT_EQ(fixture.inputs.frontSize(), 0u);
  const SolutionPlotFrame frame = build(0, {});
  EXPECT_EQ(frame.yTitle, "y");
  ASSERT_EQ(names(plot), QStringList{"y"});
  const ExpressionSeries& all = plot.expressionSeries["y"];
  ASSERT_EQ(all.size(), 40);
  // First, a middle and the last row. Row 17, for example, has x = 17 / 4 = 4.25 and y = 2 · 4.25
  // + 1 + 0.1 · sin(17) = 9.5 + 0.1 · sin(17).
  for (int r : {0, 17, 39}) EXPECT_EQ(all.point(r), QPointF(r / 4.0, 2.0 * (r / 4.0) + 1 + 0.1 * std::sin(r))) << r;

  fixture.splitReportRows(30);
  build(0, {});
  EXPECT_EQ(names(plot), (QStringList{"y(train)", "y(validation)"}));
  EXPECT_EQ(plot.expressionSeries["y(train)"].size(), 30);
  EXPECT_EQ(plot.expressionSeries["y(validation)"].size(), 10);
}

// Results found on other data (renamed columns, edited values) show no formula, but the data
// they were to fit are these and still drawn.
TEST_F(SolutionPlotsTest, results_found_on_other_data_draw_the_data_without_their_formulas) {
  fixture.addFront({{0.5, 3}, {0.2, 7}});
  // Each cause is tried without the other: first changed values with no missing variable, then a
  // missing variable "old" with the values unchanged.
  for (const bool valuesChanged : {true, false}) {
    fixture.inputs.valuesChanged = valuesChanged;
    fixture.inputs.missingVariables = valuesChanged ? std::vector<std::string>{} : std::vector<std::string>{"old"};
    // Two models were added above, yet the inputs must count none while the data do not match.
    ASSERT_EQ(fixture.inputs.frontSize(), 0u);
    // Positions 0 and 1 now lie past the end of the usable front, so the build has to ignore them
    // and still draw all 40 rows.
    build(0, {0, 1});
    EXPECT_EQ(names(plot), QStringList{"y"}) << valuesChanged;
    EXPECT_EQ(plot.expressionSeries["y"].size(), 40) << valuesChanged;
  }
}

TEST_F(SolutionPlotsTest, by_default_the_data_are_points_without_lines_and_validation_comes_first_when_not_fewer) {
  // The options come from QSettings, so a value left there would hide the defaults this test is
  // about.
  QSettings().clear();
  fixture.addFront({{0.5, 3}});
  fixture.splitReportRows(20);  // 20 and 20
  // With 20 rows on each side the parts tie, and a tie puts validation first.
  build(0, {0});
  ASSERT_EQ(names(plot), (QStringList{"y(validation)", "y(train)", "size 3"}));
  const SeriesStyle train = plot.expressionSeries["y(train)"].style;
  const SeriesStyle validation = plot.expressionSeries["y(validation)"].style;
  EXPECT_TRUE(train.showPoints);
  EXPECT_FALSE(train.showLine);
  EXPECT_EQ(train.pointColor, QColor("#ADE"));
  EXPECT_EQ(train.pointSize, 3);
  EXPECT_TRUE(validation.showPoints);
  EXPECT_FALSE(validation.showLine);
  EXPECT_EQ(validation.pointColor, QColor("#0AC"));
  EXPECT_EQ(plot.expressionSeries["y(train)"].rowSet, ExpressionSeries::TrainingRows);
  EXPECT_EQ(plot.expressionSeries["y(validation)"].rowSet, ExpressionSeries::ValidationRows);
  // A model of x alone: drawn as a function, at every row's x and between them.
  const PointSeries& curve = plot.pointSeries["size 3"];
  EXPECT_FALSE(curve.style.showPoints);
  EXPECT_TRUE(curve.style.showLine);
  EXPECT_EQ(curve.style.lineWidth, 2);
  EXPECT_EQ(curve.style.lineColor, QColor(177, 35, 62));
  // The 40 rows leave 39 gaps between neighbouring x values. At least 8 steps in each gap plus the
  // closing point make 39 · 8 + 1 = 313 points.
  EXPECT_GE(curve.size(), 39 * 8 + 1);

  // Fewer validation rows: training first. Line colours that name a colour draw lines.
  fixture.splitReportRows(30);
  // Only the training colour is set, so the validation series must stay without a line.
  QSettings().setValue("trainLineColor", "#123456");
  build(0, {0});
  EXPECT_EQ(names(plot), (QStringList{"y(train)", "y(validation)", "size 3"}));
  EXPECT_TRUE(plot.expressionSeries["y(train)"].style.showLine);
  EXPECT_FALSE(plot.expressionSeries["y(validation)"].style.showLine);
  // Cleared again so that the line colour does not reach later tests that read the options.
  QSettings().clear();
}

TEST_F(SolutionPlotsTest, scatter_and_curve_styles_take_the_solution_colours) {
  fixture.addFront({{0.9, 2}, {0.5, 3}, {0.3, 4}, {0.2, 5}, {0.1, 6}});
  fixture.splitReportRows(30);
  // All five models are shown in front order, so a model's position in `shown` equals its position
  // in the front, and its size is that position plus 2.
  build(1, {0, 1, 2, 3, 4}, 5);
  const QColor expected[] = {{177, 35, 62}, {233, 114, 0}, {237, 182, 25}, {112, 189, 46}, {0, 163, 204}};
  const SeriesStyle identity = plot.functionSeries["1:1"].style;
  EXPECT_EQ(identity.lineColor, QColor(192, 192, 192));
  EXPECT_EQ(identity.lineWidth, 1);
  EXPECT_FALSE(identity.showPoints);
  for (int u = 0; u < 5; ++u) {
    SCOPED_TRACE(u);
    const QString name = QString("size %1").arg(u + 2);
    const SeriesStyle train = plot.expressionSeries[name + " (train)"].style;
    const SeriesStyle validation = plot.expressionSeries[name + " (validation)"].style;
    // Both parts keep their model's colour, blended towards black for training and towards white
    // for validation, so they can be told apart within one model.
    EXPECT_EQ(train.pointColor, blendColors(expected[u], Qt::black, 0.4));
    EXPECT_EQ(validation.pointColor, blendColors(expected[u], Qt::white, 0.4));
    EXPECT_FALSE(train.showLine);
    EXPECT_EQ(shownSolutionColor(u, 5), expected[u]);
  }
  // Observed against predicted: y reads the data side, x the model.
  const ExpressionSeries& s = plot.expressionSeries["size 2 (train)"];
  EXPECT_EQ(s.yExpression.print_plain(fixture.inputs.reportSettings->context, "%g"), "y");

  build(4, {0});
  EXPECT_EQ(plot.pointSeries["size 2 (positive cases)"].style.lineColor, expected[0]);
  EXPECT_EQ(plot.pointSeries["size 2 (negative cases)"].style.lineColor, blendColors(expected[0], Qt::white, 0.5));
}

TEST_F(SolutionPlotsTest, a_target_with_a_call_on_its_data_side_is_drawn_observed_against_predicted) {
  // A fixture of its own, because the target's form is what matters here: its data side is the
  // call g(y) instead of a plain column.
  ResultsFixture calls("g(y) = f(x)");
  calls.inputs.results->solutions.front.clear();
  math::Expression lhs, rhs;
  calls.inputs.searchSettings->search_relation.split_sides(lhs, rhs, false);
  // Checks the premise: without a call on the left side the forced type below would prove nothing.
  ASSERT_TRUE(lhs.contains_function_call());
  // The fit plot, type 0, is asked for and type 1 comes back, together with that type's hidden x
  // choice.
  SolutionPlotFrame frame =
      buildSolutionPlot(plot, calls.inputs, {}, 5, 0, 2, "x", ResultsPlotOptions::fromSettings());
  EXPECT_EQ(frame.type, 1);
  EXPECT_FALSE(frame.xAxisChoiceShown);
  // The residual plot keeps its type with the same target, so the call does not force type 1 on
  // every request.
  frame = buildSolutionPlot(plot, calls.inputs, {}, 5, 2, 1, "x", ResultsPlotOptions::fromSettings());
  EXPECT_EQ(frame.type, 2);
}

TEST_F(SolutionPlotsTest, the_pareto_plot_is_a_staircase_in_front_order) {
  fixture.addFront({{0.5, 3}, {0.2, 7}});
  buildParetoPlot(plot, fixture.inputs, {1}, 5, 3);
  EXPECT_EQ(names(plot), (QStringList{"Frontier", "Solutions", "size 7"}));
  // Between two models a corner is added at the earlier one's size and the later one's error: from
  // (3, 0.5) the line drops to (3, 0.2), then runs to (7, 0.2).
  EXPECT_EQ(points(plot, "Frontier"), (std::vector<QPointF>{{3, 0.5}, {3, 0.2}, {7, 0.2}}));
  EXPECT_EQ(points(plot, "Solutions"), (std::vector<QPointF>{{3, 0.5}, {7, 0.2}}));
  EXPECT_EQ(points(plot, "size 7"), (std::vector<QPointF>{{7, 0.2}}));
  const SeriesStyle frontier = plot.pointSeries["Frontier"].style;
  EXPECT_TRUE(frontier.showLine);
  EXPECT_FALSE(frontier.showPoints);
  EXPECT_EQ(frontier.lineColor, QColor(153, 218, 235));
  EXPECT_EQ(frontier.lineWidth, 3);
  const SeriesStyle solutions = plot.pointSeries["Solutions"].style;
  EXPECT_TRUE(solutions.showPoints);
  EXPECT_FALSE(solutions.showLine);
  EXPECT_EQ(solutions.pointColor, QColor(0, 162, 204));
  const SeriesStyle marked = plot.pointSeries["size 7"].style;
  EXPECT_EQ(marked.pointSize, 6);
  EXPECT_EQ(marked.pointColor, QColor(177, 35, 62));

  // The results' own order (by error) gives the mirror staircase.
  fixture.rebuild();
  // The corner rule is the same with the models the other way round: the size 7 of the earlier and
  // the error 0.5 of the later give (7, 0.5).
  fixture.addFront({{0.2, 7}, {0.5, 3}});
  buildParetoPlot(plot, fixture.inputs, {}, 5, 3);
  EXPECT_EQ(points(plot, "Frontier"), (std::vector<QPointF>{{7, 0.2}, {7, 0.5}, {3, 0.5}}));

  fixture.rebuild();
  fixture.addFront({{0.4, 5}});
  buildParetoPlot(plot, fixture.inputs, {}, 5, 3);
  // A single model has no neighbour and so no corner: the staircase is that one point.
  EXPECT_EQ(points(plot, "Frontier"), (std::vector<QPointF>{{5, 0.4}}));
  EXPECT_EQ(points(plot, "Solutions"), (std::vector<QPointF>{{5, 0.4}}));
}

TEST_F(SolutionPlotsTest, classification_curves_keep_only_the_ends_of_flat_runs) {
  fixture.addFront({{0.5, 3}});
  build(3, {0});
  const std::vector<QPointF> roc = points(plot, "size 3");
  ASSERT_GE(roc.size(), 2u);
  // Three neighbours at one height would mean that the middle one adds nothing to the line. The
  // check starts at the third point, so a curve of just two points passes.
  for (std::size_t i = 2; i < roc.size(); ++i)
    EXPECT_FALSE(roc[i].y() == roc[i - 1].y() && roc[i - 1].y() == roc[i - 2].y()) << i;
  for (const QPointF& p : roc) {
    EXPECT_GE(p.x(), 0);
    EXPECT_LE(p.x(), 1);
  }
}

}  // namespace
