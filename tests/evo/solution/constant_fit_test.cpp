// The least-squares fit of a candidate's constants through the search's own evaluation: wrong
// constants inside exp, sqrt, sin, powers and the other operators with a slope rule come back
// to the law's in a few iterations; candidates without a value at the start, a fit the metric
// does not call better, the switch and relations the fit does not cover leave the candidate
// bit for bit as it was.

#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/constant_fit.hpp"
#include "evo/solution/individual.hpp"
#include "evo/settings/final_settings.hpp"
#include "math/data/data_series.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using evo::Solution;

constexpr int row_count = 300;

// y = law(v0, v1) over 300 rows, v0 in [0.1, 3], v1 in [0, 2]; relation v2 = f0(v0, v1), metric
// MSE, the predictor sampling every fifth row.
struct Law_fixture {
  Search_fixture f;
  evo::Fitness_predictor predictor;

  explicit Law_fixture(const std::function<double(double, double)>& law, std::int32_t metric = 1)
      : f(columns(law)) {
    f.settings.search_relation = eq(var(2), call(0, {var(0), var(1)}));
    f.settings.fitness_metric = metric;
    for (int r = 0; r < row_count; r += 5) predictor.samples.push_back({0, r});
  }
  static std::vector<std::vector<double>> columns(const std::function<double(double, double)>& law) {
    std::vector<std::vector<double>> c(3);
    for (int r = 0; r < row_count; ++r) {
      const double x0 = 0.1 + 2.9 * r / (row_count - 1);
      const double x1 = 2.0 * ((r * 37) % row_count) / (row_count - 1);
      c[0].push_back(x0);
      c[1].push_back(x1);
      c[2].push_back(law(x0, x1));
    }
    return c;
  }
  evo::Fitness_context context() { return {&f.settings, &predictor, 0}; }
  Solution candidate(const std::string& text) {
    Solution s;
    s.equations.push_back(program_of(text, f.nested()));
    return s;
  }
};

std::vector<double> live_constants(const Solution& s) {
  std::vector<double> out;
  const math::Bytecode& b = s.equations[0];
  for (std::int32_t j = 0; j < static_cast<std::int32_t>(b.ops.size()); ++j)
    if (b.ops[static_cast<std::size_t>(j)].op.id == op::CONSTANT && b.is_live(j))
      out.push_back(b.ops[static_cast<std::size_t>(j)].op.real);
  return out;
}

struct Law_case {
  const char* name;
  std::function<double(double, double)> law;
  const char* candidate;
  std::vector<double> constants;  // the fitted live constants, in program order
};

