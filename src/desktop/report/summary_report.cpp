#include "desktop/report/summary_report.hpp"

#include "desktop/plot/plot_view.hpp"
#include "desktop/report/histogram.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/walkers.hpp"
#include "math/row/nan_last_less.hpp"

#include <QPixmap>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

void savePixmap(const QPixmap& pixmap, QTemporaryFile& file) {
  if (!file.open()) return;
  pixmap.save(&file, "PNG");
  file.close();
}

void renderPlot(PlotView& view, QTemporaryFile& file) {
  QPixmap pixmap(200, 150);
  view.enableAnimation(false);
  view.copyImage(pixmap);
  savePixmap(pixmap, file);
}

SeriesStyle pointsStyle(const char* colour, double size) {
  SeriesStyle style;
  style.showPoints = true;
  style.pointSize = size;
  style.pointColor = QColor(colour);
  style.showLine = false;
  style.lineWidth = 2.0;
  style.lineStyle = Qt::SolidLine;
  style.lineColor = QColor(colour);
  return style;
}

SeriesStyle lineStyle(const char* colour) {
  SeriesStyle style;
  style.showPoints = false;
  style.showLine = true;
  style.lineWidth = 2.0;
  style.lineStyle = Qt::SolidLine;
  style.lineColor = QColor(colour);
  return style;
}

QString imageCell(const QString& prefix, const QString& path) {
  return prefix + QStringLiteral("<img src=\"") + path + QStringLiteral("\"></td>");
}

struct Plots {
  const ReportSource& source;
  const std::shared_ptr<evo::Report_settings>& report;
  const std::vector<std::pair<double, double>>& frontier;  // (error, size) of every model
  math::Expression rowExpression;

  void observedPredicted(const evo::Solution_info& info, const math::Expression& observed,
                         const math::Expression& predicted, QTemporaryFile& file) const {
    PlotView view;
    // The line a perfect model's points lie on, which the eye needs to judge the scatter.
    view.model->addFunctionSeries(QStringLiteral("1:1"), FunctionSeries(lineStyle("#AAA"), [](double v) { return v; }));
    view.model->addExpressionSeries(QStringLiteral("data"),
                                    ExpressionSeries(pointsStyle("#55A", 2.0), predicted, observed, math::Expression(),
                                                     info.settings, info.settings, info.settings,
                                                     ExpressionSeries::AllRows));
    view.showLegend(false);
    renderPlot(view, file);
  }

  void outputRow(const evo::Solution_info& info, const math::Expression& observed, const math::Expression& predicted,
                 QTemporaryFile& file) const {
    PlotView view;
    view.model->addExpressionSeries(QStringLiteral("data"),
                                    ExpressionSeries(pointsStyle("#CC4", 2.0), rowExpression, observed,
                                                     math::Expression(), source.settings, info.settings, info.settings,
                                                     ExpressionSeries::AllRows));
    view.model->addExpressionSeries(QStringLiteral("model"),
                                    ExpressionSeries(lineStyle("#D62"), rowExpression, predicted, math::Expression(),
                                                     source.settings, info.settings, info.settings,
                                                     ExpressionSeries::AllRows));
    renderPlot(view, file);
  }

  void pareto(int i, QTemporaryFile& file) const {
    PlotView view;
    PointSeries& steps = view.model->addPointSeries(QStringLiteral("frontier"), PointSeries(lineStyle("#4A4")));
    for (std::size_t k = 0; k < frontier.size(); ++k) {
      if (k > 0) steps.append(QPointF(frontier[k - 1].first, frontier[k].second));
      steps.append(QPointF(frontier[k].first, frontier[k].second));
    }
    PointSeries& model = view.model->addPointSeries(QStringLiteral("model"), PointSeries(pointsStyle("#14A", 3.0)));
    model.append(QPointF(frontier[static_cast<std::size_t>(i)].first, frontier[static_cast<std::size_t>(i)].second));
    renderPlot(view, file);
  }
};

void renderChart(HistogramView& view, HistogramModel& model, QTemporaryFile& file) {
  QPixmap pixmap(500, 250);
  view.model = &model;
  model.updateBins();
  view.maxCount = model.maxCount();
  view.renderTo(&pixmap);
  savePixmap(pixmap, file);
}

}  // namespace

