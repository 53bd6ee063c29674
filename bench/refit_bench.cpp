// The term refit runs on every solution that enters a front, now and then inside mutation and
// for every candidate of the linear population, so its cost beside the regression it drives
// matters. BM_refit_terms is the whole refit of an individual (10-fold cross-validation, the
// tracker's form) of 2, 4 and 8 terms (products and sines of three inputs) over 10^3 and 10^4
// rows; BM_refit_design_matrix and BM_refit_rebuild are its own steps apart from the fit, and
// BM_refit_fit_only is the 10-fold fit alone on the same scaled design matrix. Goal: at 10^4
// rows and 4 terms one refit within 2.5 times that fit.

#include "search_bench_support.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/term_refitter.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/fit/column_scaler.hpp"
#include "math/fit/fit_linear_model.hpp"
#include "math/parse/parse.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const term_texts[] = {"x0*x1", "sin(x2)", "x0*x2", "sin(x0)", "x1*x2", "sin(x1)", "x0*x1*x2", "sin(x0*x1)"};

// t = f0(x, y, z) over `rows` rows of one series.
struct Refit_case {
  evo::Desktop_settings settings;
  std::shared_ptr<math::Data_set> data = std::make_shared<math::Data_set>();
  evo::Individual<evo::Solution> individual;

  Refit_case(std::int64_t rows, std::int32_t terms) {
    data->series.emplace_back();
    std::vector<hv::aligned_vector<double>>& x = data->series.back().x;
    x.resize(4);
    for (std::int64_t i = 0; i < rows; ++i) {
      const double a = std::sin(0.37 * double(i)), b = std::cos(0.11 * double(i)), c = 0.001 * double(i % 997);
      x[0].push_back(a);
      x[1].push_back(b);
      x[2].push_back(c);
      x[3].push_back(1.0 + 2.0 * a * b - std::sin(c) + 0.5 * a * c + 0.01 * std::sin(17.0 * double(i)));
    }
    data->update_stats();
    search_bench::describe_relation(settings);
    settings.context.allowed_raw_vars = {0, 1, 2, 3};
    settings.function_options.resize(1);
    settings.solution_ops = 96;
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.training_view = math::make_data_set_view(*data);
    settings.validation_view = math::make_data_set_view(*data);
    std::string text = "0.5";
    for (std::int32_t t = 0; t < terms; ++t) text += " + " + std::to_string(0.3 * (t + 1)) + "*" + term_texts[t];
    math::Expression equation;
    math::parse_expression(text, settings.context.function_context[0], equation);
    individual.encoding.equations.push_back(math::Bytecode(equation));
  }
};

void BM_refit_terms(benchmark::State& state) {
  Refit_case k(state.range(0), static_cast<std::int32_t>(state.range(1)));
  bool ok = true;
  for (auto _ : state) {
    evo::Individual<evo::Solution> x = k.individual;
    ok = x.refit_terms(k.settings, *k.settings.training_view) && ok;
    benchmark::DoNotOptimize(x.encoding.equations.data());
  }
  if (!ok) state.SkipWithError("the refit failed");
}
BENCHMARK(BM_refit_terms)
    ->ArgNames({"rows", "terms"})
    ->ArgsProduct({{1000, 10000}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

// A refitter over a case with its terms collected and its design matrix built once.
struct Refit_steps {
  Refit_case k;
  evo::Term_refitter refitter;
  std::vector<math::Expression> substituted, raw;
  Eigen::MatrixXd X;
  Eigen::VectorXd y, w;
  Refit_steps(std::int64_t rows, std::int32_t terms) : k(rows, terms), refitter(k.settings) {
    refitter.collect_terms(k.individual.encoding, substituted, raw);
    // As the refit does: the constant term only moves the intercept.
    for (std::size_t i = substituted.size(); i-- > 0;) {
      if (!substituted[i].is_constant()) continue;
      substituted.erase(substituted.begin() + static_cast<std::ptrdiff_t>(i));
      raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(i));
    }
    build();
  }
  void build() {
    refitter.build_design_matrix(X, y, w, *k.settings.training_view, substituted, k.individual.encoding, {});
  }
};

void BM_refit_design_matrix(benchmark::State& state) {
  Refit_steps r(state.range(0), static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) {
    r.build();
    benchmark::DoNotOptimize(r.X.data());
  }
}
BENCHMARK(BM_refit_design_matrix)
    ->ArgNames({"rows", "terms"})
    ->ArgsProduct({{1000, 10000}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

// The 10-fold fit alone on the refit's own scaled design matrix: the reference of the goal.
void BM_refit_fit_only(benchmark::State& state) {
  Refit_steps r(state.range(0), static_cast<std::int32_t>(state.range(1)));
  const math::Column_scaler scaler(r.X, r.y, r.w, false);
  scaler.apply(r.X, r.y, r.w);
  const std::vector<double> factors =
      math::make_penalty_factors(r.X, r.y, r.w, false, scaler, math::Penalty_mode::inverse_scale);
  math::Fit_options options;
  options.path = {0, 100, true, false};
  options.penalty_factors = &factors;
  options.folds = -1;
  double intercept = 0.0;
  Eigen::VectorXd coefficients;
  for (auto _ : state) {
    math::fit_linear_model(r.X, r.y, r.w, false, &intercept, coefficients, 0.01, options);
    benchmark::DoNotOptimize(coefficients.data());
  }
}
BENCHMARK(BM_refit_fit_only)
    ->ArgNames({"rows", "terms"})
    ->ArgsProduct({{1000, 10000}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

// The probe and the rebuild: both write a linear combination back (simplified and compiled).
void BM_refit_rebuild(benchmark::State& state) {
  Refit_steps r(1000, static_cast<std::int32_t>(state.range(0)));
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(static_cast<Eigen::Index>(r.raw.size()), 0.7, 1.9);
  evo::Solution s = r.k.individual.encoding;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.refitter.rebuild_equation(b, r.raw, s, 0.25));
  }
}
BENCHMARK(BM_refit_rebuild)->ArgName("terms")->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