// Slopes that were wrong by a factor would still drift towards the law, but only linearly:
// the tight iteration budget is what makes a wrong slope rule fail here.
TEST(Constant_fit, brings_wrong_constants_back_to_the_law) {
  const std::vector<Law_case> cases = {
      {"exp decay", [](double x, double) { return 2.5 * std::exp(1.3 * -x); }, "0.8*exp(x0*-0.4)", {2.5, -1.3}},
      {"gaussian width", [](double x, double) { return std::exp(-(x / 0.7) * (x / 0.7) / 2) / 0.7; },
       "exp(-x0*x0/4.0)/1.5", {0.98, 0.7}},
      {"sqrt(1 - x1^2/c)", [](double x, double y) { return x / std::sqrt(1 - y * y / 9.0); },
       "x0/sqrt(1 - x1*x1/5.0)", {9}},
      {"sin frequency", [](double x, double y) { return std::sin(1.7 * x) + y; }, "sin(1.45*x0) + x1", {1.7}},
      {"planck-like", [](double x, double y) { return x / (std::exp(x / (y + 1.5)) - 1); },
       "x0/(exp(x0/(x1 + 0.6)) - 1)", {1.5}},
      {"power", [](double x, double) { return std::pow(x, 1.35); }, "x0^1.1", {1.35}},
      {"tanh", [](double x, double) { return std::tanh(0.9 * x); }, "tanh(0.5*x0)", {0.9}},
      {"logistic", [](double x, double) { return 1 / (1 + std::exp(-(2.2 * x - 3))); }, "logistic(1.5*x0 - 2.0)",
       {2.2, 3}},
      {"atan", [](double x, double) { return std::atan(1.8 * x); }, "atan(1.2*x0)", {1.8}},
      {"erf", [](double x, double) { return std::erf(0.6 * x); }, "erf(0.9*x0)", {0.6}},
      {"cosh and sinh", [](double x, double y) { return std::cosh(0.4 * x) + std::sinh(0.7 * y); },
       "cosh(0.3*x0) + sinh(0.9*x1)", {0.4, 0.7}},
      {"asinh", [](double x, double) { return std::asinh(2.5 * x); }, "asinh(1.5*x0)", {2.5}},
      {"log", [](double x, double) { return std::log(3.0 * x + 0.5); }, "log(2.0*x0 + 1.0)", {3.0, 0.5}},
  };
  for (const evo::Constant_fit_rows rows : {evo::Constant_fit_rows::training, evo::Constant_fit_rows::predictor})
  for (const Law_case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(rows == evo::Constant_fit_rows::training ? "training rows" : "predictor rows");
    Law_fixture fx(c.law);
    Solution s = fx.candidate(c.candidate);
    const double before = s.fitness(fx.context());
    ASSERT_TRUE(std::isfinite(before));
    const evo::Constant_fit_outcome out = evo::fit_constants(s, fx.context(), 15, before, rows);
    EXPECT_TRUE(out.applicable);
    ASSERT_TRUE(out.kept);
    EXPECT_LT(out.fitness, before);
    EXPECT_EQ(out.fitness, s.fitness(fx.context()));
    EXPECT_GT(out.work, 0);
    // Every row of the whole view, in double, not only the rows the fit saw.
    EXPECT_LT(s.error(*fx.f.settings.full_view, fx.f.settings, 0), 1e-10);
    const std::vector<double> fitted = live_constants(s);
    const std::vector<double>& expected = c.constants;
    ASSERT_EQ(fitted.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(fitted[k], expected[k], 1e-9 * std::fabs(expected[k])) << k;
  }
}

// Candidates the fit must leave exactly as they came.
TEST(Constant_fit, leaves_the_candidate_unchanged_when_nothing_is_gained) {
  struct Case {
    const char* name;
    std::function<double(double, double)> law;
    const char* candidate;
    std::int32_t metric;
    bool applicable;
  };
  const std::vector<Case> cases = {
      // log of a negative on the lower rows, at the start already
      {"log of a negative", [](double x, double) { return std::log(x + 1); }, "log(x0 - 1.5)", 1, true},
      // a zero divisor on a row: the start has no value there
      {"division by zero", [](double x, double) { return 1 / (x + 1); }, "1/(x0 - 0.1)", 1, true},
      // least squares pulls the slope towards the outlier rows, which the absolute error
      // (metric 0) calls worse than the slope the other rows share
      {"worse by the metric",
       [](double x, double) {
         const int r = static_cast<int>(std::lround((x - 0.1) / 2.9 * (row_count - 1)));
         return r % 10 == 0 ? 40 * x : 2 * x;
       },
       "2.0*x0", 0, true},
      // the constants are already the least-squares answer
      {"already fitted", [](double x, double) { return 2 * x + 1; }, "2.0*x0 + 1.0", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Law_fixture fx(c.law, c.metric);
    Solution s = fx.candidate(c.candidate);
    const std::string before = dump(s);
    const double fitness = s.fitness(fx.context());
    const evo::Constant_fit_outcome out = evo::fit_constants(s, fx.context(), 40, fitness);
    EXPECT_EQ(out.applicable, c.applicable);
    EXPECT_FALSE(out.kept);
    EXPECT_EQ(dump(s), before);
    EXPECT_TRUE(out.fitness == fitness || (std::isnan(out.fitness) && std::isnan(fitness)));
  }
}

TEST(Constant_fit, stays_out_of_what_it_does_not_cover) {
  Law_fixture fx([](double x, double) { return 2.5 * std::exp(-1.3 * x); });
  const auto untouched = [&](Solution s, const char* what) {
    SCOPED_TRACE(what);
    const std::string before = dump(s);
    const evo::Constant_fit_outcome out = evo::fit_constants(s, fx.context(), 40, s.fitness(fx.context()));
    EXPECT_FALSE(out.applicable);
    EXPECT_FALSE(out.kept);
    EXPECT_EQ(out.work, 0);
    EXPECT_EQ(dump(s), before);
  };

  fx.f.settings.nonlinear_constant_fit = false;
  untouched(fx.candidate("0.8*exp(x0*-0.4)"), "switched off");
  fx.f.settings.nonlinear_constant_fit = true;

  untouched(fx.candidate("x0*x1"), "no constants");
  untouched(fx.candidate("0.8*factorial(x0)"), "an operator without a slope rule");

  const math::Expression relation = fx.f.settings.search_relation;
  fx.f.settings.search_relation = eq(var(2), add(call(0, {var(0), var(1)}), var(1)));
  untouched(fx.candidate("0.8*exp(x0*-0.4)"), "a call inside a larger side");
  fx.f.settings.search_relation = relation;

  // An equation the call does not name.
  Solution other = fx.candidate("0.8*exp(x0*-0.4)");
  fx.f.settings.search_relation = eq(var(2), call(3, {var(0), var(1)}));
  untouched(other, "a call of a missing equation");
}

// The settings a search runs on are built from the user's (prepared data, views, history
// limits): the fit must apply there, not only to hand-made settings.
TEST(Constant_fit, applies_to_the_settings_a_search_runs_on) {
  auto user = std::make_shared<evo::Desktop_settings>();
  user->set_variables({"x0", "x1", "y"});
  math::Data_set data;
  math::Data_series series(400, 4);
  hv::Random_state g(5);
  for (int r = 0; r < 400; ++r) {
    const double x0 = 1 + 4 * hv::random_uniform01(g), x1 = 1 + 4 * hv::random_uniform01(g);
    series.x[0][r] = r + 1;
    series.x[1][r] = x0;
    series.x[2][r] = x1;
    series.x[3][r] = x0 / (std::exp(x0 / x1) - 1);
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *user->data_original = data;
  user->set_search_relation(math::Expression::from_string("y = f(x0, x1)", user->context), true);
  user->fitness_metric = 1;
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  ASSERT_TRUE(settings->nonlinear_constant_fit);

  evo::Fitness_predictor predictor;
  for (int r = 0; r < 400; r += 13) predictor.samples.push_back({0, r});
  const evo::Fitness_context context{settings.get(), &predictor, 0};
  Solution s;
  ASSERT_TRUE(s.parse_for_settings("f = x0/(exp(0.4*x0/x1) - 1)", *settings, true));
  const double before = s.fitness(context);
  const evo::Constant_fit_outcome out = evo::fit_constants(s, context, 30, before);
  ASSERT_TRUE(out.applicable);
  ASSERT_TRUE(out.kept);
  EXPECT_LT(s.error(*settings->full_view, *settings, 0), 1e-10 * before);
}

// The island's allowance: the first fits are paid from the opening credit, further ones only
// as the island's own evaluation work grows.
TEST(Constant_fit, budget_follows_the_island_work) {
  Law_fixture fx([](double x, double) { return 2.5 * std::exp(-1.3 * x); });
  evo::Constant_fit_budget budget;
  int fitted = 0;
  for (int k = 0; k < 200; ++k) {
    evo::Individual<Solution> x;
    x.encoding = fx.candidate("0.8*exp(x0*-0.4)");
    x.fitness = x.encoding.fitness(fx.context());
    if (budget.fit(x, fx.context(), 0, 60)) ++fitted;
  }
  EXPECT_GE(fitted, 1);
  EXPECT_LT(fitted, 200);
  const std::int64_t spent = budget.spent();
  EXPECT_LE(spent, 20000 + 40 * 256 * 3);

  evo::Individual<Solution> later;
  later.encoding = fx.candidate("0.8*exp(x0*-0.4)");
  later.fitness = later.encoding.fitness(fx.context());
  EXPECT_TRUE(budget.fit(later, fx.context(), 100000, 60));
  // Single precision on the predictor rows: the law itself scores about 1e-15.
  EXPECT_LT(later.fitness, 1e-10);
}

}  // namespace
