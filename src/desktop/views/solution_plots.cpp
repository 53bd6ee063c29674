#include "desktop/views/solution_plots.hpp"

#include "desktop/plot/model_curve.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solution_stats.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op.hpp"
#include "math/row/nan_last_less.hpp"
#include "evo/metrics/classification.hpp"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

ResultsPlotOptions ResultsPlotOptions::fromSettings() {
  const QSettings store;
  ResultsPlotOptions o;
  o.defaultPointSize = store.value(QStringLiteral("defaultPointSize"), o.defaultPointSize).toInt();
  o.defaultLineSize = store.value(QStringLiteral("defaultLineSize"), o.defaultLineSize).toInt();
  o.solutionLineSize = store.value(QStringLiteral("solutionLineSize"), o.solutionLineSize).toInt();
  o.trainPointColor = store.value(QStringLiteral("trainPointColor"), o.trainPointColor).toString();
  o.validationPointColor = store.value(QStringLiteral("validationPointColor"), o.validationPointColor).toString();
  o.trainLineColor = store.value(QStringLiteral("trainLineColor"), o.trainLineColor).toString();
  o.validationLineColor = store.value(QStringLiteral("validationLineColor"), o.validationLineColor).toString();
  return o;
}

QColor shownSolutionColor(int u, int colourCount) { return seriesColor(u, colourCount, true); }

namespace {

SeriesStyle lineOnly(double width, const QColor& colour) {
  SeriesStyle s;
  s.showPoints = false;
  s.showLine = true;
  s.lineWidth = width;
  s.lineColor = colour;
  return s;
}

// The data's own points and lines, each drawn only with a colour that names one and a size
// above 0.
SeriesStyle dataStyle(const ResultsPlotOptions& o, const QString& pointColour, const QString& lineColour) {
  SeriesStyle s;
  s.pointColor = QColor(pointColour);
  s.pointSize = o.defaultPointSize;
  s.showPoints = s.pointColor.isValid() && o.defaultPointSize > 0;
  s.lineColor = QColor(lineColour);
  s.lineWidth = o.defaultLineSize;
  s.showLine = s.lineColor.isValid() && o.defaultLineSize > 0;
  return s;
}

}  // namespace

SeriesStyle crowdedPointStyle(SeriesStyle style, std::size_t rows) {
  if (rows <= crowdedRows) return style;
  // Each point smaller and fainter as the rows grow, so that where they pile up the colour
  // builds up to show the density instead of one solid block.
  style.pointSize = std::min(style.pointSize, 1.5);
  QColor colour = style.pointColor;
  const double share = std::sqrt(static_cast<double>(crowdedRows) / static_cast<double>(rows));
  colour.setAlphaF(std::clamp(colour.alphaF() * share, 0.15, 1.0));
  style.pointColor = colour;
  return style;
}

namespace {

std::size_t viewRows(const math::Data_set_view* view) {
  std::size_t n = 0;
  if (view != nullptr)
    for (const auto& rows : view->rows) n += rows.size();
  return n;
}

QString sizeName(double complexity) { return QStringLiteral("size %1").arg(complexity); }

// The one variable that x and the model read, when both read it row by row alone (every node
// has a whole-column kernel: no history, no statistics over rows); else -1.
std::int32_t onlyVariableOf(const math::Expression& x, const math::Expression& model, const math::Context& context) {
  if (!x.is_elementwise() || !model.is_elementwise() || x.uses_history() || model.uses_history()) return -1;
  std::int32_t found = -1;
  const auto count = static_cast<std::int32_t>(context.variable_names.size());
  for (std::int32_t i = 0; i < count; ++i) {
    if (!x.uses_variable(i) && !model.uses_variable(i)) continue;
    if (found >= 0 || !x.uses_variable(i)) return -1;
    found = i;
  }
  return found;
}

struct PlotContext {
  std::vector<PlotStep>& steps;
  const ResultsInputs& inputs;
  const ResultsPlotOptions& options;
  math::Expression weight;
  ExpressionSeries::Source source;  // the report settings, whose data every expression reads
  bool trainingFirst = false;
  bool rowsAlike = false;
  QString validationPart = QStringLiteral("(validation)");

