#include "desktop/report/expression_reports.hpp"

#include "desktop/plot/model_curve.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/quick_evaluate.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/data/variable_options.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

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

// A series to draw against x: its name, its style, the expression of its y values and that
// expression as typed (`y` may read its parts as computed variables; the typed form reads the
// sheet's variables, whose values may have been filled in). A model's line against the row
// number is drawn as a function between the rows where the model reads one input alone; a line
// of the data joins the rows.
struct PlannedSeries {
  QString name;
  SeriesStyle style;
  math::Expression y;
  math::Expression typed;
  bool model = false;
};

// The points of rows with a value filled in for a missing one: apart, in a colour of their own
// and never joined to the data's line.
SeriesStyle filledInStyle(SeriesStyle style) {
  style.showPoints = true;
  style.pointSize = 3.0;
  style.pointColor = filledInColor();
  style.showLine = false;
  return style;
}

// Adds each planned series with (x, y) of every row of the view, a (NaN, NaN) point after each
// data series; when `stored` is given, the rows where x or y (as typed: `typedX`, `typed`)
// reads a value filled in go to the series' " (filled in)" companion, added after all the
// planned ones.
void addSeries(PlotView& plot, const evo::Desktop_settings& settings, const StoredRows* stored,
               const math::Expression& x, const math::Expression& typedX, const std::vector<PlannedSeries>& planned) {
  const math::Data_set_view& view = *settings.full_view;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<PointSeries> kept, filled;
  for (const PlannedSeries& p : planned) {
    kept.emplace_back(p.style);
    filled.emplace_back(filledInStyle(p.style));
  }
  const std::vector<bool> byX = settings.variables_read_by(typedX);
  std::vector<std::vector<bool>> read;
  for (const PlannedSeries& p : planned) {
    std::vector<bool> flags = settings.variables_read_by(p.typed);
    for (std::size_t i = 0; i < flags.size() && i < byX.size(); ++i) flags[i] = flags[i] || byX[i];
    read.push_back(std::move(flags));
  }
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    const auto series = static_cast<std::int32_t>(k);
    for (std::size_t r = 0; r < view.rows[k].size(); ++r) {
      const auto row = static_cast<std::int32_t>(r);
      const double xValue = x.evaluate_row_at_double(view, series, row, settings.context);
      for (std::size_t i = 0; i < planned.size(); ++i) {
        const QPointF point(xValue, planned[i].y.evaluate_row_at_double(view, series, row, settings.context));
        const bool made = stored != nullptr && stored->filledIn(view, series, row, read[i]);
        (made ? filled : kept)[i].append(point);
      }
    }
    for (PointSeries& each : kept) each.append(QPointF(nan, nan));
    for (PointSeries& each : filled)
      if (each.size() > 0) each.append(QPointF(nan, nan));
  }
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const math::Expression& model = planned[i].typed;
    const std::int32_t v = planned[i].model ? onlyInputOf(model, settings.context) : -1;
    if (v < 0) continue;
    // The line through the rows whose values were read as stored, and between them; the rows'
    // points stay its dots.
    RowFilter measured;
    if (stored != nullptr)
      measured = [&](std::int32_t series, std::int32_t row) { return !stored->filledIn(view, series, row, read[i]); };
    PointSeries curve(planned[i].style);
    bool apart = false;
    for (const QPointF& p : modelCurveAlongRows(settings, v, model, measured, {}, &apart)) curve.append(p);
    for (const QPointF& p : kept[i].points) curve.appendDot(p);
    // An input in no row order leaves the rows without a line between them: the model shows
    // as dots at its rows, in the line's colour.
    if (!curve.style.showPoints && apart) showDotsInLineColour(curve.style);
    kept[i] = std::move(curve);
  }
  for (std::size_t i = 0; i < planned.size(); ++i) plot.model->addPointSeries(planned[i].name, kept[i]);
  for (std::size_t i = 0; i < planned.size(); ++i)
    if (filled[i].size() > 0) plot.model->addPointSeries(planned[i].name + QStringLiteral(" (filled in)"), filled[i]);
}

}  // namespace

