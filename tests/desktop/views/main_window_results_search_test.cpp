// The results tab of a real main window offscreen over the searches of its project: a local
// search run here fills the table, the statistics and both plots while it runs and after it
// stops, the project tree's current search decides what the tab shows, and the tab is drawn
// to images for a person to look at.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/data/item_roles.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_preparation.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/counting_player.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop/views/solution_sound.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using plx_test::CountingPlayer;

struct FrontItem {
  const char* equation;  // in the nested function's own variables
  double error;
  double complexity;
};

class ResultsTabSearch : public plx_test::MainWindowTest {
 protected:
  ResultsTabSearch() {
    rememberedFront().clear();
    solutionSound().setPlayerMaker([this](const QString&) { return std::make_unique<CountingPlayer>(plays); });
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  }
  ~ResultsTabSearch() override {
    if (window) window->hide();
    window.reset();
    solutionSound().setPlayerMaker(nullptr);
    rememberedFront().clear();
  }

  // The window over one sheet of x and y = x^2 - x with a little noise, searched by `relation`.
  MainWindow& sheetWindow(const std::string& relation = "y = f(x)", int rows = 40) {
    makeWindow();
    std::string table = ",\nx,y\n";
    for (int i = 0; i < rows; ++i) {
      const double x = -2.0 + 4.0 * i / rows;
      table += std::to_string(x) + "," + std::to_string(x * x - x + 0.01 * (i % 5)) + "\n";
    }
    window->projectModel->setProject(plx_test::projectOf({table}), QString());
    window->projectModel->updateExpressionModels();
    setRelation(relation);
    return *window;
  }

  void setRelation(const std::string& text) {
    evo::Desktop_settings& s = *settings();
    const math::Expression relation = math::Expression::from_string(text, s.context);
    ASSERT_EQ(relation.op.id, math::op::EQUATION_EQUAL) << text;
    s.set_search_relation(relation, true);
    s.update_effective_datasets(true);
    search()->updateFinalSettings();
  }

  // The current search's front replaced by these items, in this order, and the tab refreshed.
  void setFront(const std::vector<FrontItem>& items) {
    evo::Results& results = *search()->results;
    results.solutions.front.clear();
    const math::Context& nested = results.search_context.function_context.at(0);
    for (const FrontItem& item : items) {
      math::Expression e;
      ASSERT_EQ(math::parse_expression(item.equation, nested, e), -1) << item.equation;
      evo::Individual<evo::Solution> member;
      member.encoding.equations.emplace_back(e);
      member.fitness = item.error;
      results.solutions.front.emplace_back(member, std::array<double, 2>{item.error, item.complexity});
    }
    window->updateResultsView();
  }

