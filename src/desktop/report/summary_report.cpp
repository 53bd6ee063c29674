#include "desktop/report/summary_report.hpp"

#include "desktop/plot/plot_view.hpp"
#include "desktop/report/histogram.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/walkers.hpp"

#include <QPixmap>
#include <QStringList>
#include <QTemporaryFile>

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
    view.model->addExpressionSeries(QStringLiteral("data"),
                                    ExpressionSeries(pointsStyle("#55A", 2.0), observed, predicted, math::Expression(),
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
  Plots plots{source, report, frontier,
              source.settings ? math::Expression::from_string("<row>", source.settings->context) : math::Expression()};

  for (int i = 0; i < n; ++i) {
    observedFiles.push_back(&addTemporaryImage(images));
    rowFiles.push_back(&addTemporaryImage(images));
    paretoFiles.push_back(&addTemporaryImage(images));
    progress->setValue(100 * i / n);
    progress->processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    if (progress->wasCanceled()) continue;

    evo::Solution_info info;
    if (!buildRecord(info, report, *source.results, i)) continue;
    math::Expression observed, predicted, display;
    info.split_display_expression(observed, predicted);
    info.display_expression(display, false);
    const std::map<int, int> used = math::variables_used(display, info.context());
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

  const std::vector<std::string> names =
      source.settings ? source.settings->context.variable_names : std::vector<std::string>{};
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
  html += QStringLiteral(
      "<h2>Model List</h2><table><thead><tr>\t<th>Model</th>\t<th>Observed vs. Predicted</th>"
      "\t<th>Output vs. Row</th>\t<th>Error/Complexity Pareto</th></tr></thead><tbody>");
  const QString shaded = QStringLiteral("<td style=\"background-color:#C5C8C9; padding:4px; margin:4px;\">");
  for (int i = 0; i < n; ++i) {
    evo::Solution_info info;
    math::Expression display;
    QString formula, text;
    if (buildRecord(info, report, *source.results, i) && info.display_expression(display, false)) {
      formula = QString::fromStdString(display.print_html(info.context(), ""));
      text = QString::fromStdString(display.print_plain(info.context(), "%.15g")).toHtmlEscaped();
    }
    html += QStringLiteral("<tr>") + shaded + QStringLiteral("<table><tr>\t<th style=\"padding:4px;\">Model:</th>");
    html += QStringLiteral("\t<td style=\"padding:4px; font-family:Times New Roman;\">") + formula +
            QStringLiteral("</td></tr><tr>\t<th style=\"padding:4px;\">Text:</th>");
    html += QStringLiteral("\t<td style=\"padding:4px; font-family:Consolas,Courier New;\">") + text +
            QStringLiteral("</td></tr></table></td>");
    const auto index = static_cast<std::size_t>(i);
    for (const QTemporaryFile* file : {observedFiles[index], rowFiles[index], paretoFiles[index]})
      html += imageCell(shaded, file->fileName());
    html += QStringLiteral("</tr>");
  }
  html += QStringLiteral("</tbody></table><div>Plexadyne") +
          QStringLiteral("</div></body></html>");
  return html;
}