std::optional<PreparedExpression> preparePlotExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                        const ReportDataset& dataset, const std::string& text) {
  if (!dataset.sheet) return std::nullopt;
  PreparedExpression prepared{reportSettingsCopy(current), math::Expression(), math::Expression(), QString()};
  evo::Desktop_settings& settings = *prepared.settings;
  math::Expression& expression = prepared.expression;
  prepareStatisticsSettings(settings, *dataset.sheet, dataset.ownSheet);
  if (!parseReportExpression(parent, text, settings.context, expression)) return std::nullopt;
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;
  leaveOutRowsWithoutValues(settings, expression, dataset.ownSheet, current);
  // The split masks stay those of the rows as stored, as the search's are: drawn again over
  // the rows kept, they would pick other rows.
  expression.flatten();
  settings.update_data_views(settings.uses_history() || expression.uses_history());
  // The variables computed next come after the sheet's: the typed form still reads these.
  prepared.typed = expression;
  settings.prepare_data_copy(false, 0, expression);
  expression.flatten();
  settings.update_data_views(settings.uses_history() || expression.uses_history());
  prepared.calculatedOn = reportRowsText(settings, false);
  return prepared;
}

PlotView* makeScatterPlot(QWidget* parent, const PreparedExpression& prepared) {
  const math::Expression& e = prepared.expression;
  const math::Context& context = prepared.settings->context;
  const math::Expression& typed = prepared.typed;
  const math::Expression y = isEquation(e) ? e.args[0] : e;
  const math::Expression x = isEquation(e) ? e.args[1] : rowVariable();
  auto* view = new PlotView(parent);
  const StoredRows stored(*prepared.settings);
  addSeries(*view, *prepared.settings, &stored, x, isEquation(typed) ? typed.args[1] : rowVariable(),
            {{printed(y, context) + QStringLiteral(" by ") + printed(x, context),
              plotStyle(true, QColor(200, 200, 200), 0.0, false), y, isEquation(typed) ? typed.args[0] : typed}});
  view->xLabel = printed(x, context);
  view->yLabel = printed(y, context);
  return view;
}

PlotView* makeExpressionPlot(QWidget* parent, const PreparedExpression& prepared) {
  const math::Expression& e = prepared.expression;
  const math::Context& context = prepared.settings->context;
  const math::Expression main = isEquation(e) ? e.args[0] : e;
  auto* view = new PlotView(parent);
  // The model is the equation's right side, or the expression alone.
  const math::Expression& typed = prepared.typed;
  std::vector<PlannedSeries> planned{{printed(main, context), plotStyle(true, QColor(200, 200, 200), 2.0, true), main,
                                      isEquation(typed) ? typed.args[0] : typed, !isEquation(e)}};
  if (isEquation(e))
    planned.push_back(
        {printed(e.args[1], context), plotStyle(false, QColor(200, 0, 0), 2.0, true), e.args[1], typed.args[1], true});
  const StoredRows stored(*prepared.settings);
  addSeries(*view, *prepared.settings, &stored, rowVariable(), rowVariable(), planned);
  view->xLabel = printed(rowVariable(), context);
  view->yLabel = printed(main, context);
  return view;
}

