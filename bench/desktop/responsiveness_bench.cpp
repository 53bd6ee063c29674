// How long the interface's main loop goes without turning while smoothing a variable of
// 100,000 rows: a zero-interval timer ticks whenever the loop turns, and the longest gap
// between two ticks is what a user meets as a frozen window (the target is 150 ms at most).
// The automatic choice of the smoothness runs off the interface thread (the gap while it runs);
// applying the chosen smoothing to the data runs on it (its whole time is a gap).

#include "desktop/data/prepare_tab.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop_bench_support.hpp"
#include "evo/settings/settings.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using desktop_bench::ensureApplication;

constexpr int rows = 100000;

// The longest time between two turns of the main loop while it lives.
class LoopGapMeter {
 public:
  LoopGapMeter() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
      clock_.restart();
    });
    clock_.start();
    timer_.start();
  }
  double longestMs() {
    longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double longest_ = 0;
};

std::shared_ptr<evo::Desktop_settings> largeSettings() {
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->set_default_relation(rows, 3, false);
  settings->update_effective_datasets(true);
  return settings;
}

void BM_LoopGap_SmoothnessChoice(benchmark::State& state) {
  ensureApplication();
  const auto settings = largeSettings();
  const std::string name = settings->context.variable_names.at(1);
  const SmoothChoiceInputs inputs = smoothChoiceInputs(*settings);
  double longest = 0;
  for (auto _ : state) {
    LoopGapMeter gaps;
    const auto amount = runInBackground<double>(
        nullptr, QStringLiteral("Choosing the smoothness..."),
        [&] { return chooseSmoothAmount(inputs, name, "<row>", "<none>", 0.5); }, 1 << 30);
    benchmark::DoNotOptimize(amount);
    longest = std::max(longest, gaps.longestMs());
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LoopGap_SmoothnessChoice)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_MainThread_ApplySmoothing(benchmark::State& state) {
  ensureApplication();
  const auto settings = largeSettings();
  evo::Variable_options& options = settings->variable_options.at(1);
  for (auto _ : state) {
    options.smooth = true;
    options.smooth_amount = 0.5;
    settings->update_effective_datasets(true);
    state.PauseTiming();
    options.smooth = false;
    settings->update_effective_datasets(true);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainThread_ApplySmoothing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
