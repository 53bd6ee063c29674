#include "desktop/report/summary_report.hpp"

#include "desktop/plot/model_curve.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/histogram.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/walkers.hpp"

#include <QPixmap>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// What the worker makes of one model: its record's variable counts and the evaluated series of
// its two data plots. Rendering them stays on the interface thread, which alone may make
// widgets and pixmaps; with the points kept it only draws.
struct PreparedModel {
  bool built = false;
  std::map<int, int> used;  // the model's input variables and their occurrences
  std::vector<std::string> variableNames;
  std::string observedName;  // the observed side as text, the title of the output axis
  ExpressionSeries observedPredicted, rowData;
  PointSeries rowModel;
};

// The work shared between the interface thread and the worker. The worker reads the settings
// (which nothing changes while the report runs: user input is held back) and a copy of the
// results (which a running search changes on the interface thread).
struct SummaryWork {
  std::shared_ptr<evo::Desktop_settings> settings;
  std::shared_ptr<const evo::Results> results;
  int n = 0;
  std::atomic<bool> stop{false};

  std::mutex mutex;
  std::condition_variable changed;
  // Under the mutex until `headerReady`, then only read.
  bool headerReady = false;
  std::shared_ptr<evo::Report_settings> report;
  std::vector<std::pair<double, double>> frontier;  // (error, size) of every model
  std::vector<int> order;
  // One per position in `order`, under the mutex; ready[p] once models[p] is final.
  std::vector<PreparedModel> models;
  std::vector<bool> ready;
  bool finished = false;
  std::exception_ptr error;

  void run() {
    try {
      prepare();
    } catch (...) {
      const std::lock_guard lock(mutex);
      error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex);
      headerReady = true;
      finished = true;
      ready.assign(ready.size(), true);
    }
    changed.notify_all();
  }

  void prepare() {
    std::shared_ptr<evo::Report_settings> reportSettings =
        n > 0 && settings ? evo::make_sheet_report_settings(*settings) : nullptr;
    std::vector<std::pair<double, double>> steps;
    for (int k = 0; k < n; ++k) {
      evo::Solution_info info;
      buildRecord(info, reportSettings, *results, k);
      steps.emplace_back(info.get_error(), info.get_complexity());
    }
    // The models as the results table ranks them: the most plausible first.
    std::vector<int> ranked = n > 0 ? modelsByPlausibility(*results, *reportSettings) : std::vector<int>{};
    {
      const std::lock_guard lock(mutex);
      report = std::move(reportSettings);
      frontier = std::move(steps);
      order = std::move(ranked);
      models.resize(order.size());
      ready.assign(order.size(), false);
      headerReady = true;
    }
    changed.notify_all();

    const math::Expression rowExpression =
        settings ? math::Expression::from_string("<row>", settings->context) : math::Expression();
    for (std::size_t position = 0; position < order.size(); ++position) {
      PreparedModel prepared;
      if (!stop.load(std::memory_order_relaxed)) prepared = prepareModel(order[position], rowExpression);
      {
        const std::lock_guard lock(mutex);
        models[position] = std::move(prepared);
        ready[position] = true;
      }
      changed.notify_all();
    }
  }

  PreparedModel prepareModel(int i, const math::Expression& rowExpression) const {
    PreparedModel m;
    evo::Solution_info info;
    if (!buildRecord(info, report, *results, i)) return m;
    math::Expression observed, predicted;
    info.split_display_expression(observed, predicted);
    // The model's inputs only: the target on the left is no variable the model uses.
    m.used = math::variables_used(predicted, info.context());
    m.variableNames = info.context().variable_names;
    m.observedName = observed.print_plain(info.context(), "%.15g");
    const auto keep = ExpressionSeries::KeepPoints;
    m.observedPredicted = ExpressionSeries(pointsStyle("#55A", 2.0), predicted, observed, math::Expression(),
                                           info.settings, info.settings, info.settings, ExpressionSeries::AllRows, keep);
    // The row numbers of the report's own rows: the sheet's settings may hold rows the report
    // leaves out, and a series whose x and y views differ in rows has no points.
    m.rowData = ExpressionSeries(pointsStyle("#CC4", 2.0), rowExpression, observed, math::Expression(), info.settings,
                                 info.settings, info.settings, ExpressionSeries::AllRows, keep);
    m.rowModel = PointSeries(lineStyle("#D62"));
    if (const std::int32_t v = onlyInputOf(predicted, info.context()); v >= 0) {
      // A small image needs no more samples than a few per pixel column of a large plot.
      CurveSamplingLimits limits;
      limits.maxSamples = 20000;
      bool apart = false;
      const QList<QPointF> curve = modelCurveAlongRows(*info.settings, v, predicted, {}, limits, &apart);
      for (const QPointF& p : curve) m.rowModel.append(p);
      // Where the input runs in no row order the curve has no line between the rows, only
      // points apart: the model's values at the rows, drawn as dots.
      if (apart)
        for (const QPointF& p : curve)
          if (std::isfinite(p.x()) && std::isfinite(p.y())) m.rowModel.appendDot(p);
      if (!m.rowModel.dots.isEmpty()) showDotsInLineColour(m.rowModel.style);
    } else {
      const ExpressionSeries values(m.rowModel.style, rowExpression, predicted, math::Expression(), info.settings,
                                    info.settings, info.settings, ExpressionSeries::AllRows, keep);
      for (const QPointF& p : values.allPoints()) m.rowModel.append(p);
    }
    m.built = true;
    return m;
  }

  // Waits with the interface running until `done` holds (under the mutex).
  template <class Done>
  void waitFor(ProgressPrompt& progress, Done done) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return done(); })) return;
      }
      progress.processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
  }
};

