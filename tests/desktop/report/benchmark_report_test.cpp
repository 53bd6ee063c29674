// The benchmark through its seams: the statistics of hand-made runs, the checks of the three
// options, the question before it runs, and the sampling loop with a clock and a search that
// the test drives, cancelled and run to its end.

#include "desktop/report/benchmark_report.hpp"

#include "desktop/support/scripted_prompt.hpp"
#include "evo/settings/results.hpp"

#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace benchmark_report_test {
namespace {

BenchmarkRun finalAt(double fitness, double seconds = 60) { return {{seconds / 2, fitness + 1}, {seconds, fitness}}; }

BenchmarkEnd completedOf(int repeats) {
  BenchmarkEnd end;
  end.repeats = repeats;
  end.started = repeats;
  return end;
}

// The page as a reader sees it.
std::string plain(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText().toStdString();
}

TEST(BenchmarkStatistics, QuartilesOfTheFinalFitness) {
  const BenchmarkReport report = benchmarkSummary({finalAt(0.3), finalAt(0.1), finalAt(0.4), finalAt(0.2)}, 1.0,
                                                  std::nullopt, 4, completedOf(4));
  const QString& html = report.html;
  EXPECT_TRUE(report.hasFigures);
  for (const char* piece : {"<p><b>Median fitness:</b> 0.3</p>", "<p><b>IQR fitness range:</b> 0.2 to 0.4</p>",
                            "<p><b>Target fitness:</b> 0.303</p>", "<p><b>Samples:</b> 4</p>",
                            "<p><b>Total cores:</b> 4</p>", "<p><b>Time limit:</b> 1 minutes</p>"})
    EXPECT_TRUE(html.contains(piece)) << piece << "\n" << html.toStdString();
  // Runs within 0.303 reach it at their last sample (60 s): 0.1, 0.2 and 0.3.
  EXPECT_TRUE(html.contains("<p><b>Median time:</b> 1 minutes</p>"));
  EXPECT_TRUE(html.contains("<hr><p>Plexadyne</p>"));
  EXPECT_FALSE(html.contains("<a href"));
  EXPECT_FALSE(html.contains("cancelled")) << html.toStdString();
  // The fields in their order, nothing before them.
  EXPECT_TRUE(html.startsWith("<p><b>Total cores:</b>")) << html.toStdString();
  const char* fields[] = {"Total cores:", "Samples:",          "Time limit:",  "Target fitness:",
                          "Median fitness:", "IQR fitness range:", "Median time:", "IQR time range:"};
  qsizetype at = 0;
  for (const char* field : fields) {
    const qsizetype next = html.indexOf(QLatin1String(field));
    EXPECT_GT(next, at - 1) << field;
    at = next;
  }
}

// A run that found nothing has no fitness: it is counted apart and never scored as 0, and a
// NaN fitness sorts last.
TEST(BenchmarkStatistics, RunsWithoutASolutionAreCountedNotScored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BenchmarkReport report =
      benchmarkSummary({BenchmarkRun{}, finalAt(nan), finalAt(0.2), finalAt(0.1)}, 2.0, 0.15, 0, completedOf(4));
  const QString& html = report.html;
  EXPECT_TRUE(report.hasFigures);
  // Sorted: 0.1, 0.2, NaN.
  EXPECT_TRUE(html.contains("<p><b>Samples:</b> 3</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Searches without a solution:</b> 1 (not in the figures)</p>"));
  EXPECT_TRUE(html.contains("<p><b>Median fitness:</b> 0.2</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>IQR fitness range:</b> 0.1 to nan</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Target fitness:</b> 0.15</p>"));
  // Only the 0.1 run reaches 0.15, at 60 s.
  EXPECT_TRUE(html.contains("<p><b>IQR time range:</b> 1 to 1 minutes</p>"));

  // An entered target no run reaches has no time to report.
  const QString missed = benchmarkSummary({finalAt(0.5), finalAt(0.4)}, 2.0, 0.01, 2, completedOf(2)).html;
  EXPECT_TRUE(missed.contains("<p><b>Median time:</b> target not reached</p>")) << missed.toStdString();
  EXPECT_TRUE(missed.contains("<p><b>IQR time range:</b> target not reached</p>"));
  EXPECT_FALSE(missed.contains("0 minutes"));
}

// Where there is nothing to measure the page says so, with no figure at all.
TEST(BenchmarkStatistics, NoRunWithASolutionGivesNoFigures) {
  BenchmarkEnd cancelled;
  cancelled.kind = BenchmarkEnd::cancelled;
  cancelled.repeats = 10;
  cancelled.started = 1;
  cancelled.elapsed = 11LL * 1000000;
  BenchmarkEnd twoCancelled = cancelled;
  twoCancelled.started = 3;
  BenchmarkEnd refused = cancelled;
  refused.kind = BenchmarkEnd::startFailed;
  const struct {
    std::vector<BenchmarkRun> runs;
    BenchmarkEnd end;
    const char* text;
  } cases[] = {
      {{}, cancelled,
       "Benchmark cancelled in search 1 of 10, after 00:00:11. No search ran to its end, so there are no figures."},
      {{BenchmarkRun{}, BenchmarkRun{}}, twoCancelled,
       "Benchmark cancelled in search 3 of 10, after 00:00:11. None of the 2 searches that ran to their end found a "
       "solution, so there are no figures."},
      {{BenchmarkRun{}, BenchmarkRun{}}, completedOf(2),
       "No figures: none of the 2 searches found a solution within 1.5 minutes."},
      {{}, refused, "Benchmark ended at search 1 of 10, which could not start. No search ran to its end, so there are "
                    "no figures."},
  };
  for (const auto& c : cases) {
    const BenchmarkReport report = benchmarkSummary(c.runs, 1.5, std::nullopt, 8, c.end);
    EXPECT_FALSE(report.hasFigures) << c.text;
    EXPECT_EQ(plain(report.html), c.text);
  }
  const BenchmarkReport none = benchmarkNotRun();
  EXPECT_FALSE(none.hasFigures);
  EXPECT_EQ(plain(none.html), "Benchmark cancelled before it started: no search ran.");
}

TEST(BenchmarkDuration, TwoDigitsAndASign) {
  EXPECT_EQ(benchmarkDuration(0), "00:00:00");
  EXPECT_EQ(benchmarkDuration(36000LL * 1000000), "10:00:00");
  EXPECT_EQ(benchmarkDuration(3725LL * 1000000 + 999999), "01:02:05");
  EXPECT_EQ(benchmarkDuration(-61LL * 1000000), "-00:01:01");
}

// A search that the test runs: each look at the clock moves time on by a step, and each start
// finds the member the script gives it at once (none when the script has run out).
struct FakeSearch {
  evo::Results results;
  std::int64_t time = 1000LL * 1000000;
  std::int64_t step = 1000000;
  int made = 0;
  int starts = 0;
  int stops = 0;
  bool running = false;
  bool refuseStart = false;
  std::vector<double> fitnessAtStart;

