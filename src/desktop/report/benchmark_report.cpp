/*
 * Runs the same search several times within a time limit and reports, as HTML, how good the
 * solutions were and how soon a target fitness was reached. runBenchmark checks the typed values,
 * asks for consent, then starts, polls and stops one search object in turn, collecting a list of
 * timed samples for each run. benchmarkSummary takes the runs that ended by themselves and turns
 * them into medians and ranges. Clock readings, budget and durations are 64-bit microseconds,
 * while samples and the limit of one search are in seconds. A rejected input gives no report at
 * all, whereas a refusal or a cancel gives one without figures.
 */
#include "desktop/report/benchmark_report.hpp"

#include "desktop/shell/user_prompt.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/row/nan_last_less.hpp"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t microsecondsPerSecond = 1000000;
// Longer than any benchmark anyone waits for, and far inside the 64-bit microseconds.
constexpr double maxTotalSeconds = 1e7;

// The run must not be empty. Its last sample counts as its result, without a search for a smaller
// one before it.
double finalFitness(const BenchmarkRun& run) { return run.back().fitness; }

// The NaN-last order of fitness values.
bool fitnessLess(double a, double b) { return math::nan_last_less(a, b); }

void stopWith(QWidget* parent, const char* text) {
  userPrompt().critical(parent, QStringLiteral("Benchmark"), QString::fromLatin1(text));
}

// Six significant digits, with an exponent where that is shorter: 1234567 becomes 1.23457e+06.
QString number(double v) { return QString::number(v, 'g', 6); }

QString searchCount(int n) {
  return n == 1 ? QStringLiteral("1 search") : QStringLiteral("%1 searches").arg(n);
}

// The best fitness of the results' front, NaN last; none when the front is empty.
std::optional<double> bestFitness(const evo::Results& results) {
  std::optional<double> best;
  // The first item is taken whatever its value, so a front of nothing but NaN gives NaN rather
  // than none; a number met later replaces it.
  for (const auto& item : results.solutions.front)
    if (!best || fitnessLess(item.metrics[0], *best)) best = item.metrics[0];
  return best;
}

// The one question before anything runs: what the benchmark will do, and that the project
// stays as it is. Its buttons name what they do.
bool userAgrees(QWidget* parent, int repeats, double minutes, std::int64_t totalSeconds,
                std::optional<double> target) {
  PromptMessage question;
  question.icon = QMessageBox::Question;
  question.title = QStringLiteral("Run Benchmark");
  question.format = Qt::RichText;
  const QString early =
      target ? QStringLiteral(", a search ending early once its best fitness is %1 or lower").arg(number(*target))
             : QString();
  // The four values go in by one arg call, which replaces all the places in a single pass, so a
  // percent sign inside a value would not be taken for another place.
  question.text =
      QStringLiteral("<p>The benchmark runs %1 of at most %2 minutes each (%3 in all)%4. Each search starts from "
                     "an empty solution list, on a copy of the current search's settings.</p>"
                     "<p>The project stays as it is: its searches and their results are not changed, and the "
                     "benchmark's searches are not added to it. What they find is only summarised here.</p>")
          .arg(searchCount(repeats), number(minutes), benchmarkDuration(totalSeconds * microsecondsPerSecond),
               early);
  question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  question.defaultButton = QMessageBox::Ok;
  question.buttonTexts = {{QMessageBox::Ok, QStringLiteral("Run Benchmark")},
                          {QMessageBox::Cancel, QStringLiteral("Cancel")}};
  // Only the Ok button is consent; any other answer counts as a refusal.
  return userPrompt().showMessage(parent, question) == QMessageBox::Ok;
}

// The benchmark's search: a search model of its own, which no project knows of.
class SearchModelBenchmark : public BenchmarkSearch {
 public:
  // The model gets a fresh results object of its own, so that what the benchmark finds is kept
  // apart from other results.
  SearchModelBenchmark(std::shared_ptr<evo::Desktop_settings> settings, const QString& servers)
      : servers_(servers), model_(std::move(settings), std::make_shared<evo::Results>(), nullptr) {}

  // Success is read from the model's state after the call, since a search that fails to start
  // shows only by not running.
  bool start() override {
    model_.startSearch(servers_, false);
    return model_.isRunning();
  }
  void stop() override { model_.stopSearch(); }
  // Looks the results object up anew at each call; runBenchmark likewise asks again at every poll
  // instead of keeping the reference.
  const evo::Results& results() const override { return *model_.results; }

