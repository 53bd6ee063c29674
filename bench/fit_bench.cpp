// The linear solvers as the search's linear population drives them: 20 columns at 10^3 and
// 10^5 rows. prepare and the first fit read the rows (sums, then one cross-product cache per
// column); a further descent fit at another penalty uses only the cached products, so it
// should cost about the same at both row counts. Plus one Nelder-Mead call over 10 constants
// on a target that costs next to nothing: the minimiser's own work.

#include "math/fit/elastic_net.hpp"
#include "math/fit/nelder_mead.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr Eigen::Index columns = 20;

// Uniform values in [-1, 1) from a fixed xorshift sequence.
struct Sequence {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
  }
};

struct Problem {
  Eigen::MatrixXd X;
  Eigen::VectorXd y;
  Eigen::VectorXd w;
  explicit Problem(Eigen::Index n) : X(n, columns), y(n), w(n) {
    Sequence s;
    for (Eigen::Index j = 0; j < columns; ++j) {
      for (Eigen::Index i = 0; i < n; ++i) X(i, j) = s.next();
    }
    for (Eigen::Index i = 0; i < n; ++i) {
      double v = 0.1 * s.next();
      for (Eigen::Index j = 0; j < columns; ++j) v += X(i, j) * (0.05 * static_cast<double>(j + 1));
      y[i] = v;
      w[i] = 1.0 / static_cast<double>(n);
    }
  }
};

// Small enough that every column enters.
constexpr double full_lambda = 1e-4;

void BM_elastic_net_prepare(benchmark::State& state) {
  const Problem d(state.range(0));
  math::Elastic_net net(d.X, d.y, d.w, {}, 0.9);
  for (auto _ : state) {
    net.prepare();
    benchmark::DoNotOptimize(net.sum_wy);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * columns);
}
BENCHMARK(BM_elastic_net_prepare)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// From a fresh solver: the intercept fit, then a fit that activates every column and builds
// every cache from the rows.
void BM_elastic_net_first_fit(benchmark::State& state) {
  const Problem d(state.range(0));
  for (auto _ : state) {
    math::Elastic_net net(d.X, d.y, d.w, {}, 0.9);
    net.fit_lambda(std::numeric_limits<double>::infinity());
    net.fit_lambda(full_lambda);
    benchmark::DoNotOptimize(net.coefficients.data());
  }
}
BENCHMARK(BM_elastic_net_first_fit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Every cache built: fits alternate between two penalties, each a warm start from the other.
void BM_elastic_net_cached_fit(benchmark::State& state) {
  const Problem d(state.range(0));
  math::Elastic_net net(d.X, d.y, d.w, {}, 0.9);
  net.fit_lambda(std::numeric_limits<double>::infinity());
  net.fit_lambda(full_lambda);
  bool low = false;
  for (auto _ : state) {
    net.fit_lambda(low ? full_lambda : 2 * full_lambda);
    low = !low;
    benchmark::DoNotOptimize(net.coefficients.data());
  }
  state.counters["active"] = static_cast<double>(net.active.size());
}
BENCHMARK(BM_elastic_net_cached_fit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_elastic_net_ridge_fit(benchmark::State& state) {
  const Problem d(state.range(0));
  math::Elastic_net net(d.X, d.y, d.w, {}, 0.0);
  bool low = false;
  for (auto _ : state) {
    net.fit_lambda(low ? 0.1 : 0.2);
    low = !low;
    benchmark::DoNotOptimize(net.coefficients.data());
  }
}
BENCHMARK(BM_elastic_net_ridge_fit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

class Bowl final : public math::Target_func {
 public:
  double operator()(const std::vector<double>& x) override {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double d = x[i] - static_cast<double>(i);
      s += d * d;
    }
    return s;
  }
};

// The search's own bounds: 10 constants, 4k = 40 iterations, tolerance 0.
void BM_nelder_mead_10(benchmark::State& state) {
  Bowl bowl;
  const std::vector<double> start(10, 0.5);
  const double start_value = bowl(start);
  for (auto _ : state) {
    auto result = math::nelder_mead(start, 40, bowl, start_value, 0.0);
    benchmark::DoNotOptimize(result.first);
  }
}
BENCHMARK(BM_nelder_mead_10)->Unit(benchmark::kMicrosecond);

}  // namespace