  // The series is evaluated when the step runs, which may be on another thread: the step holds
  // copies of the expressions and shares the report settings, which nothing changes.
  void addExpression(const QString& name, const SeriesStyle& style, const math::Expression& x,
                     const math::Expression& y, const math::Expression& w, int rows) {
    steps.push_back([name, style, x, y, w, rows, source = source](PlotModel& plot) {
      plot.addExpressionSeries(name, ExpressionSeries(style, x, y, w, source, source, source, rows,
                                                      ExpressionSeries::KeepPoints));
    });
  }

  // A solution's or the data's training and validation series, the larger part last so that
  // it is drawn over the smaller; one series of all rows, named `name`, when the split treats
  // every row alike, since there is no training or validation part then.
  void addBothParts(const QString& name, const QString& separator, const SeriesStyle& trainStyle,
                    const SeriesStyle& validationStyle, const math::Expression& x, const math::Expression& y) {
    if (rowsAlike) {
      addExpression(name, trainStyle, x, y, weight, ExpressionSeries::AllRows);
      return;
    }
    const QString trainName = name + separator + QStringLiteral("(train)");
    const QString validationName = name + separator + validationPart;
    const auto training = [&] { addExpression(trainName, trainStyle, x, y, weight, ExpressionSeries::TrainingRows); };
    const auto validation = [&] {
      addExpression(validationName, validationStyle, x, y, weight, ExpressionSeries::ValidationRows);
    };
    if (trainingFirst) {
      training();
      validation();
    } else {
      validation();
      training();
    }
  }

  // A solution's curve over x. A model of the one variable x reads, row by row alone, is drawn
  // as a function: at the rows' values of that variable and at several points between
  // neighbouring ones, so that what it does between the rows shows. Otherwise its values at
  // every row, joined in the order of x (a row whose x has no value goes last), so that the
  // line follows x whatever the rows' order.
  void addCurve(const QString& name, const SeriesStyle& style, const math::Expression& x, const math::Expression& y) {
    steps.push_back([name, style, x, y, source = source](PlotModel& plot) {
      PointSeries curve(style);
      if (const std::int32_t v = onlyVariableOf(x, y, source->context); v >= 0) {
        for (const QPointF& p : modelCurveOverInput(*source, v, x, y)) curve.append(p);
        plot.addPointSeries(name, curve);
        return;
      }
      const ExpressionSeries values(style, x, y, math::Expression(), source, source, source,
                                    ExpressionSeries::AllRows, ExpressionSeries::KeepPoints);
      QList<QPointF> points = values.allPoints();
      std::stable_sort(points.begin(), points.end(),
                       [](const QPointF& a, const QPointF& b) { return math::nan_last_less(a.x(), b.x()); });
      for (const QPointF& p : points) curve.append(p);
      plot.addPointSeries(name, curve);
    });
  }

  // The data's points where x or y reads a value filled in for a missing one, marked over the
  // data's own points: a filled-in value is no measurement. Nothing when there is none.
  void addFilledIn(const QString& name, double pointSize, const math::Expression& x, const math::Expression& y) {
    steps.push_back([name, pointSize, x, y, source = source](PlotModel& plot) {
      const math::Data_set_view& view = *source->full_view;
      std::vector<std::int32_t> read;
      const auto count = static_cast<std::int32_t>(source->context.variable_names.size());
      for (std::int32_t i = 0; i < count; ++i)
        if (x.uses_variable(i) || y.uses_variable(i)) read.push_back(i);
      PointSeries marks(pointsOnly(pointSize, filledInColor()));
      for (std::size_t k = 0; k < view.rows.size(); ++k) {
        const auto series = static_cast<std::int32_t>(k);
        for (std::size_t j = 0; j < view.rows[k].size(); ++j) {
          const auto row = static_cast<std::int32_t>(j);
          if (std::none_of(read.begin(), read.end(), [&](std::int32_t v) { return view.value_filled_in(series, row, v); }))
            continue;
          marks.append(QPointF(x.evaluate_row_at_double(view, series, row, source->context),
                               y.evaluate_row_at_double(view, series, row, source->context)));
        }
      }
      if (marks.size() > 0) plot.addPointSeries(name + QStringLiteral(" (filled in)"), marks);
    });
  }

