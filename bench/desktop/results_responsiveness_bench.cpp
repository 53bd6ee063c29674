// How long the main loop goes without turning (the longest gap between two ticks of a
// zero-interval timer; the target is 150 ms at most) while the results tab's solution plot
// switches through all five plot types over a 100,000-row result, each type prepared on a
// worker and painted once it is ready, and while the summary report of such a result is built.

#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_preparation.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/summary_report.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop_bench_support.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "loop_gap_meter.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/bytecode.hpp"
#include "math/parse/parse.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using desktop_bench::ensureApplication;
using desktop_bench::LoopGapMeter;

constexpr int dataRows = 100000;

// y = f(x) over 100,000 rows with a front of `models` solutions of growing size.
ResultsInputs largeResult(int models) {
  auto data = std::make_shared<math::Data_set>();
  math::Data_series s(dataRows, 3);
  for (int r = 0; r < dataRows; ++r) {
    const double x = r / 1000.0;
    s.x[0][r] = r + 1;
    s.x[1][r] = x;
    s.x[2][r] = std::sin(x) * 3 + 0.5 * x + 0.1 * std::sin(r * 0.7);
  }
  data->series.push_back(std::move(s));
  data->update_stats();
  ResultsInputs in;
  in.settings = std::make_shared<evo::Desktop_settings>();
  in.settings->set_variables({"x", "y"});
  *in.settings->data_original = *data;
  in.settings->set_search_relation(math::Expression::from_string("y = f(x)", in.settings->context), true);
  in.settings->update_effective_datasets(true);
  in.searchSettings = evo::make_search_settings(*in.settings, in.settings->data_holder, true);
  in.reportSettings = evo::make_report_settings(*in.settings, in.settings->data_holder);
  in.results = std::make_shared<evo::Results>();
  in.results->set_search_context(*in.searchSettings, true);
  const math::Context& nested = in.results->search_context.function_context.at(0);
  for (int i = 0; i < models; ++i) {
    std::string text = "0.5*x";
    for (int t = 0; t <= i; ++t) text += " + " + std::to_string(3.0 / (t + 1)) + "*sin(" + std::to_string(t + 1) + "*x)";
    math::Expression e;
    if (math::parse_expression(text, nested, e) != -1) throw std::runtime_error("bench formula does not parse");
    evo::Individual<evo::Solution> member;
    member.encoding.equations.push_back(math::Bytecode(e));
    in.results->solutions.front.emplace_back(member, std::array<double, 2>{1.0 / (1 + i), 5.0 + 4 * i});
  }
  return in;
}

// Serves events until `done` holds.
template <class Done>
void serveUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_LoopGap_SwitchPlotTypes(benchmark::State& state) {
  ensureApplication();
  const ResultsInputs inputs = largeResult(3);
  PlotView view;
  view.resize(800, 500);
  view.show();
  PlotPreparation preparation(view);
  const std::vector<int> shown = {2, 0};
  double longest = 0;
  for (auto _ : state) {
    LoopGapMeter gaps;
    for (int type = 0; type < 5; ++type) {
      SolutionPlotPlan plan = planSolutionPlot(inputs, shown, 5, type, 2, "x", ResultsPlotOptions());
      const SolutionPlotFrame frame = plan.frame;
      bool ready = false;
      QObject::connect(&preparation, &PlotPreparation::prepared, &view, [&] { ready = true; },
                       Qt::SingleShotConnection);
      preparation.prepare(
          std::move(plan.steps),
          [&] {
            view.xLabel = frame.xTitle;
            view.yLabel = frame.yTitle;
          },
          true);
      serveUntil([&] { return ready; });
      // Until the view has painted the new series.
      view.repaint();
      QCoreApplication::processEvents();
    }
    longest = std::max(longest, gaps.longestMs());
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LoopGap_SwitchPlotTypes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LoopGap_SummaryReport(benchmark::State& state) {
  ensureApplication();
  const ResultsInputs inputs = largeResult(5);
  const ReportSource source{inputs.settings, inputs.results};
  double longest = 0;
  for (auto _ : state) {
    TemporaryFileList images;
    LoopGapMeter gaps;
    const QString html = summaryReportHtml(nullptr, source, images);
    benchmark::DoNotOptimize(html);
    longest = std::max(longest, gaps.longestMs());
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LoopGap_SummaryReport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
