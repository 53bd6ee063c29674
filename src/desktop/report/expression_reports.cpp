#include "desktop/report/expression_reports.hpp"

#include "desktop/plot/plot_view.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <limits>

namespace {

bool isEquation(const math::Expression& e) {
  return e.op.id == math::op::EQUATION_EQUAL && e.args.size() == 2;
}

math::Expression constantZero() {
  math::Op zero(math::op::CONSTANT);
  zero.real = 0.0;
  return math::Expression(zero);
}

math::Expression rowVariable() {
  math::Op row(math::op::INPUT_VARIABLE);
  row.x_index = 0;
  return math::Expression(row);
}

QString printed(const math::Expression& e, const math::Context& context) {
  return QString::fromStdString(e.to_string(context, "%.15g"));
}

SeriesStyle plotStyle(bool points, const QColor& lineColor, double lineWidth, bool line) {
  SeriesStyle style;
  style.showPoints = points;
  style.pointSize = points ? 3.0 : 0.0;
  style.pointColor = QColor(0, 0, 200);
  style.showLine = line;
  style.lineWidth = lineWidth;
  style.lineStyle = Qt::SolidLine;
  style.lineColor = lineColor;
  return style;
}

// Appends (x, y) of every row of the view to each series, and a (NaN, NaN) point after each
// data series.
void fillSeries(const evo::Desktop_settings& settings, const std::vector<std::pair<PointSeries*, math::Expression>>& ys,
                const math::Expression& x) {
  const math::Data_set_view& view = *settings.full_view;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    const auto series = static_cast<std::int32_t>(k);
    for (std::size_t r = 0; r < view.rows[k].size(); ++r) {
      const auto row = static_cast<std::int32_t>(r);
      const double xValue = x.evaluate_row_at_double(view, series, row, settings.context);
      for (const auto& [target, y] : ys)
        target->append(QPointF(xValue, y.evaluate_row_at_double(view, series, row, settings.context)));
    }
    for (const auto& entry : ys) entry.first->append(QPointF(nan, nan));
  }
}

}  // namespace

std::optional<PreparedExpression> preparePlotExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                        const ReportDataset& dataset, const std::string& text) {
  if (!dataset.sheet) return std::nullopt;
  PreparedExpression prepared{reportSettingsCopy(current), math::Expression()};
  evo::Desktop_settings& settings = *prepared.settings;
  math::Expression& expression = prepared.expression;
  prepareStatisticsSettings(settings, *dataset.sheet, dataset.ownSheet);
  if (!parseReportExpression(parent, text, settings.context, expression)) return std::nullopt;
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;
  expression.flatten();
  settings.update_split_masks();
  settings.update_data_views(settings.uses_history() || expression.uses_history());
  settings.prepare_data_copy(false, 0, expression);
  expression.flatten();
  settings.update_data_views(settings.uses_history() || expression.uses_history());
  return prepared;
}

PlotView* makeScatterPlot(QWidget* parent, const PreparedExpression& prepared) {
  const math::Expression& e = prepared.expression;
  const math::Context& context = prepared.settings->context;
  const math::Expression y = isEquation(e) ? e.args[0] : e;
  const math::Expression x = isEquation(e) ? e.args[1] : rowVariable();
  auto* view = new PlotView(parent);
  PointSeries& points = view->model->addPointSeries(printed(y, context) + QStringLiteral(" by ") + printed(x, context),
                                                    PointSeries(plotStyle(true, QColor(200, 200, 200), 0.0, false)));
  fillSeries(*prepared.settings, {{&points, y}}, x);
  view->xLabel = printed(x, context);
  view->yLabel = printed(y, context);
  return view;
}

PlotView* makeExpressionPlot(QWidget* parent, const PreparedExpression& prepared) {
  const math::Expression& e = prepared.expression;
  const math::Context& context = prepared.settings->context;
  const math::Expression main = isEquation(e) ? e.args[0] : e;
  auto* view = new PlotView(parent);
  const QString mainName = printed(main, context);
  view->model->addPointSeries(mainName, PointSeries(plotStyle(true, QColor(200, 200, 200), 2.0, true)));
  QString secondName;
  if (isEquation(e)) {
    secondName = printed(e.args[1], context);
    view->model->addPointSeries(secondName, PointSeries(plotStyle(false, QColor(200, 0, 0), 2.0, true)));
  }
  // Taken after both are in: an addition may move the stored series.
  std::vector<std::pair<PointSeries*, math::Expression>> ys{{&view->model->pointSeries[mainName], main}};
  if (isEquation(e)) ys.emplace_back(&view->model->pointSeries[secondName], e.args[1]);
  fillSeries(*prepared.settings, ys, rowVariable());
  view->xLabel = printed(rowVariable(), context);
  view->yLabel = printed(main, context);
  return view;
}