  void sides(int k, math::Expression& left, math::Expression& right) const {
    evo::Solution_info info;
    info.create(inputs.reportSettings, *inputs.results, k);
    info.split_display_expression(left, right);
  }

  double complexityOf(int k) const { return inputs.results->solutions[static_cast<std::size_t>(k)].metrics[1]; }
  const evo::Solution& solutionOf(int k) const {
    return inputs.results->solutions[static_cast<std::size_t>(k)].object.encoding;
  }

  void add(PlotStep step) { steps.push_back(std::move(step)); }
};

// Whether the model's values are a function of x: it reads no variable that x does not read
// and no earlier row, and x reads at most one variable. Its values in the order of x then trace
// its curve; otherwise rows of one x have values of their own, which a line would join in the
// rows' order, across the whole plot.
bool isCurveOf(const math::Expression& model, const math::Expression& x, const math::Context& context) {
  if (model.uses_history()) return false;
  int xVariables = 0;
  const auto count = static_cast<std::int32_t>(context.variable_names.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const bool inX = x.uses_variable(i);
    if (inX) ++xVariables;
    if (!inX && model.uses_variable(i)) return false;
  }
  return xVariables <= 1;
}

}  // namespace

QString firstInputVariable(const ResultsInputs& inputs) {
  if (!inputs.searchSettings) return {};
  const evo::Search_settings& search = *inputs.searchSettings;
  const math::Expression& relation = search.search_relation;
  if (relation.max_variable_index() >= search.context.num_inputs) return {};
  math::Expression lhs, rhs;
  relation.split_sides(lhs, rhs, false);
  const auto& names = search.context.variable_names;
  const std::int32_t count = std::min<std::int32_t>(search.context.num_inputs, static_cast<std::int32_t>(names.size()));
  // The data side names what is modelled; the model's inputs are the other variables.
  for (const bool skipDataSide : {true, false})
    for (std::int32_t i = 0; i < count; ++i)
      if (names[static_cast<std::size_t>(i)] != "<row>" && relation.uses_variable(i) &&
          !(skipDataSide && lhs.uses_variable(i)))
        return QString::fromStdString(names[static_cast<std::size_t>(i)]);
  return {};
}

SolutionPlotFrame buildSolutionPlot(PlotModel& plot, const ResultsInputs& inputs, const std::vector<int>& shown,
                                    int colourCount, int comboIndex, int selectedRows, const QString& xAxisText,
                                    const ResultsPlotOptions& options) {
  plot.clearSeriesList();
  const SolutionPlotPlan plan = planSolutionPlot(inputs, shown, colourCount, comboIndex, selectedRows, xAxisText, options);
  for (const PlotStep& step : plan.steps) step(plot);
  return plan.frame;
}

