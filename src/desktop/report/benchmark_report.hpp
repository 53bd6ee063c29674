#pragma once
// The benchmark of the current project: the current search's settings searched several times
// from an empty solution list, each time for at most a number of minutes, the best fitness
// sampled while it runs; then the median and inter-quartile range of the final fitness and of
// the time each run took to reach a target fitness.
//
// The benchmark runs a search of its own, on a copy of the current search's settings, with
// results and a log of its own, held apart from the project: the project's searches, their
// results, their log and the project's modified state are never touched, so nothing a
// benchmark does can be saved over the user's work or needs undoing. Its search is released
// when the benchmark ends; what it found is only summarised.
//
// The search, the clock and the pause between samples are handed in, so that the loop and
// the statistics are tested without a search.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace evo {
class Desktop_settings;
class Results;
}  // namespace evo

struct BenchmarkSample {
  double seconds;  // whole seconds since the run started
  double fitness;  // the best fitness of the results at that moment
};
using BenchmarkRun = std::vector<BenchmarkSample>;

// The benchmark's own search, run once per repetition.
class BenchmarkSearch {
 public:
  virtual ~BenchmarkSearch() = default;
  // Starts a repetition from an empty solution list; false when it did not start (what
  // stopped it has been shown).
  virtual bool start() = 0;
  virtual void stop() = 0;
  // The results of the repetition under way, or of the last one stopped.
  virtual const evo::Results& results() const = 0;
};

// A search of its own over `settings` (a copy nobody else holds), on the servers of the list
// text, with results that belong to no project and a log that reaches no project log.
std::unique_ptr<BenchmarkSearch> makeBenchmarkSearch(std::shared_ptr<evo::Desktop_settings> settings,
                                                     const QString& servers);

// What the benchmark needs of the program.
struct BenchmarkControls {
  // Whether a search of the project runs or is paused: the benchmark would share its cores.
  std::function<bool()> anySearchRunning;
  // The benchmark's search, ready to start (relation checked, servers chosen); null when it
  // cannot run or the user abandoned it (what stopped it has been shown).
  std::function<std::unique_ptr<BenchmarkSearch>()> makeSearch;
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

// How the benchmark ended, for the summary's first line.
struct BenchmarkEnd {
  enum Kind { completed, cancelled, startFailed };
  Kind kind = completed;
  int repeats = 0;
  int started = 0;           // repetitions started, the one cut short included
  std::int64_t elapsed = 0;  // microseconds since the first start
};

// What the report tab shows. Without figures there is nothing to save.
struct BenchmarkReport {
  QString html;
  bool hasFigures = false;
};

// The summary of the runs that ran to their end (a cancelled run is cut short and left out).
// The figures are of the runs that found a solution; the others are counted, never taken as a
// fitness. With no such run the page says why there are no figures instead of showing any.
BenchmarkReport benchmarkSummary(const std::vector<BenchmarkRun>& finishedRuns, double minutes,
                                 std::optional<double> target, int cores, const BenchmarkEnd& end);
// The page when no search ran at all.
BenchmarkReport benchmarkNotRun();

// The benchmark with the three option texts: the checks (each a box titled "Benchmark", then
// nothing), one question saying what will run, the runs under a window-modal progress dialog
// of `parent`, then the summary page. Nothing when a check failed.
std::optional<BenchmarkReport> runBenchmark(QWidget* parent, const BenchmarkControls& controls,
                                            const QString& repeatsText, const QString& minutesText,
                                            const QString& targetText);
