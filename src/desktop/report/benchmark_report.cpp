#include "desktop/report/benchmark_report.hpp"

#include "desktop/shell/user_prompt.hpp"
#include "evo/settings/results.hpp"
#include "math/row/nan_last_less.hpp"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t microsecondsPerSecond = 1000000;
// Longer than any benchmark anyone waits for, and far inside the 64-bit microseconds.
constexpr double maxTotalSeconds = 1e7;

double finalFitness(const BenchmarkRun& run) { return run.empty() ? 0.0 : run.back().fitness; }

// The NaN-last order of fitness values.
bool fitnessLess(double a, double b) { return math::nan_last_less(a, b); }

void stopWith(QWidget* parent, const char* text) {
  userPrompt().critical(parent, QStringLiteral("Benchmark"), QString::fromLatin1(text));
}

}  // namespace

std::int64_t benchmarkClock() { return QDateTime::currentSecsSinceEpoch() * microsecondsPerSecond; }

void benchmarkSleep(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

QString benchmarkDuration(std::int64_t microseconds) {
  const bool negative = microseconds < 0;
  const std::int64_t seconds = (negative ? -microseconds : microseconds) / microsecondsPerSecond;
  return QStringLiteral("%1%2:%3:%4")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString benchmarkLabel(std::int64_t elapsed, std::int64_t remaining, int iteration, int repeats) {
  return QStringLiteral("<p>Running benchmark on the current project.</p><p>Time elapsed: ") +
         benchmarkDuration(elapsed) + QStringLiteral("</p><p>Time remaining: ") + benchmarkDuration(remaining) +
         QStringLiteral("</p><p>Iteration: %1 of %2</p>").arg(iteration).arg(repeats);
}

QString benchmarkSummaryHtml(std::vector<BenchmarkRun> runs, double minutes, std::optional<double> target, int cores) {
  const std::size_t n = runs.size();
  // Runs by final fitness, those without samples last.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (!runs[j].empty() && (runs[i].empty() || fitnessLess(finalFitness(runs[j]), finalFitness(runs[i]))))
        std::swap(runs[i], runs[j]);
  double median = 0, low = 0, high = 0;
  if (n > 0) {
    median = finalFitness(runs[n / 2]);
    low = finalFitness(runs[n / 4]);
    high = finalFitness(runs[3 * n / 4]);
  }
  const double goal = target ? *target : n > 0 ? std::max(1.01 * median, median + 0.00001) : 0.00001;

  std::vector<double> times;
  for (const BenchmarkRun& run : runs)
    for (const BenchmarkSample& sample : run)
      if (sample.fitness <= goal) {
        times.push_back(sample.seconds);
        break;
      }
  std::sort(times.begin(), times.end(), fitnessLess);
  const std::size_t m = times.size();
  const auto minutesOf = [&](std::size_t i) { return m == 0 ? 0.0 : times[i] / 60.0; };
  const auto number = [](double v) { return QString::number(v, 'g', 6); };

  QString html;
  html += QStringLiteral("<p><b>Total cores:</b> %1</p>").arg(cores);
  html += QStringLiteral("<p><b>Samples:</b> %1</p>").arg(n);
  html += QStringLiteral("<p><b>Time limit:</b> ") + number(minutes) + QStringLiteral(" minutes</p>");
  html += QStringLiteral("<p><b>Target fitness:</b> ") + number(goal) + QStringLiteral("</p>");
  html += QStringLiteral("<p><b>Median fitness:</b> ") + number(median) + QStringLiteral("</p>");
  html += QStringLiteral("<p><b>IQR fitness range:</b> ") + number(low) + QStringLiteral(" to ") + number(high) +
          QStringLiteral("</p>");
  html += QStringLiteral("<p><b>Median time:</b> ") + number(minutesOf(m / 2)) + QStringLiteral(" minutes</p>");
  html += QStringLiteral("<p><b>IQR time range:</b> ") + number(minutesOf(m / 4)) + QStringLiteral(" to ") +
          number(minutesOf(3 * m / 4)) + QStringLiteral(" minutes</p>");
  html += QStringLiteral("<hr><p>Plexadyne</p>");
  return html;
}

std::optional<QString> runBenchmark(QWidget* parent, const BenchmarkControls& controls, const QString& repeatsText,
                                    const QString& minutesText, const QString& targetText) {
  const int repeats = repeatsText.toInt();
  const double minutes = minutesText.toDouble();
  bool targetRead = false;
  const double targetValue = targetText.toDouble(&targetRead);
  const std::optional<double> target = targetRead ? std::optional<double>(targetValue) : std::nullopt;
  if (repeats <= 0) {
    stopWith(parent, "The number of repetitions must be a positive integer.");
    return std::nullopt;
  }
  // The total is checked as a double: a huge or non-finite value has no integer form.
  const double total = static_cast<double>(repeats) * 60.0 * minutes;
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

  const std::int64_t budget = totalSeconds * microsecondsPerSecond;
  const auto limitSeconds = static_cast<std::int64_t>(60.0 * minutes);
  ProgressSetup setup;
  setup.title = QStringLiteral("Run Benchmark");
  setup.cancelText = QStringLiteral("Cancel");
  // Window-modal: a click on the tab's controls would otherwise clear the panel this run
  // writes into, or start a second benchmark inside this one.
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(parent, setup);

  std::vector<BenchmarkRun> runs;
  int cores = 0;
  std::int64_t benchmarkStart = 0;
  int k = 0;
  while (!progress->wasCanceled()) {
    controls.results()->solutions.clear();
    controls.startSearch();
    const std::int64_t runStart = controls.now();
    if (k == 0) benchmarkStart = runStart;
    ++k;
    runs.emplace_back();
    while (!progress->wasCanceled()) {
      const std::int64_t now = controls.now();
      const std::int64_t elapsed = now - benchmarkStart;
      const std::int64_t inRun = now - runStart;
      const auto usedMinutes = static_cast<std::int64_t>(minutes * (k - 1));
      const std::int64_t remaining = budget - usedMinutes * 60 * microsecondsPerSecond - inRun;
      const double done = 1.0 - static_cast<double>(remaining / microsecondsPerSecond) / static_cast<double>(totalSeconds);
      progress->setValue(static_cast<int>(progress->maximum() * done));
      progress->setLabelText(benchmarkLabel(elapsed, remaining, k, repeats));
      progress->show();

      const std::shared_ptr<evo::Results> results = controls.results();
      auto& front = results->solutions.front;
      const std::int64_t inRunSeconds = inRun / microsecondsPerSecond;
      if (!front.empty()) {
        std::stable_sort(front.begin(), front.end(),
                         [](const auto& a, const auto& b) { return fitnessLess(a.metrics[0], b.metrics[0]); });
        const double best = front.front().metrics[0];
        runs.back().push_back({static_cast<double>(inRunSeconds), best});
        if (target && best <= *target) break;
      }
      if (limitSeconds <= inRunSeconds) break;
      progress->processEvents(QEventLoop::AllEvents, 100);
      controls.sleep(100);
    }
    cores = controls.results()->statistics.cpu_cores;
    controls.stopSearch();
    if (k >= repeats) break;
  }
  progress.reset();
  return benchmarkSummaryHtml(std::move(runs), minutes, target, cores);
}