SolutionPlotPlan planSolutionPlot(const ResultsInputs& inputs, const std::vector<int>& shownFormulas, int colourCount,
                                  int comboIndex, int selectedRows, const QString& xAxisText,
                                  const ResultsPlotOptions& options) {
  SolutionPlotPlan plan;
  SolutionPlotFrame& frame = plan.frame;
  if (!inputs.searchSettings || !inputs.reportSettings) return plan;
  // Results found on other data have no formula to show here, but the data are still these
  // and are drawn as for a search with no formulas.
  static const std::vector<int> noFormulas;
  const std::vector<int>& shown = inputs.complete() ? shownFormulas : noFormulas;
  const evo::Search_settings& search = *inputs.searchSettings;
  const evo::Report_settings& report = *inputs.reportSettings;

  PlotContext c{plan.steps, inputs, options, math::Expression(), inputs.reportSettings};
  if (inputs.settings) c.weight = math::Expression(inputs.settings->weight_expression(), inputs.settings->context);
  c.trainingFirst = viewRows(report.validation_view.get()) < viewRows(report.training_view.get());
  c.rowsAlike = splitTreatsRowsAlike(report);
  c.validationPart = validationPartName(report);

  // A relation that reads variables the context no longer has cannot be split.
  math::Expression lhs, rhs;
  if (search.search_relation.max_variable_index() < search.context.num_inputs)
    search.search_relation.split_sides(lhs, rhs, false);

  int type = comboIndex;
  if (type != ObservedPredictedPlot && lhs.contains_function_call() && selectedRows > 1) type = ObservedPredictedPlot;
  if (type < ObservedPredictedPlot || type > ThresholdPlot) type = SolutionFitPlot;
  frame.type = type;
  frame.xAxisChoiceShown = type == SolutionFitPlot || type == ResidualErrorPlot;

  const auto colour = [&](std::size_t u) { return shownSolutionColor(static_cast<int>(u), colourCount); };
  const std::size_t rows = viewRows(report.training_view.get()) + viewRows(report.validation_view.get());
  const auto points = [rows](SeriesStyle style) { return crowdedPointStyle(std::move(style), rows); };
  // The u-th solution's training points darker and its validation points lighter.
  const auto scatter = [&](std::size_t u, const math::Expression& x, const math::Expression& y) {
    const QString name = sizeName(c.complexityOf(shown[u]));
    c.addBothParts(name, QStringLiteral(" "),
                   points(pointsOnly(options.defaultPointSize, blendColors(colour(u), Qt::black, 0.4))),
                   points(pointsOnly(options.defaultPointSize, blendColors(colour(u), Qt::white, 0.4))), x, y);
  };
  const math::Expression noWeight;
  math::Expression left, right;

  switch (type) {
    case SolutionFitPlot: {
      // No relation (a new project's, which the search settings read as 0 = (nan)): no data side
      // to name or draw, rather than the constant 0.
      if (ExpressionEditModel::isEmptyExpression(rhs)) break;
      const math::Expression x(xAxisText.toStdString(), report.context);
      math::Expression observed = lhs;
      if (search.display_simplifications()) observed.simplify(search.context, search.expanding_simplifications());
      observed.flatten();
      const QString observedName = QString::fromStdString(observed.print_plain(search.context, "%.15g"));
      frame.yTitle = observedName;
      // The data as the first shown formula reads them; with no formula, as the relation's data
      // side names them, so that a search with no formulas yet still shows what it is to fit.
      math::Expression data;
      if (!shown.empty()) {
        c.sides(shown.front(), left, right);
        data = left;
      } else {
        data = math::Expression(observedName.toStdString(), report.context);
      }
      c.addBothParts(observedName, QString(), points(dataStyle(options, options.trainPointColor, options.trainLineColor)),
                     points(dataStyle(options, options.validationPointColor, options.validationLineColor)), x, data);
      c.addFilledIn(observedName, options.defaultPointSize, x, data);
      // A model of more inputs than x gives each row its own value at the row's x: points, in the
      // solution's colour, over the data's and smaller, so that a data point shows around the
      // prediction that meets it.
      for (std::size_t u = 0; u < shown.size(); ++u) {
        c.sides(shown[u], left, right);
        const QString name = sizeName(c.complexityOf(shown[u]));
        if (isCurveOf(right, x, report.context))
          c.addCurve(name, lineOnly(options.solutionLineSize, colour(u)), x, right);
        else
          c.addExpression(name, points(pointsOnly(std::max(1.0, options.defaultPointSize * 2.0 / 3.0), colour(u))), x,
                          right, noWeight, ExpressionSeries::AllRows);
      }
      break;
    }
    case ObservedPredictedPlot: {
      frame.xTitle = QStringLiteral("Predicted");
      frame.yTitle = QStringLiteral("Observed");
      c.add([](PlotModel& plot) {
        plot.addFunctionSeries(QStringLiteral("1:1"),
                               FunctionSeries(lineOnly(1, QColor(Qt::lightGray)), [](double v) { return v; }));
      });
      for (std::size_t u = 0; u < shown.size(); ++u) {
        c.sides(shown[u], left, right);
        scatter(u, right, left);
      }
      break;
    }
    case ResidualErrorPlot: {
      frame.yTitle = QStringLiteral("Residual Error");
      const math::Expression x(xAxisText.toStdString(), report.context);
      for (std::size_t u = 0; u < shown.size(); ++u) {
        c.sides(shown[u], left, right);
        scatter(u, x, math::Expression(math::Op(math::op::SUBTRACT), {left, right}));
      }
      break;
    }
    case RocPlot: {
      frame.xTitle = QStringLiteral("False Positive Rate");
      frame.yTitle = QStringLiteral("True Positive Rate");
      for (std::size_t u = 0; u < shown.size(); ++u) {
        // The curve is computed when the step runs: the step keeps its own copy of the solution,
        // as the results change while a search runs.
        c.add([style = lineOnly(options.solutionLineSize, colour(u)), name = sizeName(c.complexityOf(shown[u])),
               solution = c.solutionOf(shown[u]), settings = inputs.searchSettings](PlotModel& plot) {
          PointSeries series(style);
          for (const evo::Roc_point& p : evo::solution_roc_curve(solution, *settings->validation_view, *settings, 1000))
            series.appendStep(QPointF(1 - p.first, p.second));
          plot.addPointSeries(name, series);
        });
      }
      break;
    }
    case ThresholdPlot: {
      frame.xTitle = QStringLiteral("Output Threshold");
      frame.yTitle = QStringLiteral("Accuracy");
      for (std::size_t u = 0; u < shown.size(); ++u) {
        c.add([positiveStyle = lineOnly(options.solutionLineSize, colour(u)),
               negativeStyle = lineOnly(options.solutionLineSize, blendColors(colour(u), Qt::white, 0.5)),
               name = sizeName(c.complexityOf(shown[u])), solution = c.solutionOf(shown[u]),
               settings = inputs.searchSettings](PlotModel& plot) {
          PointSeries positive(positiveStyle);
          PointSeries negative(negativeStyle);
          for (const evo::Threshold_point& p :
               evo::solution_threshold_curve(solution, *settings->validation_view, *settings, 1000)) {
            positive.appendStep(QPointF(p.threshold, p.positive_rate));
            negative.appendStep(QPointF(p.threshold, p.negative_rate));
          }
          plot.addPointSeries(name + QStringLiteral(" (positive cases)"), positive);
          plot.addPointSeries(name + QStringLiteral(" (negative cases)"), negative);
        });
      }
      break;
    }
  }
  return plan;
}