  std::shared_ptr<SearchModel> search() { return window->projectModel->currentSearchModel(); }
  std::shared_ptr<evo::Desktop_settings> settings() { return window->projectModel->currentSettings(); }
  Ui_MainWindow& ui() { return *window->ui; }
  QStandardItemModel& solutions() { return *static_cast<QStandardItemModel*>(ui().solutionsTable->model()); }
  QStandardItemModel& stats() { return *static_cast<QStandardItemModel*>(ui().solutionStatsTable->model()); }
  QItemSelectionModel& selection() { return *ui().solutionsTable->selectionModel(); }
  QStringList seriesNames(const PlotView& plot) { return QStringList(plot.model->order.begin(), plot.model->order.end()); }
  void selectRow(int row) {
    selection().select(solutions().index(row, SolutionColumn), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  static QString sizeName(double complexity) { return QStringLiteral("size %1").arg(complexity); }

  std::string displayText(int frontIndex, const char* format) {
    evo::Solution_info info;
    info.create(search()->reportSettings, *search()->results, frontIndex);
    return info.display_text(format);
  }

  // The tab shows the current search's front as it stands: one row per item with its size
  // and display text, the top row in the statistics, the front in the Pareto plot and the top
  // row's curve in the solution plot.
  void expectTabShowsTheFront() {
    const evo::Results& results = *search()->results;
    const int n = static_cast<int>(results.solutions.size());
    ASSERT_GT(n, 0);
    ASSERT_EQ(solutions().rowCount(), n);
    std::set<int> indexes;
    for (int r = 0; r < n; ++r) {
      SCOPED_TRACE(r);
      const int k = solutions().item(r, SolutionColumn)->data(FrontIndexRole).toInt();
      ASSERT_GE(k, 0);
      ASSERT_LT(k, n);
      indexes.insert(k);
      const auto& item = results.solutions[static_cast<std::size_t>(k)];
      EXPECT_EQ(solutions().item(r, SizeColumn)->data(Qt::EditRole).toDouble(), item.metrics[1]);
      EXPECT_EQ(solutions().item(r, SolutionColumn)->text().toStdString(), displayText(k, "%.15g"));
    }
    EXPECT_EQ(static_cast<int>(indexes.size()), n);

    const int top = solutions().item(0, SolutionColumn)->data(FrontIndexRole).toInt();
    const auto& first = results.solutions[static_cast<std::size_t>(top)];
    ASSERT_EQ(stats().columnCount(), 2);
    EXPECT_EQ(stats().item(0, 1)->text().toStdString(), displayText(top, "%.4g"));
    EXPECT_EQ(stats().item(7, 1)->text(), QString::number(std::trunc(first.metrics[1])));

    const PointSeries& points = ui().paretoPlot->model->pointSeries[QStringLiteral("Solutions")];
    ASSERT_EQ(points.points.size(), n);
    for (int i = 0; i < n; ++i) {
      const auto& item = results.solutions[static_cast<std::size_t>(i)];
      EXPECT_EQ(points.points[i], QPointF(item.metrics[1], item.metrics[0])) << i;
    }
    EXPECT_TRUE(seriesNames(*ui().paretoPlot).contains(sizeName(first.metrics[1])));
    EXPECT_TRUE(seriesNames(*ui().solutionPlot).contains(sizeName(first.metrics[1])))
        << seriesNames(*ui().solutionPlot).join(", ").toStdString();
  }

  bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    return QTest::qWaitFor(condition, milliseconds);
  }

  int plays = 0;
};

TEST_F(ResultsTabSearch, ALocalSearchFillsTheTabWhileItRunsAndAfterItStops) {
  sheetWindow();
  window->startSearch();
  ASSERT_TRUE(search()->isRunning());
  ASSERT_TRUE(waitFor([&] { return solutions().rowCount() > 0; }));
  EXPECT_TRUE(search()->isRunning());
  {
    SCOPED_TRACE("running");
    expectTabShowsTheFront();
  }
  // Let the front grow a little, so that later refreshes meet rows they showed before.
  const std::size_t firstFront = search()->results->solutions.size();
  waitFor([&] { return search()->results->solutions.size() > firstFront + 1; }, 5000);

  window->stopSearch();
  ASSERT_FALSE(search()->isRunning());
  {
    SCOPED_TRACE("stopped");
    expectTabShowsTheFront();
  }

  // Two rows chosen after the stop: one statistics column and one marked point each.
  ASSERT_GE(solutions().rowCount(), 2);
  selectRow(0);
  selectRow(1);
  EXPECT_EQ(stats().columnCount(), 3);
  int marked = 0;
  for (const QString& name : seriesNames(*ui().paretoPlot)) marked += name.startsWith(QStringLiteral("size "));
  const auto sizeOf = [&](int row) { return solutions().item(row, SizeColumn)->data(Qt::EditRole).toDouble(); };
  EXPECT_EQ(marked, sizeOf(0) == sizeOf(1) ? 1 : 2);
}

TEST_F(ResultsTabSearch, TheProjectTreesCurrentSearchDecidesTheFrontShown) {
  sheetWindow();
  window->startSearch();
  ASSERT_TRUE(waitFor([&] { return search()->results->solutions.size() > 0; }));
  window->stopSearch();
  const std::shared_ptr<SearchModel> first = search();
  ASSERT_GT(first->results->solutions.size(), 0u);
  const QString firstTop = solutions().item(0, SolutionColumn)->text();

  // A new search is current: its empty front, the bare statistics and Pareto plot.
  window->projectModel->newProjectSearch();
  ASSERT_NE(search(), first);
  EXPECT_EQ(solutions().rowCount(), 0);
  EXPECT_EQ(stats().columnCount(), 1);
  EXPECT_EQ(seriesNames(*ui().paretoPlot), (QStringList{"Frontier", "Solutions"}));
  EXPECT_TRUE(ui().paretoPlot->model->pointSeries[QStringLiteral("Solutions")].points.isEmpty());

  const auto makeCurrent = [&](int searchIndex) {
    const QModelIndex dataset = window->projectModel->projectTreeModel.index(0, 0);
    window->projectModel->projectTreeSelection->setCurrentIndex(
        window->projectModel->projectTreeModel.index(searchIndex, 0, dataset),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
  };
  makeCurrent(0);
  ASSERT_EQ(search(), first);
  {
    SCOPED_TRACE("first search again");
    expectTabShowsTheFront();
  }
  EXPECT_EQ(solutions().item(0, SolutionColumn)->text(), firstTop);
  // Every row of a search just switched to is new to the tab: all highlighted, no sound.
  const QColor white(Qt::white);
  for (int r = 0; r < solutions().rowCount(); ++r)
    EXPECT_NE(solutions().item(r, SizeColumn)->background().color(), white) << r;
  EXPECT_EQ(plays, 0);

  makeCurrent(1);
  EXPECT_EQ(solutions().rowCount(), 0);
  EXPECT_EQ(stats().columnCount(), 1);
}

TEST_F(ResultsTabSearch, AConstantSolutionOfAnImplicitRelationIsShownAsAnEquation) {
  sheetWindow("f(x, y) = 0");
  setFront({{"0", 0.0, 1}, {"x - y", 0.5, 3}});
  ASSERT_EQ(solutions().rowCount(), 2);
  QStringList texts;
  for (int r = 0; r < 2; ++r) texts << solutions().item(r, SolutionColumn)->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("0 = 0"))) << texts.join(" | ").toStdString();
  EXPECT_EQ(viewUpdateDepth, 0);
  EXPECT_EQ(stats().columnCount(), 2);
}