struct Plots {
  const std::vector<std::pair<double, double>>& frontier;

  void observedPredicted(const PreparedModel& m, QTemporaryFile& file) const {
    PlotView view;
    // The line a perfect model's points lie on, which the eye needs to judge the scatter.
    view.model->addFunctionSeries(QStringLiteral("1:1"), FunctionSeries(lineStyle("#AAA"), [](double v) { return v; }));
    view.model->addExpressionSeries(QStringLiteral("data"), m.observedPredicted);
    view.xLabel = QStringLiteral("Predicted");
    view.yLabel = QStringLiteral("Observed");
    view.showLegend(false);
    renderPlot(view, file);
  }

  void outputRow(const PreparedModel& m, QTemporaryFile& file) const {
    PlotView view;
    view.model->addExpressionSeries(QStringLiteral("data"), m.rowData);
    view.model->addPointSeries(QStringLiteral("model"), m.rowModel);
    view.xLabel = QStringLiteral("Row");
    view.yLabel = QString::fromStdString(m.observedName);
    // The data run through every corner of this plot: the legend goes above them.
    view.legendPlace = PlotView::LegendPlace::Above;
    renderPlot(view, file);
  }

  // Accuracy against complexity as the results tab plots it: x the complexity, y the error.
  void pareto(int i, QTemporaryFile& file) const {
    PlotView view;
    view.xLabel = QStringLiteral("Complexity");
    view.yLabel = QStringLiteral("Error");
    view.legendPlace = PlotView::LegendPlace::Above;
    PointSeries& steps = view.model->addPointSeries(QStringLiteral("frontier"), PointSeries(lineStyle("#4A4")));
    for (std::size_t k = 0; k < frontier.size(); ++k) {
      if (k > 0) steps.append(QPointF(frontier[k].second, frontier[k - 1].first));
      steps.append(QPointF(frontier[k].second, frontier[k].first));
    }
    PointSeries& model = view.model->addPointSeries(QStringLiteral("model"), PointSeries(pointsStyle("#14A", 3.0)));
    model.append(QPointF(frontier[static_cast<std::size_t>(i)].second, frontier[static_cast<std::size_t>(i)].first));
    renderPlot(view, file);
  }
};

void renderChart(HistogramView& view, HistogramModel& model, QTemporaryFile& file) {
  QPixmap pixmap(500, 200);
  view.model = &model;
  model.updateBins();
  view.maxCount = model.maxCount();
  view.renderTo(&pixmap);
  savePixmap(pixmap, file);
}

