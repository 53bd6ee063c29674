#pragma once
// examples/kepler.csv, the README's first data set, and the test whether a model is Kepler's
// third law: shared by the model-choice tests and the benchmark that repeats the first search.

#include "evo/settings/results.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/kernels/vec.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plx_test {

struct Kepler_data {
  std::vector<double> axis, period;
};

// The planets' axes and periods; empty when the file does not have the columns
// planet,axis,period.
inline Kepler_data read_kepler(const std::string& path) {
  std::ifstream in(path);
  Kepler_data data;
  std::string line;
  if (!std::getline(in, line) || line != "planet,axis,period") return data;
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string planet, axis, period;
    std::getline(cells, planet, ',');
    std::getline(cells, axis, ',');
    std::getline(cells, period, ',');
    data.axis.push_back(std::stod(axis));
    data.period.push_back(std::stod(period));
  }
  return data;
}

// The right side of front member i over the view's first series (the search's own view, which
// maps the search context's variables onto the data's columns).
inline std::vector<double> right_side_values(const evo::Results& r, int i, const math::Data_set_view& view) {
  const math::Expression display = r.solutions[static_cast<std::size_t>(i)].object.encoding.build_display_expression(
      r.search_context, r.search_relation, true, false, false);
  math::Vec<double> values;
  if (display.args.size() == 2) display.args[1].evaluate_series_double_standalone(view, 0, r.search_context, values);
  values.expand();
  return std::vector<double>(values.data.begin(), values.data.end());
}

// Whether the model's values are a·axis^b alone, b within 0.01 of 1.5: ln of them is an exact
// straight line in ln axis.
inline bool is_three_halves_law(const std::vector<double>& axis, const std::vector<double>& model) {
  if (model.size() != axis.size() || axis.empty()) return false;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(axis.size());
  for (std::size_t r = 0; r < axis.size(); ++r) {
    if (!(model[r] > 0)) return false;
    const double u = std::log(axis[r]), v = std::log(model[r]);
    sx += u, sy += v, sxx += u * u, sxy += u * v;
  }
  const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double a = (sy - b * sx) / n;
  double worst = 0;
  for (std::size_t r = 0; r < axis.size(); ++r)
    worst = std::max(worst, std::fabs(std::log(model[r]) - a - b * std::log(axis[r])));
  return worst < 1e-9 && std::fabs(b - 1.5) < 0.01;
}

}  // namespace plx_test