  struct Run : BenchmarkSearch {
    explicit Run(FakeSearch& s) : search(s) {}
    bool start() override {
      if (search.refuseStart) return false;
      ++search.starts;
      search.results.solutions.front.clear();
      if (static_cast<std::size_t>(search.starts) <= search.fitnessAtStart.size()) {
        evo::Individual<evo::Solution> member;
        search.results.solutions.front.emplace_back(
            member, std::array<double, 2>{search.fitnessAtStart[static_cast<std::size_t>(search.starts - 1)], 3});
      }
      search.results.statistics.cpu_cores = 2 * search.starts;
      return true;
    }
    void stop() override { ++search.stops; }
    const evo::Results& results() const override { return search.results; }
    FakeSearch& search;
  };

  BenchmarkControls controls() {
    BenchmarkControls c;
    c.anySearchRunning = [this] { return running; };
    c.makeSearch = [this] {
      ++made;
      return std::unique_ptr<BenchmarkSearch>(std::make_unique<Run>(*this));
    };
    c.now = [this] {
      const std::int64_t t = time;
      time += step;
      return t;
    };
    c.sleep = [](int) {};
    return c;
  }
};

TEST(Benchmark, TheOptionsAreChecked) {
  plx_test::ScriptedPrompt prompt;
  QWidget parent;
  FakeSearch search;
  const std::vector<std::array<const char*, 3>> cases = {
      {"0", "1", "The number of repetitions must be a positive integer."},
      {"-3", "1", "The number of repetitions must be a positive integer."},
      {"abc", "1", "The number of repetitions must be a positive integer."},
      {"2", "0", "The time limit must be a positive real value."},
      {"2", "abc", "The time limit must be a positive real value."},
      {"2", "0.001", "The time limit must be a positive real value."},
      {"2", "1e12", "The time limit must be a positive real value."},
      {"2", "nan", "The time limit must be a positive real value."},
      {"2", "inf", "The time limit must be a positive real value."},
  };
  for (const auto& [repeats, minutes, message] : cases) {
    prompt.messages.clear();
    EXPECT_FALSE(runBenchmark(&parent, search.controls(), repeats, minutes, ""));
    ASSERT_EQ(prompt.messages.size(), 1u) << repeats << " " << minutes;
    EXPECT_EQ(prompt.messages[0].shown.title, "Benchmark");
    EXPECT_EQ(prompt.messages[0].shown.text, message);
  }
  search.running = true;
  prompt.messages.clear();
  EXPECT_FALSE(runBenchmark(&parent, search.controls(), "2", "1", ""));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text, "All running searches must be stopped.");
  EXPECT_EQ(search.made, 0);
  EXPECT_TRUE(prompt.progresses.empty());
}

