// The linear solvers as the search's linear population drives them: 20 columns at 10^3 and
// 10^5 rows. prepare and the first fit read the rows (sums, then one cross-product cache per
// column); a further descent fit at another penalty uses only the cached products, so it
// should cost about the same at both row counts. Plus one Nelder-Mead call over 10 constants
// on a target that costs next to nothing: the minimiser's own work. Then whole regressions
// through the entry (see BM_fit_linear_model).

#include "math/fit/column_scaler.hpp"
#include "math/fit/elastic_net.hpp"
#include "math/fit/fit_linear_model.hpp"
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

// The regression entry as the term refit runs it: standardised columns, inverse-scale factors,
// alpha 0.01 and the path {0, 100, true, false}; arguments rows, columns, folds (-1 for the
// default, 0 for the single fit) and 1 for the logistic form. Each iteration is one whole fit
// on prepared data. Goal: at 10^4 rows and 4 columns, the 10-fold and the single fit each
// within 30 ms on one core.
namespace {

struct Regression {
  Eigen::MatrixXd X;
  Eigen::VectorXd y;
  Eigen::VectorXd w;
  std::vector<double> factors;
  Regression(Eigen::Index n, Eigen::Index k, bool logistic) : X(n, k), y(n), w(n) {
    Sequence s;
    for (Eigen::Index j = 0; j < k; ++j) {
      for (Eigen::Index i = 0; i < n; ++i) X(i, j) = s.next();
    }
    for (Eigen::Index i = 0; i < n; ++i) {
      double v = 0.5 * s.next();
      for (Eigen::Index j = 0; j < k; ++j) v += X(i, j) * (1.0 / static_cast<double>(j + 1));
      y[i] = logistic ? (v > 0.0 ? 1.0 : 0.0) : v;
      w[i] = 1.0;
    }
    const math::Column_scaler scaler(X, y, w, logistic);
    scaler.apply(X, y, w);
    factors = math::make_penalty_factors(X, y, w, logistic, scaler,
                                         math::Penalty_mode::inverse_scale);
  }
};

void BM_fit_linear_model(benchmark::State& state) {
  const bool logistic = state.range(3) != 0;
  const Regression d(state.range(0), state.range(1), logistic);
  math::Fit_options options;
  options.path = {0, 100, true, false};
  options.penalty_factors = &d.factors;
  options.folds = static_cast<std::int32_t>(state.range(2));
  double intercept = 0.0;
  Eigen::VectorXd coefficients;
  for (auto _ : state) {
    math::fit_linear_model(d.X, d.y, d.w, logistic, &intercept, coefficients, 0.01, options);
    benchmark::DoNotOptimize(coefficients.data());
  }
}
BENCHMARK(BM_fit_linear_model)
    ->ArgNames({"rows", "cols", "folds", "logistic"})
    ->ArgsProduct({{1000, 10000}, {1, 4, 16}, {-1, 0}, {0}})
    ->Args({10000, 4, -1, 1})
    ->Args({10000, 4, 0, 1})
    ->Args({50000, 16, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
