#pragma once
// Formulas in x fitted to points, as texts the tests of the model choice put on a front, and
// the front of such texts.

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/data/data_set_view.hpp"

#include <Eigen/Dense>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace plx_test {

// Shortest round-trip text, a negative number in parentheses.
inline std::string number(double v) {
  std::array<char, 40> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
  const std::string text(buffer.data(), end);
  return v < 0 ? "(" + text + ")" : text;
}

// The least-squares polynomial of `degree` through (x, y), as a formula in x (the name the
// nested function reads its input by).
inline std::string polynomial_fit(const std::vector<double>& x, const std::vector<double>& y, int degree) {
  Eigen::MatrixXd design(static_cast<Eigen::Index>(x.size()), degree + 1);
  Eigen::VectorXd target(static_cast<Eigen::Index>(y.size()));
  for (std::size_t r = 0; r < x.size(); ++r) {
    for (int p = 0; p <= degree; ++p) design(static_cast<Eigen::Index>(r), p) = std::pow(x[r], p);
    target(static_cast<Eigen::Index>(r)) = y[r];
  }
  const Eigen::VectorXd c = design.colPivHouseholderQr().solve(target);
  std::string text = number(c(0));
  for (int p = 1; p <= degree; ++p) text += " + " + number(c(p)) + "*x^" + std::to_string(p);
  return text;
}

// The front members of `texts` (formulas of f's input) with their errors and sizes as the
// search scores them, in the order given.
inline evo::Results front_of_texts(evo::Search_settings& settings, const std::vector<std::string>& texts) {
  evo::Results results;
  results.set_search_context(settings, true);
  const math::Context& nested = results.search_context.function_context.at(0);
  for (const std::string& text : texts) {
    evo::Individual<evo::Solution> member;
    member.encoding.equations.push_back(program_of(text, nested));
    const double error = member.encoding.error(*settings.validation_view, settings, 0);
    const double size = member.encoding.complexity(settings);
    results.solutions.front.emplace_back(member, std::array<double, 2>{error, size});
  }
  return results;
}

}  // namespace plx_test
