// The spreadsheet view with a large sheet: the data import hands pasteString the whole text of
// a file, and the user then scrolls through it.
// Figures: pasteString of 100 000 lines x 10 tab-separated reals into an empty sheet (a large
// paste of exactly 1 000 000 separators, so no question; goal: 10 s at most on one core), with
// events served throughout (counter max_tick_gap_ms: the largest gap between ticks of a 10 ms
// timer during the paste; goal: 150 ms at most); and scrolling that sheet a page at a time
// with a forced repaint (goal: 30 ms per page at most on average).

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop_bench_support.hpp"
#include "loop_gap_meter.hpp"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QScrollBar>
#include <QString>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int rows = 100000;
constexpr int columns = 10;

QString importText() {
  QString text;
  text.reserve(rows * columns * 12);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c != 0) text += QLatin1Char('\t');
      text += QString::number((r + c) * 0.123456789 + r * 1e-7, 'g', 9);
    }
    text += QLatin1Char('\n');
  }
  return text;
}

void paste_import(benchmark::State& state) {
  desktop_bench::ensureApplication();
  const QString text = importText();
  double maxGap = 0;
  for (auto _ : state) {
    SpreadsheetModel model;
    SpreadsheetView view;
    view.resize(800, 600);
    view.setModel(&model);
    view.show();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      maxGap = std::max(maxGap, static_cast<double>(now - last));
      last = now;
    });
    ticks.start();
    view.pasteString(0, 0, text);
    ticks.stop();
    benchmark::DoNotOptimize(model.dataRowCount());
  }
  state.counters["max_tick_gap_ms"] = maxGap;
  state.SetItemsProcessed(state.iterations() * rows * columns);
}
BENCHMARK(paste_import)->Unit(benchmark::kSecond)->Iterations(1);

// A paste of 100,001 lines (a name line over 100,000 rows of six numbers) into the sheet,
// timed by the longest gap between two turns of the main loop (counter longest_gap_ms; goal:
// 150 ms at most), for the view with its model alone (the whole window:
// BM_LoopGap_PasteIntoWindow in responsiveness_bench.cpp).
void paste_100001_rows_loop_gap(benchmark::State& state) {
  desktop_bench::ensureApplication();
  const QString text = desktop_bench::pastedNumbers(100000, 6, true);
  double longest = 0;
  for (auto _ : state) {
    SpreadsheetModel model;
    SpreadsheetView view;
    view.resize(800, 600);
    view.setModel(&model);
    view.show();
    desktop_bench::LoopGapMeter gaps;
    view.pasteString(0, 0, text);
    longest = std::max(longest, gaps.longestMs());
    if (model.dataRowCount() != 100001) state.SkipWithError("the paste did not land");
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(paste_100001_rows_loop_gap)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void scroll_pages(benchmark::State& state) {
  desktop_bench::ensureApplication();
  SpreadsheetModel model;
  SpreadsheetView view;
  view.resize(800, 600);
  view.setModel(&model);
  view.show();
  view.pasteString(0, 0, importText());
  QScrollBar* bar = view.verticalScrollBar();
  for (auto _ : state) {
    // The bar counts rows (the view scrolls per item); back to the top before the data ends.
    if (bar->value() >= rows - 100) bar->setValue(0);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    view.viewport()->repaint();
  }
}
BENCHMARK(scroll_pages)->Unit(benchmark::kMillisecond);

}  // namespace
