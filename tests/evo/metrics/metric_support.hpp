#pragma once
// A small data set and settings for the error metrics: column 0 is the target y, column 1 the
// model's value p; the search relation is y = f0(p) with f0(x0) = x0, so that every family
// compares the same two columns: A and B through the solution, C as the sides y and p.

#include "evo/engine/fitness_predictor.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "support/expression_builders.hpp"
#include "support/resource_counts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace plx_test {

// One data row: target, model value, weight.
struct Metric_row {
  double lhs = 0.0;
  double rhs = 0.0;
  double w = 1.0;
};

inline math::Context metric_context() {
  math::Context ctx = context_of({"y", "p"});
  ctx.num_functions = 1;
  ctx.function_context.push_back(context_of({"x0"}));
  return ctx;
}

class Metric_fixture {
 public:
  evo::Search_settings settings{evo::Desktop_settings()};
  evo::Solution solution;
  math::Expression lhs = var(0);
  math::Expression rhs = var(1);

  // One series per list; the view carries weights when any row's weight is not 1.
  explicit Metric_fixture(const std::vector<std::vector<Metric_row>>& series) {
    auto data = std::make_shared<math::Data_set>();
    bool weighted = false;
    for (const auto& rows : series) {
      math::Data_series s;
      s.x.resize(2);
      for (const Metric_row& r : rows) {
        s.x[0].push_back(r.lhs);
        s.x[1].push_back(r.rhs);
        weighted = weighted || !(r.w == 1.0);
      }
      data->series.push_back(std::move(s));
    }
    data->update_stats();
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.full_view->weights.clear();
    // Stored NaN and infinite values reach the evaluators as they are, not repaired.
    settings.full_view->value_mode = math::Data_set_view::raw_mode;
    if (weighted) {
      for (const auto& rows : series) {
        std::vector<double> w;
        for (const Metric_row& r : rows) w.push_back(r.w);
        settings.full_view->weights.push_back(std::move(w));
      }
    }
    settings.training_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.validation_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.context = metric_context();
    settings.search_relation = eq(var(0), call(0, {var(1)}));
    solution.equations.push_back(math::Bytecode(var(0)));
  }
  explicit Metric_fixture(const std::vector<Metric_row>& rows) : Metric_fixture(std::vector<std::vector<Metric_row>>{rows}) {}

  math::Data_set_view& view() { return *settings.full_view; }
  std::int64_t evaluations() const { return settings.evaluations.load(); }

  // Every position of every series once, in order.
  std::vector<evo::Predictor_sample> every_row() const {
    std::vector<evo::Predictor_sample> samples;
    const auto& rows = settings.full_view->rows;
    for (std::size_t s = 0; s < rows.size(); ++s)
      for (std::size_t p = 0; p < rows[s].size(); ++p)
        samples.push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(p)});
    return samples;
  }
};

inline constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

// Equal to 1e-12 relative; NaN equals NaN, infinities themselves.
inline ::testing::AssertionResult metric_near(double actual, double expected) {
  if (std::isnan(expected) ? std::isnan(actual)
                           : (actual == expected ||
                              (std::isfinite(expected) && std::fabs(actual - expected) <= 1e-12 * std::fabs(expected))))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "value " << actual << " expected " << expected;
}

}  // namespace plx_test