void buildParetoPlot(PlotModel& plot, const ResultsInputs& inputs, const std::vector<int>& shown, int colourCount,
                     int pointSize) {
  plot.clearSeriesList();
  PointSeries frontier(lineOnly(pointSize, QColor(153, 218, 235)));
  PointSeries solutions(pointsOnly(pointSize, QColor(0, 162, 204)));
  const std::size_t n = inputs.frontSize();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& item = inputs.results->solutions[i];
    const QPointF p(item.metrics[1], item.metrics[0]);
    solutions.append(p);
    frontier.append(p);
    if (i + 1 < n) frontier.append(QPointF(item.metrics[1], inputs.results->solutions[i + 1].metrics[0]));
  }
  plot.addPointSeries(QStringLiteral("Frontier"), frontier);
  plot.addPointSeries(QStringLiteral("Solutions"), solutions);
  for (std::size_t u = 0; u < shown.size(); ++u) {
    const auto& item = inputs.results->solutions[static_cast<std::size_t>(shown[u])];
    PointSeries marked(pointsOnly(2.0 * pointSize, shownSolutionColor(static_cast<int>(u), colourCount)));
    marked.append(QPointF(item.metrics[1], item.metrics[0]));
    plot.addPointSeries(QStringLiteral("size %1").arg(item.metrics[1]), marked);
  }
}