// One question, whose buttons say what they do; its Cancel runs nothing and says so.
TEST(Benchmark, OneQuestionSaysWhatWillRun) {
  plx_test::ScriptedPrompt prompt;
  QWidget parent;
  FakeSearch search;
  prompt.queueAnswer(QMessageBox::Cancel);
  const std::optional<BenchmarkReport> report = runBenchmark(&parent, search.controls(), "10", "60.0", "");
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->hasFigures);
  EXPECT_EQ(plain(report->html), "Benchmark cancelled before it started: no search ran.");
  EXPECT_EQ(search.made, 0);
  EXPECT_TRUE(prompt.progresses.empty());

  ASSERT_EQ(prompt.messages.size(), 1u);
  const PromptMessage& asked = prompt.messages[0].shown;
  EXPECT_EQ(asked.title, "Run Benchmark");
  EXPECT_EQ(asked.icon, QMessageBox::Question);
  EXPECT_EQ(asked.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(asked.defaultButton, QMessageBox::Ok);
  ASSERT_EQ(asked.buttonTexts.size(), 2u);
  EXPECT_EQ(asked.buttonTexts[0], std::make_pair(QMessageBox::Ok, QStringLiteral("Run Benchmark")));
  EXPECT_EQ(asked.buttonTexts[1], std::make_pair(QMessageBox::Cancel, QStringLiteral("Cancel")));
  EXPECT_EQ(plain(asked.text),
            "The benchmark runs 10 searches of at most 60 minutes each (10:00:00 in all). Each search starts from an "
            "empty solution list, on a copy of the current search's settings.\n"
            "The project stays as it is: its searches and their results are not changed, and the benchmark's "
            "searches are not added to it. What they find is only summarised here.");
  EXPECT_FALSE(asked.text.contains("Resume"));

  // With a target the question says that a search may end early; a search that cannot be made
  // (its reason shown by the window) runs nothing.
  prompt.messages.clear();
  BenchmarkControls refusing = search.controls();
  refusing.makeSearch = [] { return std::unique_ptr<BenchmarkSearch>(); };
  const std::optional<BenchmarkReport> none = runBenchmark(&parent, refusing, "1", "0.5", "0.01");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->hasFigures);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_TRUE(plain(prompt.messages[0].shown.text)
                  .starts_with("The benchmark runs 1 search of at most 0.5 minutes each (00:00:30 in all), a search "
                               "ending early once its best fitness is 0.01 or lower."))
      << plain(prompt.messages[0].shown.text);
  EXPECT_TRUE(prompt.progresses.empty());
}