PlotView* makeRowPlot(QWidget* parent, const evo::Desktop_settings& settings, const math::Expression& expression) {
  auto* view = new PlotView(parent);
  // The rows typed are the data: nothing is filled in for them.
  addSeries(*view, settings, nullptr, rowVariable(), rowVariable(),
            {{printed(expression, settings.context), plotStyle(true, QColor(200, 200, 200), 2.0, true), expression,
              expression, true}});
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

std::optional<ReportPage> modelStatisticsHtml(QWidget* parent, const evo::Desktop_settings& current,
                                              const ReportDataset& dataset, const std::string& text,
                                              const QString& datasetName) {
  if (!dataset.sheet) return std::nullopt;
  const std::shared_ptr<evo::Desktop_settings> settings = reportSettingsCopy(current);
  prepareStatisticsSettings(*settings, *dataset.sheet, dataset.ownSheet);
  math::Expression expression;
  if (!parseReportExpression(parent, text, settings->context, expression)) return std::nullopt;
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;
  // The model as the box reads it, the results tab's text of a model: the steps below flatten it
  // and may read parts of it as computed variables.
  const std::string model = expression.print_plain(settings->context, "%.15g");
  leaveOutRowsWithoutValues(*settings, expression, dataset.ownSheet, current);

  // The split masks stay those of the rows as stored, as the search's are.
  expression.flatten();
  settings->prepare_data_copy(false, 0, expression);
  expression.flatten();
  settings->update_data_views(settings->uses_history() || expression.uses_history());

  // On the project's own sheet the figures are those of the results tab, on the same rows.
  const math::Data_set_view& rows = figuresView(*settings, dataset.ownSheet);
  const math::Expression left = isEquation(expression) ? expression.args[0] : constantZero();
  const math::Expression right = isEquation(expression) ? expression.args[1] : expression;
  const FigureLabels labels(*settings);
  ReportPage page;
  page.calculatedOn = reportRowsText(*settings, dataset.ownSheet) + labels.rowsText();
  QString& html = page.html;
  html = QStringLiteral("<h1>Model Statistics</h1><p><h3>Model:</h3>") +
         QString::fromStdString(model).toHtmlEscaped() +
         QStringLiteral("</p><p><h3>Data set:</h3>") + datasetName.toHtmlEscaped() +
         QStringLiteral("</p><p><h3>Rows:</h3>") + page.calculatedOn.toHtmlEscaped() +
         QStringLiteral("</p><h3>Error Metrics:</h3><table><tbody>");
  std::vector<ModelFigure> figures{searchedFigure(labels, left, right, rows, *settings)};
  for (ModelFigure& figure : modelFigures(statisticsRows(), labels, left, right, rows, *settings))
    figures.push_back(std::move(figure));
  for (const ModelFigure& figure : figures)
    html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                .arg(figure.html(), QString::number(figure.value, 'g', 6));
  html += QStringLiteral("</tbody></table></p><p></p><hr><p>Plexadyne</p>");
  return page;
}

namespace {

QString number(double value) { return QString::number(value, 'g', 6); }

// A data value as the sheet shows it: none for a missing one, and one the preparation filled in
// for a missing one marked as such.
QString dataText(double stored, double shown) {
  if (!std::isfinite(stored) && std::isfinite(shown)) return number(shown) + QStringLiteral(" (filled in)");
  if (std::isnan(shown)) return QString();
  return number(shown);
}

// Why the preparation left a stored row out: the variables whose missing values leave their
// rows out that have none there, else the other steps (outliers, the row filter).
QString leftOutText(const evo::Desktop_settings& settings, const StoredRows& stored, const StoredRows::Row& row) {
  QStringList missing;
  const auto n = static_cast<std::int32_t>(settings.context.variable_names.size());
  for (std::int32_t v = 1; v < n && static_cast<std::size_t>(v) < settings.variable_options.size(); ++v) {
    const evo::Variable_options& o = settings.variable_options[static_cast<std::size_t>(v)];
    if (o.leaves_out_missing_rows() && !std::isfinite(stored.stored(row, v)))
      missing << QString::fromStdString(settings.context.variable_names[static_cast<std::size_t>(v)]);
  }
  if (missing.isEmpty()) return QStringLiteral("left out by the preparation");
  return QStringLiteral("left out: no value of %1").arg(missing.join(QStringLiteral(", ")));
}

// The model's values are wanted most where the data side has none: a row is evaluated when the
// variables the model reads have their values, whatever the target or the variables it does not
// read lack. Only the error figures, which need the target, leave such rows out.
void leaveOutRowsWithoutInputs(evo::Desktop_settings& settings, const math::Expression& model) {
  const std::vector<bool> read = settings.variables_read_by(model);
  for (std::size_t i = 0; i < settings.variable_options.size(); ++i) {
    evo::Variable_options& options = settings.variable_options[i];
    if ((i >= read.size() || !read[i]) && options.leaves_out_missing_rows()) options.missing_method = 8;
  }
  settings.leave_out_rows_without_values(read);
  settings.update_effective_datasets(true);
}

}  // namespace

std::optional<EvaluatedSheet> evaluateExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                 const ReportDataset& dataset, const std::string& text) {
  if (!dataset.sheet) return std::nullopt;
  const std::shared_ptr<evo::Desktop_settings> settings = reportSettingsCopy(current);
  prepareReportSettings(*settings, *dataset.sheet, dataset.ownSheet);
  math::Expression whole;
  if (!parseReportExpression(parent, text, settings->context, whole)) return std::nullopt;
  math::Expression expression = isEquation(whole) ? math::Expression(whole.args[1]) : whole;
  if (!checkCompleteExpression(parent, expression, incompleteExpressionMessage())) return std::nullopt;
  leaveOutRowsWithoutInputs(*settings, expression);

  expression.flatten();
  EvaluatedSheet out;
  out.names.append(QString::fromStdString(expression.to_string(settings->context, "%.15g")));
  settings->update_data_views_for_report(expression);
  expression.flatten();
  out.calculatedOn = reportRowsText(*settings, false);
  const math::Data_set_view& view = *settings->full_view;
  const auto n = static_cast<std::int32_t>(settings->context.variable_names.size());
  for (std::int32_t j = 1; j < n; ++j)
    out.names.append(QString::fromStdString(settings->context.variable_names[static_cast<std::size_t>(j)]));

  // A row per stored row, at its place in the sheet (the row number, 1 for the first data row),
  // whether the view kept it or not.
  const StoredRows stored(*settings);
  const auto place = [&](const StoredRows::Row& row) -> QStringList& {
    const double number = stored.stored(row, 0);
    const std::size_t at = number >= 1 && number < 1e9 ? static_cast<std::size_t>(number) - 1 : out.rows.size();
    if (out.rows.size() <= at) out.rows.resize(at + 1);
    return out.rows[at];
  };
  std::set<std::pair<std::int32_t, std::int32_t>> kept;
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    const auto series = static_cast<std::int32_t>(k);
    for (std::size_t r = 0; r < view.rows[k].size(); ++r) {
      const auto row = static_cast<std::int32_t>(r);
      const std::optional<StoredRows::Row> origin = stored.find(view, series, row);
      if (!origin) continue;
      kept.emplace(origin->series, origin->row);
      QStringList& cells = place(*origin);
      const double value = expression.evaluate_row_at_double(view, series, row, settings->context);
      // A row the formula's history reaches past the first of has no value, as one whose
      // variables lack theirs has none, and says why.
      cells.append(std::isnan(value) && lacksHistory(expression, row) ? QStringLiteral("left out: not enough history")
                                                                      : number(value));
      for (std::int32_t j = 1; j < n; ++j) {
        double value = 0;
        view.get_value(series, row, j, &value);
        cells.append(dataText(stored.stored(*origin, j), value));
      }
    }
  }
  const math::Data_set& data = stored.data();
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    const std::int32_t rows = data.series[s].x.empty() ? 0 : data.series[s].x[0].size();
    for (std::int32_t r = 0; r < rows; ++r) {
      const StoredRows::Row row{static_cast<std::int32_t>(s), r};
      if (kept.count({row.series, row.row}) != 0) continue;
      QStringList& cells = place(row);
      cells.append(leftOutText(*settings, stored, row));
      for (std::int32_t j = 1; j < n; ++j) {
        const double value = stored.stored(row, j);
        cells.append(std::isfinite(value) ? number(value) : QString());
      }
    }
  }
  return out;
}
