#pragma once
// The results tab's two plots, built as series of a PlotModel: the solution plot (the data and
// the solutions shown in detail, in one of five ways) and the Pareto plot (the whole front as
// a staircase of error against complexity, the shown solutions marked). Each build clears the
// model and adds every series afresh. Planning reads the search and runs on the interface
// thread; the steps it plans evaluate the data and may run on a worker.

#include <QColor>
#include <QString>

#include "desktop/plot/plot_preparation.hpp"
#include "desktop/plot/plot_series.hpp"

#include <cstddef>
#include <vector>

class PlotModel;
struct ResultsInputs;

// The plot options, with the defaults used when a key is absent.
struct ResultsPlotOptions {
  int defaultPointSize = 3;
  int defaultLineSize = 1;
  int solutionLineSize = 2;
  QString trainPointColor = QStringLiteral("#ADE");
  QString validationPointColor = QStringLiteral("#0AC");
  QString trainLineColor;
  QString validationLineColor;

  // From the settings store.
  static ResultsPlotOptions fromSettings();
};

// Above this many rows the results plots draw the data's points smaller and see-through.
inline constexpr std::size_t crowdedRows = 2000;

// A point style for a plot of `rows` points: as it is up to crowdedRows, else dots of a radius
// of at most 1.5 pixels, fainter the more rows there are (down to 15 % of their own opacity).
SeriesStyle crowdedPointStyle(SeriesStyle style, std::size_t rows);

enum ResultsPlotType {
  SolutionFitPlot = 0,
  ObservedPredictedPlot = 1,
  ResidualErrorPlot = 2,
  RocPlot = 3,
  ThresholdPlot = 4,
};

// What the solution plot's widgets show besides the series.
struct SolutionPlotFrame {
  int type = SolutionFitPlot;
  QString xTitle;
  QString yTitle;
  bool xAxisChoiceShown = true;
};

struct SolutionPlotPlan {
  SolutionPlotFrame frame;
  std::vector<PlotStep> steps;  // in the order of the series
};

// What buildSolutionPlot draws, as steps not yet run: reading the search happens here, the
// evaluation of the data and solutions when the steps run.
SolutionPlotPlan planSolutionPlot(const ResultsInputs& inputs, const std::vector<int>& shown, int colourCount,
                                  int comboIndex, int selectedRows, const QString& xAxisText,
                                  const ResultsPlotOptions& options);

// The solutions `shown` (front indexes) get the colours seriesColor(u, colourCount, reversed).
// `comboIndex` is the plot type chosen, `selectedRows` the rows selected in the table and
// `xAxisText` the x variable's text. A target whose data side calls a nested function is
// drawn observed against predicted when several rows are selected.
SolutionPlotFrame buildSolutionPlot(PlotModel& plot, const ResultsInputs& inputs, const std::vector<int>& shown,
                                    int colourCount, int comboIndex, int selectedRows, const QString& xAxisText,
                                    const ResultsPlotOptions& options);

// The fit plot's natural x axis: the first variable but the row number that the search's relation
// reads outside its data side, else the first it reads; empty when it reads none.
QString firstInputVariable(const ResultsInputs& inputs);

// "Frontier" and "Solutions" over the front in its order, then one marked point per shown
// solution.
void buildParetoPlot(PlotModel& plot, const ResultsInputs& inputs, const std::vector<int>& shown, int colourCount,
                     int pointSize);

// The colour of the u-th shown solution of colourCount.
QColor shownSolutionColor(int u, int colourCount);