TEST_F(ResultsTabSearch, ARefreshThatThrowsLeavesTheTabWorking) {
  sheetWindow();
  setFront({{"x", 2.0, 3}, {"x*x - x", 0.1, 7}});
  ASSERT_EQ(solutions().rowCount(), 2);
  // Report settings whose variables the search's texts do not name.
  search()->reportSettings->set_variables({"a", "b"});
  EXPECT_THROW(window->updateResultsView(), std::runtime_error);
  EXPECT_EQ(viewUpdateDepth, 0);
  EXPECT_TRUE(ui().solutionsTable->updatesEnabled());
  EXPECT_TRUE(ui().solutionsTable->isSortingEnabled());

  search()->updateFinalSettings();
  window->updateResultsView();
  ASSERT_EQ(solutions().rowCount(), 2);
  expectTabShowsTheFront();
}

TEST_F(ResultsTabSearch, ThePlotTypeDecidesWhetherTheXVariableCanBeChosen) {
  sheetWindow();
  setFront({{"x*x - x", 0.1, 7}});
  window->resize(1000, 800);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  const struct {
    int type;
    bool shown;
  } cases[] = {{1, false}, {0, true}, {3, false}, {2, true}, {4, false}};
  for (const auto& c : cases) {
    ui().resultsPlotTypeCombo->setCurrentIndex(c.type);
    EXPECT_EQ(ui().xAxisCombo_2->isVisible(), c.shown) << c.type;
    // The label stands and goes with its box.
    EXPECT_EQ(ui().label_20->isVisible(), c.shown) << c.type;
  }
}

// 100000 rows scattered over the whole plot: the points are drawn small and see-through, and
// the legend stands over them, readable, where before a solid block of points covered it.
TEST_F(ResultsTabSearch, AHundredThousandRowsLeaveTheFitPlotsLegendReadable) {
  makeWindow();
  std::string table = ",\nx,y\n";
  constexpr int rows = 100000;
  for (int i = 0; i < rows; ++i) {
    const double x = static_cast<double>(i) / rows;
    const double y = std::fmod(i * 0.6180339887, 1.0);  // spread evenly over [0, 1)
    table += std::to_string(x) + "," + std::to_string(y) + "\n";
  }
  window->projectModel->setProject(plx_test::projectOf({table}), QString());
  window->projectModel->updateExpressionModels();
  setRelation("y = f(x)");
  window->resize(1000, 721);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  setFront({{"x", 0.25, 1}});
  ASSERT_TRUE(waitFor([&] { return !window->solutionPlotPreparation->pending(); }));
  PlotView& plot = *ui().solutionPlot;
  const PlotModel& model = *plot.model;
  ASSERT_TRUE(model.expressionSeries.contains(QStringLiteral("y(train)")));
  for (const char* name : {"y(train)", "y(validation)"}) {
    if (!model.expressionSeries.contains(QLatin1String(name))) continue;
    const SeriesStyle& style = model.expressionSeries[QLatin1String(name)].style;
    EXPECT_LE(style.pointSize, 2) << name;
    EXPECT_LT(style.pointColor.alphaF(), 0.3) << name;
  }

  QCoreApplication::processEvents();
  const QImage image = plot.grab().toImage();
  image.save(QDir(plx_test::testOutputDirectory()).filePath("results_fit_plot_100k.png"));
  // The legend box: the top right of the plot area, a row a series; its ground is the
  // legend's near-white, not the points' blue.
  const QRect legend(static_cast<int>(plot.plotArea.right()) - 40, static_cast<int>(plot.plotArea.top()) + 3, 30,
                     3 * plot.fontMetrics().height());
  int white = 0, all = 0;
  for (int y = legend.top(); y <= legend.bottom(); ++y)
    for (int x = legend.left(); x <= legend.right(); ++x, ++all) {
      const QColor c = image.pixelColor(x, y);
      white += c.red() > 225 && c.green() > 225 && c.blue() > 225;
    }
  EXPECT_GT(white, all * 6 / 10) << white << " of " << all;

  // A sheet of ordinary size keeps the chosen point size and colour.
  EXPECT_EQ(crowdedPointStyle(SeriesStyle{}, crowdedRows).pointSize, SeriesStyle{}.pointSize);
  SeriesStyle bold;
  bold.pointSize = 5;
  bold.pointColor = QColor(0, 170, 204);
  const SeriesStyle crowded = crowdedPointStyle(bold, 8 * crowdedRows);
  EXPECT_EQ(crowded.pointSize, 1.5);
  EXPECT_NEAR(crowded.pointColor.alphaF(), std::sqrt(1.0 / 8), 0.01);
  EXPECT_EQ(crowded.pointColor.rgb(), bold.pointColor.rgb());
}

