#pragma once
// The benchmark of the current project: the search run several times from an empty solution
// list, each for at most a number of minutes, the best fitness sampled while it runs; then the
// median and inter-quartile range of the final fitness and of the time each run took to reach
// a target fitness. The search controls, the clock and the pause between samples are handed in,
// so that the loop and the statistics are tested without a search.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace evo {
class Results;
}

struct BenchmarkSample {
  double seconds;  // whole seconds since the run started
  double fitness;  // the best fitness of the results at that moment
};
using BenchmarkRun = std::vector<BenchmarkSample>;

// What the benchmark drives and reads.
struct BenchmarkControls {
  std::function<void()> startSearch;
  std::function<void()> stopSearch;
  std::function<bool()> anySearchRunning;
  // The project's current results, read again at every use: a start may replace them.
  std::function<std::shared_ptr<evo::Results>()> results;
  // Local time in microseconds, at whole-second resolution.
  std::function<std::int64_t()> now;
  std::function<void(int milliseconds)> sleep;
};
// The clock and the pause of the program: the local wall clock, a sleep of the calling thread.
std::int64_t benchmarkClock();
void benchmarkSleep(int milliseconds);

// Hours, minutes and seconds of two digits each, a leading "-" when negative.
QString benchmarkDuration(std::int64_t microseconds);
// The progress dialog's label.
QString benchmarkLabel(std::int64_t elapsed, std::int64_t remaining, int iteration, int repeats);

// The summary page of the runs: their count, the limit, the target (the entered one, else one
// just above the median final fitness), the fitness and time statistics.
QString benchmarkSummaryHtml(std::vector<BenchmarkRun> runs, double minutes, std::optional<double> target, int cores);

// The benchmark with the three option texts: the checks (each a box titled "Benchmark", then
// nothing), the runs under a window-modal progress dialog of `parent`, then the summary page.
std::optional<QString> runBenchmark(QWidget* parent, const BenchmarkControls& controls, const QString& repeatsText,
                                    const QString& minutesText, const QString& targetText);
