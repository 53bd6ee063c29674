// One unsegmented smoothing spline at its largest: 1999 points over 1000 distinct x values
// (500 breakpoints, 502 coefficients). An automatic fit is one system build plus up to 101
// solves with a score and one without.

#include "math/data/spline.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<math::Spline_point> largest_single_spline_points() {
  std::vector<math::Spline_point> points;
  for (int i = 0; i < 1999; ++i) {
    const double x = 0.01 * (i / 2);  // every x twice (the last once): 1000 distinct values
    points.push_back({x, std::sin(x) + 0.1 * std::cos(37.0 * i), 1.0 + 0.5 * (i % 3)});
  }
  return points;
}

void BM_spline_build_system(benchmark::State& state) {
  const auto points = largest_single_spline_points();
  for (auto _ : state) {
    math::Spline spline;
    math::Spline_system system;
    spline.build_system(points.data(), points.size(), 3, system, 0.0, 0.0);
    benchmark::DoNotOptimize(spline.knots.data());
  }
}
BENCHMARK(BM_spline_build_system)->Unit(benchmark::kMillisecond);

void BM_spline_solve(benchmark::State& state) {
  const bool with_score = state.range(0) != 0;
  const auto points = largest_single_spline_points();
  math::Spline spline;
  math::Spline_system system;
  spline.build_system(points.data(), points.size(), 3, system, 0.0, 0.0);
  double score = 0.0;
  for (auto _ : state) {
    spline.solve(system, with_score ? &score : nullptr, 0.5);
    benchmark::DoNotOptimize(spline.coefficients.data());
  }
}
BENCHMARK(BM_spline_solve)->Arg(0)->Arg(1)->ArgName("score")->Unit(benchmark::kMillisecond);

void BM_spline_value(benchmark::State& state) {
  const auto points = largest_single_spline_points();
  math::Spline spline;
  spline.fit(points.data(), points.size(), 3, nullptr, 0.5);
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spline.value(x));
    x = x < 9.0 ? x + 0.001 : 0.0;
  }
}
BENCHMARK(BM_spline_value);

// The whole automatic fit as the prepare tab runs it on the largest unsegmented spline.
void BM_spline_set_auto_fit(benchmark::State& state) {
  const std::vector<std::vector<math::Spline_point>> lists{largest_single_spline_points()};
  for (auto _ : state) {
    math::Spline_set set;
    double s = 0.0;
    double score = 0.0;
    set.build_and_fit_auto(lists, 3, &s, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_spline_set_auto_fit)->Unit(benchmark::kMillisecond);

}  // namespace