TEST_F(ResultsTabSearch, TheFitPlotRunsAlongTheRelationsInputUntilTheUserChoosesAnother) {
  sheetWindow();
  setFront({{"x*x - x", 0.1, 7}});
  EXPECT_EQ(ui().xAxisCombo_2->currentText(), QStringLiteral("x"));
  const QMap<QString, ExpressionSeries>& curves = ui().solutionPlot->model->expressionSeries;
  ASSERT_FALSE(curves.isEmpty());
  for (const ExpressionSeries& curve : curves)
    EXPECT_EQ(curve.xExpression.print_plain(search()->reportSettings->context, "%.15g"), "x");

  // A choice of the user's own stays through the refreshes that follow.
  const int row = ui().xAxisCombo_2->findText(QStringLiteral("<row>"));
  ASSERT_GE(row, 0);
  ui().xAxisCombo_2->setCurrentIndex(row);
  setFront({{"x*x - x", 0.1, 7}, {"x", 2.0, 3}});
  EXPECT_EQ(ui().xAxisCombo_2->currentText(), QStringLiteral("<row>"));
}

// A search with no formulas yet: the fit plot shows the data it is to fit, every row a point
// against the relation's input, in the data's colour.
TEST_F(ResultsTabSearch, AFitPlotWithNoFormulasDrawsTheData) {
  sheetWindow();
  window->resize(1000, 721);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  setFront({});
  ASSERT_EQ(solutions().rowCount(), 0);
  ASSERT_TRUE(waitFor([&] { return !window->solutionPlotPreparation->pending(); }));
  PlotView& plot = *ui().solutionPlot;
  ASSERT_EQ(seriesNames(plot), QStringList{"y"});
  const ExpressionSeries& data = plot.model->expressionSeries[QStringLiteral("y")];
  ASSERT_EQ(data.size(), 40);
  for (int r = 0; r < 40; r += 13) {
    const double x = -2.0 + 4.0 * r / 40;
    EXPECT_NEAR(data.point(r).x(), x, 1e-6) << r;
    EXPECT_NEAR(data.point(r).y(), x * x - x + 0.01 * (r % 5), 1e-6) << r;
  }
  EXPECT_EQ(plot.xLabel, QString());
  EXPECT_EQ(plot.yLabel, QStringLiteral("y"));
  EXPECT_EQ(ui().xAxisCombo_2->currentText(), QStringLiteral("x"));

  QCoreApplication::processEvents();
  const QImage image = plot.grab().toImage();
  const QColor dot = data.style.pointColor;
  int dots = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dots += image.pixelColor(x, y) == dot;
  EXPECT_GT(dots, 40 * 4) << "the data's points are drawn";
  plx_test::writeTabImage(*ui().viewResultsTab, "results_tab_no_formulas.png");
}