// The reported cancel: the defaults (ten hours in 64-bit microseconds), cancelled 11 s into the
// first search, which had found something. The cut-short search is stopped and gives no figure.
TEST(Benchmark, ACancelInTheFirstSearchSaysCancelledWithNoFigures) {
  plx_test::ScriptedPrompt prompt;
  prompt.cancelAtCheck = 13;  // the outer check, then one inner check per second
  QWidget parent;
  FakeSearch search;
  search.fitnessAtStart = {0.25};
  const std::optional<BenchmarkReport> report = runBenchmark(&parent, search.controls(), "10", "60.0", "");
  ASSERT_TRUE(report);
  ASSERT_EQ(prompt.progresses.size(), 1u);
  const auto& progress = *prompt.progresses[0];
  EXPECT_EQ(progress.setup.title, "Run Benchmark");
  EXPECT_EQ(progress.setup.modality, Qt::WindowModal);
  EXPECT_EQ(progress.parent, &parent);
  ASSERT_FALSE(progress.labels.empty());
  // The first look at the clock in the run is a second after its start.
  EXPECT_TRUE(progress.labels[0].contains("<p>Time remaining: 09:59:59</p>")) << progress.labels[0].toStdString();
  EXPECT_TRUE(progress.labels[0].contains("<p>Iteration: 1 of 10</p>"));
  EXPECT_EQ(progress.values[0], 0);
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(search.made, 1);
  EXPECT_EQ(search.starts, 1);
  EXPECT_EQ(search.stops, 1);
  EXPECT_FALSE(report->hasFigures);
  EXPECT_EQ(plain(report->html),
            "Benchmark cancelled in search 1 of 10, after 00:00:11. No search ran to its end, so there are no figures.");
  for (const char* madeUp : {"Total cores", "Samples", "Median fitness", "IQR", "Median time", "0 minutes"})
    EXPECT_FALSE(report->html.contains(madeUp)) << madeUp;
}

TEST(Benchmark, ARunEndsAtTheTargetOrAtItsMinutes) {
  plx_test::ScriptedPrompt prompt;
  QWidget parent;
  FakeSearch search;
  search.step = 10LL * 1000000;  // ten seconds per look at the clock
  // The first run meets the target at once; the second never finds anything.
  search.fitnessAtStart = {0.05};
  const std::optional<BenchmarkReport> report = runBenchmark(&parent, search.controls(), "2", "0.5", "0.1");
  ASSERT_TRUE(report);
  const QString& html = report->html;
  EXPECT_TRUE(report->hasFigures);
  EXPECT_EQ(search.starts, 2);
  EXPECT_EQ(search.stops, 2);
  EXPECT_TRUE(html.contains("<p><b>Samples:</b> 1</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Searches without a solution:</b> 1 (not in the figures)</p>"));
  EXPECT_TRUE(html.contains("<p><b>Target fitness:</b> 0.1</p>"));
  EXPECT_TRUE(html.contains("<p><b>Median fitness:</b> 0.05</p>")) << html.toStdString();
  // The first run's only sample came at the first look at the clock, 10 s in. The cores are
  // those of the last run that ended (the fake's second start has 4).
  EXPECT_TRUE(html.contains("<p><b>Median time:</b> 0.166667 minutes</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Total cores:</b> 4</p>")) << html.toStdString();
}

// A cancel in the second search: the figures are of the first, and the page says so; a search
// that will not start ends the benchmark with what ran.
TEST(Benchmark, ACancelLaterKeepsTheSearchesThatRanToTheirEnd) {
  plx_test::ScriptedPrompt prompt;
  prompt.cancelAtCheck = 8;
  QWidget parent;
  FakeSearch search;
  search.step = 10LL * 1000000;
  search.fitnessAtStart = {0.5, 0.25};
  const std::optional<BenchmarkReport> report = runBenchmark(&parent, search.controls(), "3", "0.5", "");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->hasFigures);
  EXPECT_EQ(search.starts, 2);
  EXPECT_EQ(search.stops, 2);
  EXPECT_TRUE(report->html.startsWith("<p><b>Benchmark cancelled</b> in search 2 of 3, after 00:01:00."))
      << report->html.toStdString();
  EXPECT_TRUE(report->html.contains("The figures are of the 1 search that ran to their end."));
  EXPECT_TRUE(report->html.contains("<p><b>Samples:</b> 1</p>"));
  EXPECT_TRUE(report->html.contains("<p><b>Median fitness:</b> 0.5</p>")) << report->html.toStdString();

  plx_test::ScriptedPrompt again;
  FakeSearch refusing;
  refusing.refuseStart = true;
  const std::optional<BenchmarkReport> none = runBenchmark(&parent, refusing.controls(), "3", "0.5", "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->hasFigures);
  EXPECT_TRUE(none->html.contains("which could not start")) << none->html.toStdString();
  EXPECT_EQ(refusing.stops, 0);
}

}  // namespace
}  // namespace benchmark_report_test
