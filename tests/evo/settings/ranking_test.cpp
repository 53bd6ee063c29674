// The ranking of a front by information criterion on small exact data sets: whatever the split
// and the error metric, the exact law must outrank constants, a proportional model and an
// overfitted polynomial, with the criterion's rows and parameters those the error rests on.

#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using plx_test::program_of;

std::string number(double v) {
  std::array<char, 40> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
  const std::string text(buffer.data(), end);
  return v < 0 ? "(" + text + ")" : text;
}

// The least-squares polynomial of `degree` through (x, y), as a formula in x (the name the
// nested function reads its input by).
std::string polynomial_fit(const std::vector<double>& x, const std::vector<double>& y, int degree) {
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

struct Exact_set {
  const char* name;
  std::vector<double> x;
  std::function<double(double)> law;
  std::string law_text;
};

std::vector<Exact_set> exact_sets() {
  // The semi-major axes of the nine classical planets in astronomical units; the period in
  // years is then a^1.5.
  const std::vector<double> planets{0.387, 0.723, 1.0, 1.524, 5.203, 9.537, 19.19, 30.07, 39.48};
  std::vector<double> steps;
  for (int i = 1; i <= 12; ++i) steps.push_back(0.5 * i);
  return {
      {"kepler", planets, [](double a) { return a * std::sqrt(a); }, "x*sqrt(x)"},
      {"line", steps, [](double x) { return 3 + 2 * x; }, "3 + 2*x"},
      {"parabola", steps, [](double x) { return 1 - x + 0.5 * x * x; }, "1 - x + 0.5*x*x"},
      {"constant", steps, [](double) { return 4.25; }, "4.25"},
  };
}

struct Split {
  const char* name;
  int mode;
  double train;
  double validation;
};

constexpr Split splits[] = {
    {"all points", 0, 1, 1},
    {"extrapolating", 1, 1, 1},
    {"half validation", 2, 0.5, 0.5},
    {"third validation", 2, 2.0 / 3.0, 1.0 / 3.0},
};

// The regression metrics: every metric that judges a numeric prediction against a numeric
// target (the classification, sign and derivative metrics judge other things).
constexpr int metrics[] = {0, 1, 2, 3, 4, 6, 7, 14, 15, 21};

std::shared_ptr<evo::Search_settings> search_settings(const Exact_set& set, const Split& split, int metric) {
  evo::Desktop_settings user;
  user.set_variables({"x", "y"});
  math::Data_series series(static_cast<int>(set.x.size()), 3);
  for (std::size_t r = 0; r < set.x.size(); ++r) {
    series.x[0][r] = static_cast<double>(r + 1);
    series.x[1][r] = set.x[r];
    series.x[2][r] = set.law(set.x[r]);
  }
  user.data_original->series.push_back(std::move(series));
  user.data_original->update_stats();
  user.set_data_mode(split.mode);
  if (split.mode == 2) {
    user.set_data_custom_train_fraction(split.train);
    user.set_data_custom_validation_fraction(split.validation);
  }
  user.fitness_metric = metric;
  user.set_search_relation(math::Expression::from_string("y = f(x)", user.context), true);
  return evo::make_search_settings(user, user.data_holder, true);
}

TEST(Ranking_by_information_criterion, the_exact_law_ranks_first_on_every_split_and_metric) {
  for (const Exact_set& set : exact_sets()) {
    std::vector<double> y;
    for (double x : set.x) y.push_back(set.law(x));
    double mean = 0;
    double xy = 0;
    double xx = 0;
    for (std::size_t r = 0; r < y.size(); ++r) {
      mean += y[r] / static_cast<double>(y.size());
      xy += set.x[r] * y[r];
      xx += set.x[r] * set.x[r];
    }
    const std::vector<std::string> rivals{
        number(mean), number(y.front()), number(xy / xx) + "*x",
        // Six constants through nine to twelve points: a small but real error everywhere.
        polynomial_fit(set.x, y, 5)};
    const bool constant_target = std::string(set.name) == "constant";
    for (const Split& split : splits) {
      for (int metric : metrics) {
        // Correlations and the goodness of fit are undefined on a constant target, and the
        // criterion metrics scale by its spread, which it has none of.
        if (constant_target && (metric == 2 || metric == 3 || metric == 14 || metric == 15)) continue;
        // The proportional rival c*x of a line is the line itself up to scale and offset, which
        // a correlation does not see: for it both are exact.
        if (std::string(set.name) == "line" && metric == 3) continue;
        SCOPED_TRACE(std::string(set.name) + ", " + split.name + ", metric " + std::to_string(metric));
        std::shared_ptr<evo::Search_settings> settings = search_settings(set, split, metric);
        evo::Results results;
        results.set_search_context(*settings, true);
        const math::Context& nested = results.search_context.function_context.at(0);
        std::vector<std::string> texts{set.law_text};
        texts.insert(texts.end(), rivals.begin(), rivals.end());
        for (const std::string& text : texts) {
          evo::Individual<evo::Solution> member;
          member.encoding.equations.push_back(program_of(text, nested));
          const double error = member.encoding.error(*settings->validation_view, *settings, 0);
          const double size = member.encoding.complexity(*settings);
          results.solutions.front.emplace_back(member, std::array<double, 2>{error, size});
        }
        const evo::Akaike_weights w = evo::akaike_weights_for_settings(results, *settings);
        ASSERT_EQ(w.weights.size(), texts.size());
        const auto best = std::max_element(w.weights.begin(), w.weights.end()) - w.weights.begin();
        EXPECT_EQ(best, 0) << "first: " << texts[static_cast<std::size_t>(best)] << " weight "
                           << w.weights[static_cast<std::size_t>(best)] << ", exact law " << w.weights[0];
      }
    }
  }
}

TEST(Ranking_by_information_criterion, criterion_rows_count_the_measured_rows) {
  math::Data_set_view view;
  view.series = {0, 1};
  view.rows = {{0, 1, 2, 3}, {0, 1}};
  math::Context context;
  EXPECT_DOUBLE_EQ(evo::criterion_rows(view, context), 6);
  // Rows inside the history reach are not measured.
  context.max_history_offset = 1;
  EXPECT_DOUBLE_EQ(evo::criterion_rows(view, context), 4);
  context.max_history_offset = 0;
  // Equal weights of any scale count every row; rows weighted down count for less, zero
  // weights not at all.
  view.weights = {{3, 3, 3, 3}, {3, 3}};
  EXPECT_DOUBLE_EQ(evo::criterion_rows(view, context), 6);
  view.weights = {{0.25, 0.25, 1, 1}, {1, 0}};
  EXPECT_DOUBLE_EQ(evo::criterion_rows(view, context), 3.5 * 3.5 / 3.125);
  EXPECT_DOUBLE_EQ(evo::criterion_rows(math::Data_set_view(), context), 0);
}

TEST(Ranking_by_information_criterion, the_criterion_of_one_model) {
  struct Case {
    unsigned metric;
    double error, rows, k, expected;
  } cases[] = {
      {1, 0.5, 100, 2, 100 * std::log(0.5) + 4 + 12.0 / 97},
      // The mean absolute error's likelihood is Laplace: twice the logarithm's weight.
      {0, 0.5, 100, 2, 200 * std::log(0.5) + 4 + 12.0 / 97},
      // A zero error is held at 1e-10 and a correction divisor below 1 at 1.
      {1, 0, 3, 3, 3 * std::log(1e-10) + 6 + 24.0},
      // The criterion metrics store the criterion itself.
      {14, 7.5, 100, 9, 7.5},
      {15, -3, 100, 9, -3},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(evo::information_criterion(c.metric, c.error, c.rows, c.k), c.expected) << c.metric;
}

}  // namespace