// Filled while the tab is hidden, before the table has its width.
TEST_F(ResultsTabSearch, TheDetailsTableFitsItsValuesOnceItIsShown) {
  sheetWindow();
  setFront({{"x*x - 1.0123456789*x + 0.0198765432", 0.51202969, 9}, {"x", 2.0123456789, 3}});
  window->resize(1000, 721);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QCoreApplication::processEvents();
  EnhancedTableView& table = *ui().solutionStatsTable;
  const QFontMetrics metrics(table.font());
  ASSERT_GE(stats().columnCount(), 2);
  for (int c = 1; c < stats().columnCount(); ++c)
    for (int r = 0; r < stats().rowCount(); ++r) {
      const QStandardItem* item = stats().item(r, c);
      if (!item) continue;
      const QFontMetrics cell(item->font());
      EXPECT_GT(table.columnWidth(c), cell.horizontalAdvance(item->text())) << r << "," << c << ": " << item->text().toStdString();
    }
}

// A five-item front with two rows chosen, drawn as the default fit plot and as observed
// against predicted.
TEST_F(ResultsTabSearch, TheTabIsDrawnWithItsFrontAndPlots) {
  sheetWindow();
  window->resize(1200, 900);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  setFront({{"x", 1.9, 1},
            {"x*x", 0.9, 3},
            {"x*x - x", 0.05, 5},
            {"x*x - 1.01*x + 0.02", 0.02, 9},
            {"x*x - 1.02*x + 0.021 + 0.001*x*x*x", 0.019, 14}});
  ASSERT_EQ(solutions().rowCount(), 5);
  selectRow(1);
  selectRow(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(stats().columnCount(), 3);

  const plx_test::TabImage fit = plx_test::writeTabImage(*ui().viewResultsTab, "results_tab.png");
  EXPECT_GE(fit.image.width(), 400);
  EXPECT_GE(fit.image.height(), 300);
  EXPECT_GE(fit.colours, 16);
  EXPECT_GT(fit.darkPixels, 0);

  ui().resultsPlotTypeCombo->setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().solutionPlot->xLabel, QStringLiteral("Predicted"));
  EXPECT_TRUE(seriesNames(*ui().solutionPlot).contains(QStringLiteral("1:1")));
  const plx_test::TabImage observed = plx_test::writeTabImage(*ui().viewResultsTab, "results_tab_observed.png");
  EXPECT_EQ(observed.image.size(), fit.image.size());
  EXPECT_GE(observed.colours, 16);
  EXPECT_NE(observed.image, fit.image);
}

// Kepler's third law on the nine classical planets, split for validation: the exact law
// T = a*sqrt(a) is the table's first row and the default selection, above the constant, the
// proportional and the overfitted models, whatever their sizes.
TEST_F(ResultsTabSearch, TheExactLawOfKeplersPlanetsRanksFirstAndIsShown) {
  makeWindow();
  std::string table = ",\na,T\n";
  for (double a : {0.387, 0.723, 1.0, 1.524, 5.203, 9.537, 19.19, 30.07, 39.48})
    table += std::to_string(a) + "," + std::to_string(a * std::sqrt(a)) + "\n";
  window->projectModel->setProject(plx_test::projectOf({table}), QString());
  window->projectModel->updateExpressionModels();
  settings()->set_data_mode(2);
  settings()->set_data_custom_train_fraction(2.0 / 3.0);
  settings()->set_data_custom_validation_fraction(1.0 / 3.0);
  setRelation("T = f(a)");
  window->resize(1200, 900);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);

  // The front's errors as the search measures them: on its validation rows.
  evo::Search_settings& measured = *search()->searchSettings;
  const auto error = [&](const char* equation) {
    evo::Solution s;
    math::Expression e;
    EXPECT_EQ(math::parse_expression(equation, search()->results->search_context.function_context.at(0), e), -1);
    s.equations.emplace_back(e);
    return s.error(*measured.validation_view, measured, 0);
  };
  const char* models[] = {"28.3", "6.6*a", "a*sqrt(a)", "0.41 + 0.9*a + 0.11*a*a - 0.0012*a*a*a"};
  const double sizes[] = {1, 3, 8, 20};
  std::vector<FrontItem> front;
  for (std::size_t k = 0; k < std::size(models); ++k) front.push_back({models[k], error(models[k]), sizes[k]});
  setFront(front);
  ASSERT_EQ(solutions().rowCount(), 4);
  EXPECT_EQ(solutions().item(0, SizeColumn)->text(), "8");
  EXPECT_EQ(solutions().item(0, SolutionColumn)->text().toStdString(), displayText(2, "%.15g"));
  EXPECT_EQ(shownSolutions(solutions(), selection(), 4), (std::vector<int>{2}));
  const plx_test::TabImage image = plx_test::writeTabImage(*ui().viewResultsTab, "results_tab_kepler.png");
  EXPECT_GE(image.colours, 16);
}


