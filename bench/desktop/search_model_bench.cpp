// One poll of a running search as the interface makes it every 500 ms, with a 200-item front:
// the client's progress, the usage counters, the results' update and the digest of the
// front's display texts. Goal: at most 50 ms a poll on one core, a tenth of the interval.
// "information_criterion" digests every member (metrics 14 and 15 take them all);
// "plain_metric" only those below complexity 30.

#include "desktop_bench_support.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"
#include "net/client.hpp"
#include "support/line_settings.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The counters go to a settings store of the benchmark's own, never the user's.
void privateSettingsStore() {
  static QTemporaryDir* home = [] {
    auto* dir = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
    return dir;
  }();
  (void)home;
}

std::shared_ptr<evo::Desktop_settings> lineSettings(std::int32_t metric) {
  auto s = plx_test::line_settings(50);
  s->fitness_metric = metric;
  return s;
}

// Member k: a polynomial in x of 1 + k % 5 terms with constants of its own, so that no two
// display texts agree.
std::string memberText(int k) {
  std::ostringstream text;
  const int terms = 1 + k % 5;
  for (int i = 0; i < terms; ++i) {
    if (i > 0) text << " + ";
    text << (1.25 + 0.01 * k + i) << "*x";
    for (int p = 0; p < i; ++p) text << "*x";
  }
  return text.str();
}

void poll(benchmark::State& state, std::int32_t metric) {
  privateSettingsStore();
  desktop_bench::ensureApplication();
  std::ostringstream projectLog;
  auto results = std::make_shared<evo::Results>("bench");
  SearchModel model(lineSettings(metric), results, &projectLog);
  for (int k = 0; k < 200; ++k) {
    evo::Individual<evo::Solution> member;
    if (!member.encoding.init_from_expressions({memberText(k)}, *model.searchSettings, false)) {
      state.SkipWithError("a member did not build");
      return;
    }
    results->solutions.insert(evo::Training_front::Item(member, {1.0 / (k + 1), 1.0 + k}));
  }
  if (results->solutions.size() != 200) {
    state.SkipWithError("the front does not hold 200 members");
    return;
  }
  // A client that was never started answers an empty progress, as a search between two
  // generations does; the model counts itself running, so the counters are written.
  model.client = std::make_shared<net::Client>(model.log);
  model.running = true;
  for (auto _ : state) model.pollResults();
  model.running = false;
  state.counters["front"] = static_cast<double>(results->solutions.size());
  state.counters["digest_chars"] = static_cast<double>(model.solutionDigest.size());
}

void BM_SearchModelPoll_information_criterion(benchmark::State& state) { poll(state, 14); }
void BM_SearchModelPoll_plain_metric(benchmark::State& state) { poll(state, 0); }

}  // namespace

BENCHMARK(BM_SearchModelPoll_information_criterion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchModelPoll_plain_metric)->Unit(benchmark::kMillisecond);
