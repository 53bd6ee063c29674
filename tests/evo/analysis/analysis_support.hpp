#pragma once
// A small search for the solution-analysis tests: variables "<row>", "x", "y" (columns 0, 1,
// 2 of one series), a relation such as y = f(x), report settings over that data (their
// variables and relation may be written otherwise) and results holding the search's context and relation
// with a hand-made front.

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "evo/solution/solution_support.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plx_test {

// The message of the runtime_error that `f` throws, or "no exception".
template <class F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

// The planets' semi-major axes (0.387 to 30.1) and periods, as examples/kepler.csv holds them.
inline const std::vector<double> kepler_axis{0.38709927, 0.72333566, 1.00000261, 1.52371034,
                                             5.202887,   9.53667594, 19.18916464, 30.06992276};
inline const std::vector<double> kepler_period{0.24085, 0.6152, 1.00002, 1.88085, 11.862, 29.4571, 84.0121, 164.79};

struct Analysis_fixture {
  std::shared_ptr<math::Data_set> data = std::make_shared<math::Data_set>();
  std::shared_ptr<evo::Report_settings> report;
  evo::Results results;

  // The columns x and y (of one length), and z when given; "<row>" is added as column 0.
  Analysis_fixture(const std::vector<double>& x, const std::vector<double>& y,
                   const std::string& relation = "y = f(x)", std::vector<std::string> names = {"x", "y"},
                   const std::string& report_relation = "", const std::vector<double>& z = {}) {
    data->series.emplace_back();
    data->series[0].x.resize(z.empty() ? 3 : 4);
    for (std::size_t i = 0; i < x.size(); ++i) {
      data->series[0].x[0].push_back(static_cast<double>(i));
      data->series[0].x[1].push_back(x[i]);
      data->series[0].x[2].push_back(y[i]);
      if (!z.empty()) data->series[0].x[3].push_back(z[i]);
    }
    data->update_stats();

    evo::Desktop_settings searched;
    install(searched, z.empty() ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x", "y", "z"},
            relation);
    results.search_context = searched.context;
    results.search_relation = searched.search_relation;
    results.has_search_context = true;

    evo::Desktop_settings base;
    install(base, std::move(names), report_relation.empty() ? relation : report_relation);
    report = std::make_shared<evo::Report_settings>(base);
    report->data_holder = data;
    report->full_view = math::make_data_set_view(*data);
    report->training_view = math::make_data_set_view(*data);
    report->validation_view = math::make_data_set_view(*data);
  }

  // The variables "<row>" and `names`, then the relation (parsed in that context) with its
  // nested contexts named after the calls' arguments.
  static void install(evo::Base_settings& settings, std::vector<std::string> names, const std::string& relation) {
    settings.set_variables(names);
    settings.Base_settings::set_search_relation(parsed(relation, settings.context), true);
  }

  // A solution whose equation i is equations[i], read in nested context i of the results.
  evo::Solution solution(const std::vector<std::string>& equations) const {
    evo::Solution s;
    for (std::size_t i = 0; i < equations.size(); ++i)
      s.equations.push_back(program_of(equations[i], results.search_context.function_context[i]));
    return s;
  }

  // Appends a front item (the front keeps the order given).
  void add_item(const std::string& equation, double error, double size) {
    evo::Individual<evo::Solution> member;
    member.encoding = solution({equation});
    member.fitness = error;
    results.solutions.front.emplace_back(member, std::array<double, 2>{error, size});
  }
};

}  // namespace plx_test