// NaN equal to NaN.
bool samePoint(const QPointF& a, const QPointF& b) {
  const auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
  return same(a.x(), b.x()) && same(a.y(), b.y());
}

// A sheet large enough to be plotted on a worker: each plot type, once it is ready, shows the
// series the plot built at once shows, with the points that evaluating them row by row gives;
// meanwhile the window goes on serving its events, and only then do the titles change.
TEST_F(ResultsTabSearch, EveryPlotTypeOfALargeSheetShowsTheSamePointsOnceReady) {
  sheetWindow("y = f(x)", 12000);
  window->resize(1000, 721);
  window->show();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  setFront({{"x*x - x", 0.1, 7}, {"x", 2.0, 3}});
  selectRow(0);
  selectRow(1);
  ASSERT_TRUE(waitFor([&] { return !window->solutionPlotPreparation->pending(); }));
  PlotView& plot = *ui().solutionPlot;

  int ticksWhilePending = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhilePending += window->solutionPlotPreparation->pending(); });
  ticker.start(0);
  for (const int type : {1, 2, 3, 4, 0}) {
    SCOPED_TRACE(type);
    const QString oldTitle = plot.xLabel;
    ticksWhilePending = 0;
    ui().resultsPlotTypeCombo->setCurrentIndex(type);
    ASSERT_TRUE(window->solutionPlotPreparation->pending());
    EXPECT_EQ(plot.xLabel, oldTitle);
    ASSERT_TRUE(waitFor([&] { return !window->solutionPlotPreparation->pending(); }));
    EXPECT_GT(ticksWhilePending, 0);

    PlotModel atOnce;
    const ResultsInputs inputs = currentResultsInputs(*window->projectModel);
    const std::vector<int> shown = shownSolutions(solutions(), selection(), inputs.frontSize());
    ASSERT_EQ(shown.size(), 2u);
    const SolutionPlotFrame frame =
        buildSolutionPlot(atOnce, inputs, shown, solutionColourCount(solutions(), selection()), type,
                          selectedSolutionRows(solutions(), selection()), ui().xAxisCombo_2->currentText(),
                          ResultsPlotOptions::fromSettings());
    EXPECT_EQ(plot.xLabel, frame.xTitle);
    EXPECT_EQ(plot.yLabel, frame.yTitle);
    ASSERT_EQ(seriesNames(plot), QStringList(atOnce.order.begin(), atOnce.order.end()));
    ASSERT_GE(plot.model->seriesCount(), 1);
    for (int k = 0; k < plot.model->seriesCount(); ++k) {
      const AbstractSeries& drawn = *plot.model->seriesAt(k);
      const AbstractSeries& expected = *atOnce.seriesAt(k);
      SCOPED_TRACE(drawn.name.toStdString());
      EXPECT_EQ(drawn.style.pointColor, expected.style.pointColor);
      EXPECT_EQ(drawn.style.showLine, expected.style.showLine);
      ASSERT_EQ(drawn.size(), expected.size());
      if (const auto* series = dynamic_cast<const ExpressionSeries*>(&drawn)) {
        EXPECT_GE(series->size(), 2400);
        // As before: the series evaluated on demand, by whole columns and row by row.
        const ExpressionSeries onDemand(series->style, series->xExpression, series->yExpression,
                                        series->weightExpression, series->xSource, series->ySource,
                                        series->weightSource, series->rowSet);
        const QList<QPointF> columns = onDemand.allPoints();
        ASSERT_EQ(columns.size(), series->size());
        int differing = 0;
        for (int i = 0; i < series->size(); ++i) differing += !samePoint(series->point(i), columns[i]);
        EXPECT_EQ(differing, 0);
        for (int i = 0; i < series->size(); i += 101) EXPECT_TRUE(samePoint(series->point(i), onDemand.point(i))) << i;
        EXPECT_EQ(series->bounds(), onDemand.bounds());
      } else {
        for (int i = 0; i < drawn.size(); ++i) EXPECT_TRUE(samePoint(drawn.point(i), expected.point(i))) << i;
      }
    }
  }
  const plx_test::TabImage image = plx_test::writeTabImage(*ui().viewResultsTab, "results_tab_large_fit.png");
  EXPECT_GE(image.colours, 16);
}

}  // namespace