std::vector<int> modelsByPlausibility(const evo::Results& results, const evo::Engine_settings& settings) {
  const evo::Akaike_weights w = evo::akaike_weights_for_settings(results, settings);
  std::vector<int> order(w.weights.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  // Highest weight first, NaN last; equal weights keep the front's order.
  std::stable_sort(order.begin(), order.end(), [&w](int a, int b) {
    return math::nan_last_less(-w.weights[static_cast<std::size_t>(a)], -w.weights[static_cast<std::size_t>(b)]);
  });
  return order;
}

QString summaryReportHtml(QWidget* parent, const ReportSource& source, TemporaryFileList& images) {
  const int n = source.modelCount();
  const std::shared_ptr<evo::Report_settings> report = n > 0 ? source.reportSettings() : nullptr;
  HistogramModel modelsPerVariable;
  HistogramModel occurrencesPerVariable;

  ProgressSetup setup;
  setup.title = QStringLiteral("Report");
  setup.label = QStringLiteral("Generating report...");
  setup.cancelText = QStringLiteral("Cancel");
  setup.modality = Qt::NonModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(parent, setup);

  images.clear();
  std::vector<QTemporaryFile*> observedFiles, rowFiles, paretoFiles;

  std::vector<std::pair<double, double>> frontier;
  for (int k = 0; k < n; ++k) {
    evo::Solution_info info;
    buildRecord(info, report, *source.results, k);
    frontier.emplace_back(info.get_error(), info.get_complexity());
  }
  // The models as the results table ranks them: the most plausible first.
  const std::vector<int> order = n > 0 ? modelsByPlausibility(*source.results, *report) : std::vector<int>{};
  Plots plots{source, report, frontier,
              source.settings ? math::Expression::from_string("<row>", source.settings->context) : math::Expression()};

  for (const int i : order) {
    observedFiles.push_back(&addTemporaryImage(images));
    rowFiles.push_back(&addTemporaryImage(images));
    paretoFiles.push_back(&addTemporaryImage(images));
    progress->setValue(100 * static_cast<int>(observedFiles.size() - 1) / n);
    progress->processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    if (progress->wasCanceled()) continue;

    evo::Solution_info info;
    if (!buildRecord(info, report, *source.results, i)) continue;
    math::Expression observed, predicted;
    info.split_display_expression(observed, predicted);
    // The model's inputs only: the target on the left is no variable the model uses.
    const std::map<int, int> used = math::variables_used(predicted, info.context());
    modelsPerVariable.addVariableCounts(used, info.context().variable_names, true);
    occurrencesPerVariable.addVariableCounts(used, info.context().variable_names, false);

    plots.observedPredicted(info, observed, predicted, *observedFiles.back());
    plots.outputRow(info, observed, predicted, *rowFiles.back());
    plots.pareto(i, *paretoFiles.back());
  }

  QTemporaryFile& occurrencesChart = addTemporaryImage(images);
  QTemporaryFile& modelsChart = addTemporaryImage(images);
  {
    HistogramView view;
    view.leftMargin = 30;
    view.bottomMargin = 30;
    renderChart(view, occurrencesPerVariable, occurrencesChart);
    renderChart(view, modelsPerVariable, modelsChart);
  }

  // The target is what the models explain, not a variable they could use.
  std::vector<std::string> names;
  if (source.settings) {
    const evo::Desktop_settings& s = *source.settings;
    std::vector<bool> target(s.context.variable_names.size(), false);
    if (s.search_relation.op.id == math::op::EQUATION_EQUAL && !s.search_relation.args.empty())
      s.search_relation.args[0].mark_used_variables(target);
    for (std::size_t k = 0; k < s.context.variable_names.size(); ++k)
      if (!target[k]) names.push_back(s.context.variable_names[k]);
  }
  const QStringList unused = unusedVariables(modelsPerVariable, names);

  QString html;
  html += QStringLiteral(
      "<html><head><title>Plexadyne Models</title><style>.variable { font-weight:bold; font-style:italic; }</style>"
      "</head><body style=\"font-family: Arial; font-size:12pt;\"><h1>Plexadyne Models</h1>");
  html += QStringLiteral(
      "<h2>Variable Occurrences</h2><table><tr><th>Number of Models each variable appears in</th>"
      "<th>Number of Occurrences of each variable (across all models)</th></tr><tr>");
  html += imageCell(QStringLiteral("<td>"), modelsChart.fileName());
  html += imageCell(QStringLiteral("<td>"), occurrencesChart.fileName());
  html += QStringLiteral("</tr></table>");
  if (!unused.isEmpty() && unused.size() <= 20) {
    html += QStringLiteral("<h3>Unused Variables:</h3><ul>");
    for (const QString& name : unused) html += QStringLiteral("<li>") + name.toHtmlEscaped() + QStringLiteral("</li>");
    html += QStringLiteral("</ul>");
  }
  // One table per model, so that a printed page breaks between models and never inside one
  // (the printing moves a table that fits on a page to the next page whole). The widths are
  // fixed so that the tables line up as one list.
  const QString table = QStringLiteral("<table width=\"100%\" cellspacing=\"2\">");
  html += QStringLiteral("<h2>Model List</h2>") + table +
          QStringLiteral("<tr>\t<th width=\"34%\">Model</th>\t<th width=\"22%\">Observed vs. Predicted</th>"
                         "\t<th width=\"22%\">Output vs. Row</th>\t<th width=\"22%\">Error/Complexity Pareto</th></tr>"
                         "</table>");
  const QString shadedStyle = QStringLiteral(" style=\"background-color:#C5C8C9; padding:4px; margin:4px;\">");
  const QString shaded = QStringLiteral("<td width=\"34%\"") + shadedStyle;
  const QString shadedImage = QStringLiteral("<td width=\"22%\"") + shadedStyle;
  for (std::size_t position = 0; position < order.size(); ++position) {
    const int i = order[position];
    evo::Solution_info info;
    math::Expression display;
    QString formula, text;
    if (buildRecord(info, report, *source.results, i) && info.display_expression(display, false)) {
      formula = QString::fromStdString(display.print_html(info.context(), ""));
      text = QString::fromStdString(display.print_plain(info.context(), "%.15g")).toHtmlEscaped();
    }
    html += table + QStringLiteral("<tr>") + shaded + QStringLiteral("<table><tr>\t<th style=\"padding:4px;\">Model:</th>");
    html += QStringLiteral("\t<td style=\"padding:4px; font-family:Times New Roman;\">") + formula +
            QStringLiteral("</td></tr><tr>\t<th style=\"padding:4px;\">Text:</th>");
    html += QStringLiteral("\t<td style=\"padding:4px; font-family:Consolas,Courier New;\">") + text +
            QStringLiteral("</td></tr></table></td>");
    for (const QTemporaryFile* file : {observedFiles[position], rowFiles[position], paretoFiles[position]})
      html += imageCell(shadedImage, file->fileName());
    html += QStringLiteral("</tr></table>");
  }
  html += QStringLiteral("<div>Plexadyne") +
          QStringLiteral("</div></body></html>");
  return html;
}