// The variables a model could use: the context's, less the target.
std::vector<std::string> modelInputNames(const evo::Base_settings* settings) {
  std::vector<std::string> names;
  if (!settings) return names;
  const auto& all = settings->context.variable_names;
  // The target is what the models explain, not a variable they could use: every variable the
  // relation's data side reads (the side without the function call, whichever side it stands).
  std::vector<bool> target(all.size(), false);
  math::Expression data, model;
  if (settings->search_relation.max_variable_index() < settings->context.num_inputs) {
    settings->search_relation.split_sides(data, model, true);
    data.mark_used_variables(target);
  }
  for (std::size_t k = 0; k < all.size(); ++k)
    if (!target[k]) names.push_back(all[k]);
  return names;
}

}  // namespace

std::vector<int> modelsByPlausibility(const evo::Results& results, const evo::Engine_settings& settings) {
  // The results table's order, so that the report's first model is the one the table suggests
  // and the rest follow as the table lists them.
  return solutionsListOrder(results, settings);
}

QString summaryReportHtml(QWidget* parent, const ReportSource& source, TemporaryFileList& images,
                          SummaryThreads threads) {
  const auto work = std::make_shared<SummaryWork>();
  work->n = source.modelCount();
  work->settings = source.settings;
  if (work->n > 0) work->results = std::make_shared<const evo::Results>(*source.results);
  HistogramModel modelsPerVariable;
  HistogramModel occurrencesPerVariable;

  ProgressSetup setup;
  setup.title = QStringLiteral("Report");
  setup.label = QStringLiteral("Generating report...");
  setup.cancelText = QStringLiteral("Cancel");
  // Window-modal: once shown, each new value serves the dialog's own input (its Cancel), while
  // the window's input is held back; the waits below serve everything else but user input.
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(parent, setup);

  images.clear();
  std::vector<QTemporaryFile*> observedFiles, rowFiles, paretoFiles;

  // The evaluation of every model's data runs on a worker, a model or more ahead of the
  // drawing here; the worker is joined before this returns, cancelled or not.
  std::thread worker;
  if (threads == SummaryThreads::Worker) worker = std::thread([work] { work->run(); });
  else work->run();
  struct Join {
    SummaryWork& work;
    std::thread& thread;
    ~Join() {
      work.stop.store(true);
      if (thread.joinable()) thread.join();
    }
  } join{*work, worker};

  work->waitFor(*progress, [&] { return work->headerReady; });
  const std::shared_ptr<evo::Report_settings>& report = work->report;
  const Plots plots{work->frontier};
  const int n = work->n;

  for (std::size_t position = 0; position < work->order.size(); ++position) {
    const int i = work->order[position];
    observedFiles.push_back(&addTemporaryImage(images));
    rowFiles.push_back(&addTemporaryImage(images));
    paretoFiles.push_back(&addTemporaryImage(images));
    progress->setValue(100 * static_cast<int>(position) / n);
    progress->processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    if (progress->wasCanceled()) {
      work->stop.store(true);
      continue;
    }
    work->waitFor(*progress, [&] { return work->ready[position]; });
    PreparedModel prepared;
    {
      const std::lock_guard lock(work->mutex);
      prepared = std::move(work->models[position]);
    }
    if (!prepared.built) continue;
    modelsPerVariable.addVariableCounts(prepared.used, prepared.variableNames, true);
    occurrencesPerVariable.addVariableCounts(prepared.used, prepared.variableNames, false);

    // Each drawing of a large model takes a while: the interface turns between them.
    plots.observedPredicted(prepared, *observedFiles.back());
    progress->processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    plots.outputRow(prepared, *rowFiles.back());
    progress->processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    plots.pareto(i, *paretoFiles.back());
  }
  work->waitFor(*progress, [&] { return work->finished; });
  if (work->error) std::rethrow_exception(work->error);
  const std::vector<int>& order = work->order;

  QTemporaryFile& occurrencesChart = addTemporaryImage(images);
  QTemporaryFile& modelsChart = addTemporaryImage(images);
  {
    HistogramView view;
    view.leftMargin = 30;
    view.bottomMargin = 30;
    renderChart(view, occurrencesPerVariable, occurrencesChart);
    renderChart(view, modelsPerVariable, modelsChart);
  }

  // Results found on other data give no model here; with none to judge by, no variable is
  // called unused either. A search without results yet uses none of them.
  const QString noModels = source.noModelsNote();
  const bool otherData = source.results && !source.results->solutions.empty() && work->n == 0;
  const QStringList unused =
      otherData ? QStringList() : unusedVariables(modelsPerVariable, modelInputNames(source.settings.get()));

  QString html;
  html += QStringLiteral(
      "<html><head><title>Plexadyne Models</title><style>.variable { font-weight:bold; font-style:italic; }</style>"
      "</head><body style=\"font-family: Arial; font-size:12pt;\"><h1 style=\"margin-top:0px; margin-bottom:6px;\">"
      "Plexadyne Models</h1>");
  html += QStringLiteral(
      "<h2 style=\"margin-top:6px; margin-bottom:6px;\">Variable Occurrences</h2><table><tr><th>Number of Models each variable appears in</th>"
      "<th>Number of Occurrences of each variable (across all models)</th></tr><tr>");
  html += imageCell(QStringLiteral("<td>"), modelsChart.fileName());
  html += imageCell(QStringLiteral("<td>"), occurrencesChart.fileName());
  html += QStringLiteral("</tr></table>");
  html += noModels;
  if (!unused.isEmpty() && unused.size() <= 20) {
    html += QStringLiteral("<h3>Unused Variables:</h3><ul>");
    for (const QString& name : unused) html += QStringLiteral("<li>") + name.toHtmlEscaped() + QStringLiteral("</li>");
    html += QStringLiteral("</ul>");
  }
  // One table per model, so that a printed page breaks between models and never inside one
  // (the printing moves a table that fits on a page to the next page whole). The widths are
  // fixed so that the tables line up as one list. A model's text, its constants in full, is
  // set small and given the widest column, so that a long model's row stays about as tall as
  // its plots: taller rows left the pages half empty, two models or one to a page.
  // The list's heading and column titles go in the first model's table, so that they move to the
  // next page with it rather than stay alone at the foot of the first.
  const QString table = QStringLiteral("<table width=\"100%\" cellspacing=\"1\" cellpadding=\"0\">");
  const QString heading =
      QStringLiteral("<tr><td colspan=\"4\"><h2 style=\"margin-top:6px; margin-bottom:6px;\">Model List</h2></td></tr>"
                     "<tr>\t<th width=\"40%\">Model</th>\t<th width=\"20%\">Observed vs. Predicted</th>"
                     "\t<th width=\"20%\">Output vs. Row</th>\t<th width=\"20%\">Error/Complexity Pareto</th></tr>");
  if (order.empty()) html += table + heading + QStringLiteral("</table>");
  const QString shadedStyle = QStringLiteral(" style=\"background-color:#C5C8C9; padding:1px;\">");
  const QString shaded = QStringLiteral("<td width=\"40%\"") + shadedStyle;
  const QString shadedImage = QStringLiteral("<td width=\"20%\"") + shadedStyle;
  for (std::size_t position = 0; position < order.size(); ++position) {
    const int i = order[position];
    evo::Solution_info info;
    math::Expression display;
    QString formula, text;
    if (buildRecord(info, report, *work->results, i) && info.display_expression(display, false)) {
      formula = QString::fromStdString(display.print_html(info.context(), ""));
      text = QString::fromStdString(display.print_plain(info.context(), "%.15g")).toHtmlEscaped();
    }
    html += table + (position == 0 ? heading : QString()) + QStringLiteral("<tr>") + shaded +
            QStringLiteral("<table><tr>\t<th style=\"padding:2px;\">Model:</th>");
    html += QStringLiteral("\t<td style=\"padding:2px; font-family:Times New Roman;\">") + formula +
            QStringLiteral("</td></tr><tr>\t<th style=\"padding:2px;\">Text:</th>");
    html += QStringLiteral("\t<td style=\"padding:2px; font-family:Consolas,Courier New; font-size:9pt;\">") + text +
            QStringLiteral("</td></tr></table></td>");
    for (const QTemporaryFile* file : {observedFiles[position], rowFiles[position], paretoFiles[position]})
      html += imageCell(shadedImage, file->fileName());
    html += QStringLiteral("</tr></table>");
  }
  html += QStringLiteral("<div>Plexadyne") +
          QStringLiteral("</div></body></html>");
  return html;
}
