#pragma once
// A search as the results tab sees it: a 40-row y = f(x) data set, the final settings built
// from the user's settings, and results whose front is given as (error, complexity) pairs of
// parsed solutions, kept in the order given.

#include "desktop/views/results_inputs.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

class ResultsFixture {
 public:
  ResultsInputs inputs;

  // Columns "<row>", x = r / 4 and y = 2 x + 1 plus a small wobble; `relation` in "x" and "y".
  explicit ResultsFixture(const std::string& relation = "y = f(x)", int rows = 40) {
    auto data = std::make_shared<math::Data_set>();
    math::Data_series s(rows, 3);
    for (int r = 0; r < rows; ++r) {
      s.x[0][r] = r + 1;
      s.x[1][r] = r / 4.0;
      s.x[2][r] = 2.0 * (r / 4.0) + 1 + 0.1 * std::sin(r);
    }
    data->series.push_back(std::move(s));
    data->update_stats();
    inputs.settings = std::make_shared<evo::Desktop_settings>();
    inputs.settings->set_variables({"x", "y"});
    *inputs.settings->data_original = *data;
    inputs.settings->set_search_relation(math::Expression::from_string(relation, inputs.settings->context), true);
    rebuild();
  }

  // The final settings afresh from the user's settings, the results emptied.
  void rebuild() {
    inputs.searchSettings = evo::make_search_settings(*inputs.settings, inputs.settings->data_holder, true);
    inputs.reportSettings = evo::make_report_settings(*inputs.settings, inputs.settings->data_holder);
    inputs.results = std::make_shared<evo::Results>();
    inputs.results->set_search_context(*inputs.searchSettings, true);
  }

  void setMetric(int metric) {
    inputs.settings->fitness_metric = metric;
    inputs.searchSettings->fitness_metric = metric;
    inputs.reportSettings->fitness_metric = metric;
  }

  // A solution whose first equation is `equation`, read in the search's nested context 0.
  evo::Solution solution(const std::string& equation) const {
    evo::Solution s;
    s.equations.push_back(program_of(equation, inputs.results->search_context.function_context.at(0)));
    return s;
  }

  void add(const std::string& equation, double error, double complexity) {
    evo::Individual<evo::Solution> member;
    member.encoding = solution(equation);
    member.fitness = error;
    inputs.results->solutions.front.emplace_back(member, std::array<double, 2>{error, complexity});
  }

  // Items "k*x + 1" (k = 1, 2, ...) with the given errors and complexities.
  void addFront(const std::vector<std::pair<double, double>>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
      add(std::to_string(i + 1) + "*x + 1", items[i].first, items[i].second);
  }

  // Training rows 0 .. split - 1, validation rows split .. end, in the report settings.
  void splitReportRows(int split) {
    auto& training = inputs.reportSettings->training_view->rows;
    auto& validation = inputs.reportSettings->validation_view->rows;
    const std::vector<std::int32_t> all = inputs.reportSettings->full_view->rows.at(0);
    training.assign(1, std::vector<std::int32_t>(all.begin(), all.begin() + split));
    validation.assign(1, std::vector<std::int32_t>(all.begin() + split, all.end()));
  }
};

}  // namespace plx_test