PlotView* makeRowPlot(QWidget* parent, const evo::Desktop_settings& settings, const math::Expression& expression) {
  auto* view = new PlotView(parent);
  PointSeries& points = view->model->addPointSeries(printed(expression, settings.context),
                                                    PointSeries(plotStyle(true, QColor(200, 200, 200), 2.0, true)));
  fillSeries(settings, {{&points, expression}}, rowVariable());
  view->xLabel = printed(rowVariable(), settings.context);
  view->yLabel = printed(expression, settings.context);
  return view;
}

const std::vector<StatisticsRow>& statisticsRows() {
  static const std::vector<StatisticsRow> rows = {
      {"Mean Absolute Error", 0},
      {"Mean Square Error", 1},
      {"R<sup>2</sup> Goodness of Fit", 2},
      {"Correlation Coefficient", 3},
      {"Rank Correlation", 19},
      {"Maximum Error", 4},
      {"Logarithmic Error", 5},
      {"Median Error", 6},
      {"Inter-quartile Absolute Error", 7},
      {"Signed Difference Error", 8},
      {"Hybrid Correlation Error", 9},
      {"Implicit Derivative Error", 10},
      {"AIC Error", 14},
      {"AUC Error", 16},
      {"Log Loss Error", 17},
      {"Hinge Loss Error", 18},
  };
  return rows;
}

std::optional<QString> modelStatisticsHtml(QWidget* parent, const evo::Desktop_settings& current,
                                           const ReportDataset& dataset, const std::string& text,
                                           const QString& datasetName) {
  if (!dataset.sheet) return std::nullopt;
  const std::shared_ptr<evo::Desktop_settings> settings = reportSettingsCopy(current);
  prepareStatisticsSettings(*settings, *dataset.sheet, dataset.ownSheet);
  math::Expression expression;
  if (!parseReportExpression(parent, text, settings->context, expression)) return std::nullopt;
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;

  expression.flatten();
  settings->update_split_masks();
  settings->prepare_data_copy(false, 0, expression);
  expression.flatten();
  settings->update_data_views(settings->uses_history() || expression.uses_history());

  const math::Expression left = isEquation(expression) ? expression.args[0] : constantZero();
  const math::Expression right = isEquation(expression) ? expression.args[1] : expression;
  QString html = QStringLiteral("<h1>Model Statistics</h1><p><h3>Model:</h3>") +
                 QString::fromStdString(expression.print_plain(settings->context, "%.15g")).toHtmlEscaped() +
                 QStringLiteral("</p><p><h3>Data set:</h3>") + datasetName.toHtmlEscaped() +
                 QStringLiteral("</p><h3>Error Metrics:</h3><table><tbody>");
  for (const StatisticsRow& row : statisticsRows()) {
    const double value = evo::equation_metric(row.metric, left, right, *settings->full_view, *settings, false);
    html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                .arg(QLatin1String(row.label), QString::number(value, 'g', 6));
  }
  html += QStringLiteral("</tbody></table></p><p></p><hr><p>Plexadyne</p>");
  return html;
}

std::optional<EvaluatedSheet> evaluateExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                 const ReportDataset& dataset, const std::string& text) {
  if (!dataset.sheet) return std::nullopt;
  const std::shared_ptr<evo::Desktop_settings> settings = reportSettingsCopy(current);
  prepareReportSettings(*settings, *dataset.sheet, dataset.ownSheet);
  math::Expression expression;
  if (!parseReportExpression(parent, text, settings->context, expression)) return std::nullopt;
  if (isEquation(expression)) expression = math::Expression(expression.args[1]);
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;

  expression.flatten();
  EvaluatedSheet out;
  out.names.append(QString::fromStdString(expression.to_string(settings->context, "%.15g")));
  settings->update_data_views_for_report(expression);
  expression.flatten();
  const math::Data_set_view& view = *settings->full_view;
  const auto n = static_cast<std::int32_t>(settings->context.variable_names.size());
  for (std::int32_t j = 1; j < n; ++j)
    out.names.append(QString::fromStdString(settings->context.variable_names[static_cast<std::size_t>(j)]));
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    const auto series = static_cast<std::int32_t>(k);
    for (std::size_t r = 0; r < view.rows[k].size(); ++r) {
      const auto row = static_cast<std::int32_t>(r);
      std::vector<double> values;
      values.push_back(expression.evaluate_row_at_double(view, series, row, settings->context));
      for (std::int32_t j = 1; j < n; ++j) {
        double value = 0;
        view.get_value(series, row, j, &value);
        values.push_back(value);
      }
      out.rows.push_back(std::move(values));
    }
    out.rows.emplace_back();
  }
  return out;
}
