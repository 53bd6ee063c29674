// The benchmark through its seams: the statistics of hand-made runs, the checks of the three
// options, and the sampling loop with a clock and a search that the test drives.

#include "desktop/report/benchmark_report.hpp"

#include "desktop/support/scripted_prompt.hpp"
#include "evo/settings/results.hpp"

#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

BenchmarkRun finalAt(double fitness, double seconds = 60) { return {{seconds / 2, fitness + 1}, {seconds, fitness}}; }

TEST(BenchmarkStatistics, QuartilesOfTheFinalFitness) {
  const QString html = benchmarkSummaryHtml({finalAt(0.3), finalAt(0.1), finalAt(0.4), finalAt(0.2)}, 1.0,
                                            std::nullopt, 4);
  for (const char* piece : {"<p><b>Median fitness:</b> 0.3</p>", "<p><b>IQR fitness range:</b> 0.2 to 0.4</p>",
                            "<p><b>Target fitness:</b> 0.303</p>", "<p><b>Samples:</b> 4</p>",
                            "<p><b>Total cores:</b> 4</p>", "<p><b>Time limit:</b> 1 minutes</p>"})
    EXPECT_TRUE(html.contains(piece)) << piece << "\n" << html.toStdString();
  // Runs within 0.303 reach it at their last sample (60 s): 0.1, 0.2 and 0.3.
  EXPECT_TRUE(html.contains("<p><b>Median time:</b> 1 minutes</p>"));
  EXPECT_TRUE(html.contains("<hr><p>Plexadyne</p>"));
  EXPECT_FALSE(html.contains("<a href"));
}

TEST(BenchmarkStatistics, RunsWithoutSamplesOrWithNaNSortLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sorted: 0.1, 0.2, NaN, empty. The median (run 2) is the NaN run, the third quartile the
  // empty one, which counts 0.
  const QString html = benchmarkSummaryHtml({BenchmarkRun{}, finalAt(nan), finalAt(0.2), finalAt(0.1)}, 2.0, 0.15, 0);
  EXPECT_TRUE(html.contains("<p><b>IQR fitness range:</b> 0.2 to 0</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Median fitness:</b> nan</p>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p><b>Target fitness:</b> 0.15</p>"));
  // Only the 0.1 run reaches 0.15, at 60 s.
  EXPECT_TRUE(html.contains("<p><b>IQR time range:</b> 1 to 1 minutes</p>"));
  const QString none = benchmarkSummaryHtml({}, 2.0, std::nullopt, 0);
  EXPECT_TRUE(none.contains("<p><b>Target fitness:</b> 1e-05</p>"));
  EXPECT_TRUE(none.contains("<p><b>Median time:</b> 0 minutes</p>"));
}

TEST(BenchmarkDuration, TwoDigitsAndASign) {
  EXPECT_EQ(benchmarkDuration(0), "00:00:00");
  EXPECT_EQ(benchmarkDuration(36000LL * 1000000), "10:00:00");
  EXPECT_EQ(benchmarkDuration(3725LL * 1000000 + 999999), "01:02:05");
  EXPECT_EQ(benchmarkDuration(-61LL * 1000000), "-00:01:01");
}

// A search that the test runs: each start empties nothing itself, each sample of the clock
// moves time on by a step, and the results gain a member when the script says so.
struct FakeSearch {
  std::shared_ptr<evo::Results> results = std::make_shared<evo::Results>();
  std::int64_t time = 1000LL * 1000000;
  std::int64_t step = 1000000;
  int starts = 0;
  int stops = 0;
  bool running = false;
  std::vector<double> fitnessAtStart;  // the member each run finds at once (none when empty)

  BenchmarkControls controls() {
    BenchmarkControls c;
    c.startSearch = [this] {
      ++starts;
      running = true;
      if (static_cast<std::size_t>(starts) <= fitnessAtStart.size()) {
        evo::Individual<evo::Solution> member;
        results->solutions.front.emplace_back(
            member, std::array<double, 2>{fitnessAtStart[static_cast<std::size_t>(starts - 1)], 3});
      }
    };
    c.stopSearch = [this] {
      ++stops;
      running = false;
    };
    c.anySearchRunning = [this] { return running; };
    c.results = [this] { return results; };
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
  EXPECT_EQ(search.starts, 0);
  EXPECT_TRUE(prompt.progresses.empty());
}

TEST(Benchmark, TheDefaultsBudgetTenHoursInSixtyFourBits) {
  plx_test::ScriptedPrompt prompt;
  prompt.cancelAtCheck = 3;  // during the first sample of the first run
  QWidget parent;
  FakeSearch search;
  search.step = 0;  // the clock stands still
  const std::optional<QString> html = runBenchmark(&parent, search.controls(), "10", "60.0", "");
  ASSERT_TRUE(html);
  ASSERT_EQ(prompt.progresses.size(), 1u);
  const auto& progress = *prompt.progresses[0];
  EXPECT_EQ(progress.setup.title, "Run Benchmark");
  EXPECT_EQ(progress.setup.modality, Qt::WindowModal);
  EXPECT_EQ(progress.parent, &parent);
  ASSERT_FALSE(progress.labels.empty());
  EXPECT_TRUE(progress.labels[0].contains("<p>Time remaining: 10:00:00</p>")) << progress.labels[0].toStdString();
  EXPECT_TRUE(progress.labels[0].contains("<p>Iteration: 1 of 10</p>"));
  EXPECT_EQ(progress.values[0], 0);
  // The cancelled run still counts; its search was stopped.
  EXPECT_EQ(search.starts, 1);
  EXPECT_EQ(search.stops, 1);
  EXPECT_TRUE(html->contains("<p><b>Samples:</b> 1</p>"));
}

TEST(Benchmark, ARunEndsAtTheTargetOrAtItsMinutes) {
  plx_test::ScriptedPrompt prompt;
  QWidget parent;
  FakeSearch search;
  search.step = 10LL * 1000000;  // ten seconds per look at the clock
  // The first run meets the target at once; the second never finds anything.
  search.fitnessAtStart = {0.05};
  const std::optional<QString> html = runBenchmark(&parent, search.controls(), "2", "0.5", "0.1");
  ASSERT_TRUE(html);
  EXPECT_EQ(search.starts, 2);
  EXPECT_EQ(search.stops, 2);
  EXPECT_TRUE(html->contains("<p><b>Samples:</b> 2</p>"));
  EXPECT_TRUE(html->contains("<p><b>Target fitness:</b> 0.1</p>"));
  // Sorted: the 0.05 run, then the empty one (counting 0).
  EXPECT_TRUE(html->contains("<p><b>Median fitness:</b> 0</p>")) << html->toStdString();
  // The first run's only sample came at the first look at the clock, 10 s in.
  EXPECT_TRUE(html->contains("<p><b>Median time:</b> 0.166667 minutes</p>")) << html->toStdString();
  // Every run began on an empty list.
  EXPECT_TRUE(search.results->solutions.front.empty());
}

}  // namespace