 private:
  QString servers_;
  SearchModel model_;
};

}  // namespace

// Makes no copy of the settings here: the pointer is handed on, so the caller has to pass the copy
// that the consent text promises.
std::unique_ptr<BenchmarkSearch> makeBenchmarkSearch(std::shared_ptr<evo::Desktop_settings> settings,
                                                     const QString& servers) {
  return std::make_unique<SearchModelBenchmark>(std::move(settings), servers);
}

// Counts whole seconds scaled to microseconds, so two readings differ by a multiple of 1000000.
std::int64_t benchmarkClock() { return QDateTime::currentSecsSinceEpoch() * microsecondsPerSecond; }

// Blocks the calling thread, so events have to be processed between two sleeps. The argument must
// not be negative, as the cast would make it a huge wait.
void benchmarkSleep(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

// The sign is split off first, so that the divisions work on a positive number and fractions of a
// second are dropped towards zero. 3725000000 gives 01:02:05 and -1500000 gives -00:00:01. Hours
// are not wrapped into days and may take more than two digits.
QString benchmarkDuration(std::int64_t microseconds) {
  const bool negative = microseconds < 0;
  const std::int64_t seconds = (negative ? -microseconds : microseconds) / microsecondsPerSecond;
  return QStringLiteral("%1%2:%3:%4")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The remaining time can be negative when a poll comes after the limit has passed; it is then
// shown with a minus sign.
QString benchmarkLabel(std::int64_t elapsed, std::int64_t remaining, int iteration, int repeats) {
  return QStringLiteral("<p>Running benchmark on the current project.</p><p>Time elapsed: ") +
         benchmarkDuration(elapsed) + QStringLiteral("</p><p>Time remaining: ") + benchmarkDuration(remaining) +
         QStringLiteral("</p><p>Iteration: %1 of %2</p>").arg(iteration).arg(repeats);
}

// The flag is false here as in the summary's branch without figures; it is true only for a report
// that contains them.
BenchmarkReport benchmarkNotRun() {
  return {QStringLiteral("<p><b>Benchmark cancelled</b> before it started: no search ran.</p>"), false};
}

BenchmarkReport benchmarkSummary(const std::vector<BenchmarkRun>& finishedRuns, double minutes,
                                 std::optional<double> target, int cores, const BenchmarkEnd& end) {
  // Only runs that found something have a fitness; a run without one is counted, not scored.
  std::vector<BenchmarkRun> runs;
  for (const BenchmarkRun& run : finishedRuns)
    if (!run.empty()) runs.push_back(run);
  const int withoutSolution = static_cast<int>(finishedRuns.size() - runs.size());
  const int finished = static_cast<int>(finishedRuns.size());

  QString html;
  // Both openings leave their paragraph unclosed: the texts added further down, with or without
  // figures, continue the sentence and close it. A new branch here has to do the same.
  if (end.kind == BenchmarkEnd::cancelled)
    html += QStringLiteral("<p><b>Benchmark cancelled</b> in search %1 of %2, after %3.")
                .arg(end.started)
                .arg(end.repeats)
                .arg(benchmarkDuration(end.elapsed));
  else if (end.kind == BenchmarkEnd::startFailed)
    html += QStringLiteral("<p><b>Benchmark ended</b> at search %1 of %2, which could not start.")
                .arg(end.started)
                .arg(end.repeats);
  if (runs.empty()) {
    if (end.kind != BenchmarkEnd::completed)
      html += finished == 0 ? QStringLiteral(" No search ran to its end, so there are no figures.</p>")
                            : QStringLiteral(" None of the %1 that ran to their end found a solution, so there are "
                                             "no figures.</p>")
                                  .arg(searchCount(finished));
    else
      html += QStringLiteral("<p><b>No figures:</b> none of the %1 found a solution within %2 minutes.</p>")
                  .arg(searchCount(finished), number(minutes));
    return {html, false};
  }
  if (end.kind != BenchmarkEnd::completed)
    html += QStringLiteral(" The figures are of the %1 that ran to their end.</p>").arg(searchCount(finished));

  // Runs by final fitness, NaN last (a stable sort keeps equal ones in run order).
  std::stable_sort(runs.begin(), runs.end(),
                   [](const BenchmarkRun& a, const BenchmarkRun& b) { return fitnessLess(finalFitness(a), finalFitness(b)); });
  const std::size_t n = runs.size();
  // Quartiles are picked by index, without interpolation, and an even count takes the upper middle
  // run. Eight runs use indexes 2, 4 and 6; a single run uses index 0 for all three. The indexes
  // stay below n because runs is not empty here.
  const double median = finalFitness(runs[n / 2]);
  const double low = finalFitness(runs[n / 4]);
  const double high = finalFitness(runs[3 * n / 4]);
  // Without a given target the goal lies just above the median, so that the median run and the
  // better ones reach it. A median of 2 gives 2.02. The small addend serves medians at or below
  // zero, where the factor alone would not raise the value: 0 gives 0.00001 and -1 gives -0.99999.
  const double goal = target ? *target : std::max(1.01 * median, median + 0.00001);

  std::vector<double> times;
  for (const BenchmarkRun& run : runs)
    for (const BenchmarkSample& sample : run)
      if (sample.fitness <= goal) {
        // Only the first sample within the goal counts, as the time the run needed. A run that
        // never gets there adds nothing, so the time figures may rest on fewer runs than the
        // fitness figures.
        times.push_back(sample.seconds);
        break;
      }
  std::sort(times.begin(), times.end(), fitnessLess);
  const std::size_t m = times.size();

  html += QStringLiteral("<p><b>Total cores:</b> %1</p>").arg(cores);
  html += QStringLiteral("<p><b>Samples:</b> %1</p>").arg(n);
  if (withoutSolution > 0)
    html += QStringLiteral("<p><b>Searches without a solution:</b> %1 (not in the figures)</p>").arg(withoutSolution);
  html += QStringLiteral("<p><b>Time limit:</b> ") + number(minutes) + QStringLiteral(" minutes</p>");
  html += QStringLiteral("<p><b>Target fitness:</b> ") + number(goal) + QStringLiteral("</p>");
  html += QStringLiteral("<p><b>Median fitness:</b> ") + number(median) + QStringLiteral("</p>");
  html += QStringLiteral("<p><b>IQR fitness range:</b> ") + number(low) + QStringLiteral(" to ") + number(high) +
          QStringLiteral("</p>");
  // Happens when a given target was missed by every run, or when the median is NaN, as no
  // comparison with a NaN goal holds.
  if (m == 0) {
    // No run came within the target: there is no time to reach it to report.
    html += QStringLiteral("<p><b>Median time:</b> target not reached</p>");
    html += QStringLiteral("<p><b>IQR time range:</b> target not reached</p>");
  } else {
    const auto minutesOf = [&](std::size_t i) { return times[i] / 60.0; };
    html += QStringLiteral("<p><b>Median time:</b> ") + number(minutesOf(m / 2)) + QStringLiteral(" minutes</p>");
    html += QStringLiteral("<p><b>IQR time range:</b> ") + number(minutesOf(m / 4)) + QStringLiteral(" to ") +
            number(minutesOf(3 * m / 4)) + QStringLiteral(" minutes</p>");
  }
  html += QStringLiteral("<hr><p>Plexadyne</p>");
  return {html, true};
}

std::optional<BenchmarkReport> runBenchmark(QWidget* parent, const BenchmarkControls& controls,
                                            const QString& repeatsText, const QString& minutesText,
                                            const QString& targetText) {
  // Text that is not a number reads as 0 here and for the minutes, and is turned down by the
  // checks below.
  const int repeats = repeatsText.toInt();
  const double minutes = minutesText.toDouble();
  bool targetRead = false;
  const double targetValue = targetText.toDouble(&targetRead);
  // A target is optional: text that cannot be read as a number means none, and the summary then
  // derives its goal from the median.
  const std::optional<double> target = targetRead ? std::optional<double>(targetValue) : std::nullopt;
  if (repeats <= 0) {
    stopWith(parent, "The number of repetitions must be a positive integer.");
    return std::nullopt;
  }
  // The total is checked as a double: a huge or non-finite value has no integer form.
  const double total = static_cast<double>(repeats) * 60.0 * minutes;
  // The range is tested before the cast, because converting a double that does not fit the integer
  // type is undefined. Zero stands for every rejected value, including a total under one second,
  // which truncates to 0. Ten searches of 5 minutes give 3000.
  const std::int64_t totalSeconds = std::isfinite(total) && total > 0 && total <= maxTotalSeconds
                                        ? static_cast<std::int64_t>(total)
                                        : 0;
  if (totalSeconds <= 0) {
    stopWith(parent, "The time limit must be a positive real value.");
    return std::nullopt;
  }
  if (controls.anySearchRunning()) {
    stopWith(parent, "All running searches must be stopped.");
    return std::nullopt;
  }
  if (!userAgrees(parent, repeats, minutes, totalSeconds, target)) return benchmarkNotRun();
  const std::unique_ptr<BenchmarkSearch> search = controls.makeSearch();
  if (!search) return benchmarkNotRun();

  const std::int64_t budget = totalSeconds * microsecondsPerSecond;
  // The limit of one search in whole seconds: 1.5 minutes give 90.
  const auto limitSeconds = static_cast<std::int64_t>(60.0 * minutes);
  ProgressSetup setup;
  setup.title = QStringLiteral("Run Benchmark");
  setup.cancelText = QStringLiteral("Cancel");
  // Window-modal: a click on the tab's controls would otherwise clear the panel this run
  // writes into, or start a second benchmark inside this one.
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(parent, setup);

  std::vector<BenchmarkRun> finished;
  BenchmarkEnd end;
  end.repeats = repeats;
  int cores = 0;
  std::int64_t benchmarkStart = 0;
  while (!progress->wasCanceled()) {
    if (!search->start()) {
      end.kind = BenchmarkEnd::startFailed;
      // The failed search is counted too, so that the report names it: if two have run, it says
      // search 3.
      ++end.started;
      break;
    }
    const std::int64_t runStart = controls.now();
    // Taken once, after the first successful start, so the time spent on the question and on
    // starting is not part of the elapsed time.
    if (end.started == 0) benchmarkStart = runStart;
    const int k = ++end.started;
    BenchmarkRun run;
    // Tells a run that reached its target or time limit from one broken off by a cancel, since the
    // inner loop can end in either way.
    bool ranToItsEnd = false;
    while (!progress->wasCanceled()) {
      const std::int64_t now = controls.now();
      end.elapsed = now - benchmarkStart;
      const std::int64_t inRun = now - runStart;
      const auto usedMinutes = static_cast<std::int64_t>(minutes * (k - 1));
      // Each earlier search is charged its full share even if it ended early on the target, so the
      // bar jumps ahead at the next one. With 3 searches of 2 minutes, 30 seconds into the second,
      // 360 - 120 - 30 leaves 210 seconds, and the share done is 1 - 210 / 360, about 0.42.
      const std::int64_t remaining = budget - usedMinutes * 60 * microsecondsPerSecond - inRun;
      const double done = 1.0 - static_cast<double>(remaining / microsecondsPerSecond) / static_cast<double>(totalSeconds);
      progress->setValue(static_cast<int>(progress->maximum() * done));
      progress->setLabelText(benchmarkLabel(end.elapsed, remaining, k, repeats));
      progress->show();

      const std::int64_t inRunSeconds = inRun / microsecondsPerSecond;
      if (const std::optional<double> best = bestFitness(search->results())) {
        // Every poll with a non-empty front adds a sample, even if the fitness is unchanged. It is
        // stored before the target and limit tests, so the sample that ends a run is there for the
        // summary to find.
        run.push_back({static_cast<double>(inRunSeconds), *best});
        if (target && *best <= *target) {
          ranToItsEnd = true;
          break;
        }
      }
      if (limitSeconds <= inRunSeconds) {
        ranToItsEnd = true;
        break;
      }
      // Lets a click on Cancel arrive before both loops test for it again.
      progress->processEvents(QEventLoop::AllEvents, 100);
      controls.sleep(100);
    }
    const int runCores = search->results().statistics.cpu_cores;
    search->stop();
    // A run broken off by a cancel is dropped with its samples, because its shorter time would
    // distort the figures.
    if (!ranToItsEnd) {
      end.kind = BenchmarkEnd::cancelled;
      break;
    }
    // A run that found nothing is kept as an empty list; the summary counts it as a search without
    // a solution.
    finished.push_back(std::move(run));
    cores = runCores;
    // Leaves before the outer loop could start a search beyond the requested number.
    if (k >= repeats) break;
  }
  // A cancel between two runs (during a stop) leaves the next one unstarted.
  if (end.kind == BenchmarkEnd::completed && static_cast<int>(finished.size()) < repeats)
    end.kind = BenchmarkEnd::cancelled;
  progress.reset();
  return benchmarkSummary(finished, minutes, target, cores, end);
}
