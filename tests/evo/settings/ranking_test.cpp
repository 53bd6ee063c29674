// The ranking of a front by information criterion on small exact data sets: whatever the split
// and the error metric, the exact law must outrank constants, a proportional model and an
// overfitted polynomial, with the criterion's rows and parameters those the error rests on.
// Under 1 % noise the most plausible member is often an overfit that has taken up some noise;
// the model choice must still suggest the exact law, unless its training rows are too few to
// judge a model of its parameters.

#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "fit_texts.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using plx_test::front_of_texts;
using plx_test::number;
using plx_test::polynomial_fit;
using plx_test::program_of;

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

std::shared_ptr<evo::Search_settings> search_settings(const std::vector<double>& x, const std::vector<double>& y,
                                                      const Split& split, int metric) {
  evo::Desktop_settings user;
  user.set_variables({"x", "y"});
  math::Data_series series(static_cast<int>(x.size()), 3);
  for (std::size_t r = 0; r < x.size(); ++r) {
    series.x[0][r] = static_cast<double>(r + 1);
    series.x[1][r] = x[r];
    series.x[2][r] = y[r];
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

std::shared_ptr<evo::Search_settings> search_settings(const Exact_set& set, const Split& split, int metric) {
  std::vector<double> y;
  for (double x : set.x) y.push_back(set.law(x));
  return search_settings(set.x, y, split, metric);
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
        std::vector<std::string> texts{set.law_text};
        texts.insert(texts.end(), rivals.begin(), rivals.end());
        const evo::Results results = front_of_texts(*settings, texts);
        const evo::Akaike_weights w = evo::akaike_weights_for_settings(results, *settings);
        ASSERT_EQ(w.weights.size(), texts.size());
        const auto best = std::max_element(w.weights.begin(), w.weights.end()) - w.weights.begin();
        EXPECT_EQ(best, 0) << "first: " << texts[static_cast<std::size_t>(best)] << " weight "
                           << w.weights[static_cast<std::size_t>(best)] << ", exact law " << w.weights[0];
        const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
        const double training_rows = evo::criterion_rows(*settings->training_view, settings->context);
        // A law with parameters >= the training rows - 2 is not suggested (the parabola's four
        // on the six rows of half the set): too few rows are left to judge it by.
        if (!evo::suggestable(choice.parameters[0], training_rows)) {
          EXPECT_LT(training_rows, 7) << "a split of more rows must suggest the law";
          continue;
        }
        EXPECT_EQ(choice.suggested, 0) << "suggested: " << texts[static_cast<std::size_t>(choice.suggested)];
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
      // The mean absolute error's likelihood is Laplace, whose fitted scale is the error itself:
      // -2 ln L = 2n ln(MAE), as the Gaussian's is n ln(MSE) = 2n ln(RMSE). Not doubled: a factor
      // n here would halve the weight of the data against the parameters.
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

// ---- The model choice under noise ----

// Gaussian draws that repeat on every machine: Box-Muller over the raw output of an engine whose
// sequence the standard fixes (its distributions it does not).
class Normal_draws {
 public:
  explicit Normal_draws(std::uint64_t seed) : engine_(seed) {}
  double normal() {
    const double u = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * uniform());
  }

 private:
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }
  std::mt19937_64 engine_;
};

struct Term {
  std::string text;
  std::function<double(double)> f;
};

struct Fit {
  std::string text;
  double squares;
};

// The least-squares combination of `terms` through (x, y), as a formula in x.
Fit least_squares(const std::vector<Term>& terms, const std::vector<double>& x, const std::vector<double>& y) {
  const auto rows = static_cast<Eigen::Index>(x.size());
  Eigen::MatrixXd design(rows, static_cast<Eigen::Index>(terms.size()));
  Eigen::VectorXd target(rows);
  for (Eigen::Index r = 0; r < rows; ++r) {
    for (std::size_t t = 0; t < terms.size(); ++t)
      design(r, static_cast<Eigen::Index>(t)) = terms[t].f(x[static_cast<std::size_t>(r)]);
    target(r) = y[static_cast<std::size_t>(r)];
  }
  const Eigen::VectorXd c = design.colPivHouseholderQr().solve(target);
  std::string text;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (t > 0) text += " + ";
    const std::string coefficient = number(c(static_cast<Eigen::Index>(t)));
    text += terms[t].text == "1" ? coefficient : coefficient + "*(" + terms[t].text + ")";
  }
  return {text, (design * c - target).squaredNorm()};
}

Term power(int p) {
  return {"x^" + std::to_string(p), [p](double v) { return std::pow(v, p); }};
}

// The sine among a few hundred frequencies that, added to `terms`, takes up the most noise: the
// choice a search makes when it tries many structures on the same rows.
Term best_sine(const std::vector<Term>& terms, const std::vector<double>& x, const std::vector<double>& y,
               double span) {
  Term best;
  double least = std::numeric_limits<double>::infinity();
  for (int j = 1; j <= 300; ++j) {
    const double w = j * std::numbers::pi / span;
    Term sine{"sin(" + number(w) + "*x)", [w](double v) { return std::sin(w * v); }};
    std::vector<Term> with = terms;
    with.push_back(sine);
    const double squares = least_squares(with, x, y).squares;
    if (squares < least) {
      least = squares;
      best = sine;
    }
  }
  return best;
}

struct Noisy_law {
  const char* name;
  double low, high;
  // The law's terms and their true coefficients; the front holds the terms refitted to the noise.
  std::vector<Term> terms;
  std::vector<double> truth;
};

std::vector<Noisy_law> noisy_laws() {
  return {
      {"kepler", 0.3, 40, {{"x*sqrt(x)", [](double a) { return a * std::sqrt(a); }}}, {1}},
      {"line", 0, 10, {{"1", [](double) { return 1.0; }}, {"x", [](double v) { return v; }}}, {3, 2}},
      // The normal density and the relativistic mass m0 / sqrt(1 - v^2/c^2) in units of c.
      {"gaussian", -3, 3, {{"exp(-(x*x)/2)", [](double v) { return std::exp(-v * v / 2); }}},
       {1 / std::sqrt(2 * std::numbers::pi)}},
      {"relativistic mass", 0, 0.9, {{"1/sqrt(1 - x*x)", [](double v) { return 1 / std::sqrt(1 - v * v); }}}, {2}},
  };
}

TEST(Model_choice_under_noise, a_front_holding_the_exact_law_suggests_it_over_its_overfits) {
  constexpr int rows = 200;
  constexpr Split noisy_splits[] = {splits[0], splits[2]};
  constexpr int noisy_metrics[] = {0, 1, 2, 3, 14, 15};
  for (const Noisy_law& law : noisy_laws()) {
    Normal_draws draws(20261217);
    std::vector<double> x;
    std::vector<double> clean;
    double squares = 0;
    for (int r = 0; r < rows; ++r) {
      const double v = law.low + (law.high - law.low) * (r + 0.5) / rows;
      double y = 0;
      for (std::size_t t = 0; t < law.terms.size(); ++t) y += law.truth[t] * law.terms[t].f(v);
      x.push_back(v);
      clean.push_back(y);
      squares += y * y;
    }
    // 1 % noise: a standard deviation of 1 % of the target's root mean square.
    const double sigma = 0.01 * std::sqrt(squares / rows);
    std::vector<double> y = clean;
    for (double& value : y) value += sigma * draws.normal();

    const double span = law.high - law.low;
    std::vector<Term> polynomial = law.terms;
    polynomial.push_back(power(2));
    polynomial.push_back(power(3));
    std::vector<Term> one_sine = law.terms;
    one_sine.push_back(best_sine(law.terms, x, y, span));
    std::vector<Term> two_sines = one_sine;
    two_sines.push_back(best_sine(one_sine, x, y, span));
    std::vector<Term> both = polynomial;
    both.push_back(best_sine(polynomial, x, y, span));
    std::vector<Term> degree_five{{"1", [](double) { return 1.0; }}};
    for (int p = 1; p <= 5; ++p) degree_five.push_back(power(p));
    double mean = 0;
    for (double value : y) mean += value / rows;

    const std::vector<std::string> texts{
        least_squares(law.terms, x, y).text,
        least_squares(polynomial, x, y).text,
        least_squares(one_sine, x, y).text,
        least_squares(two_sines, x, y).text,
        least_squares(both, x, y).text,
        number(mean),
        least_squares({{"x", [](double v) { return v; }}}, x, y).text,
        least_squares(degree_five, x, y).text,
    };
    for (const Split& split : noisy_splits) {
      for (int metric : noisy_metrics) {
        // As on exact data: c*x and the line correlate with the target alike.
        if (std::string(law.name) == "line" && metric == 3) continue;
        SCOPED_TRACE(std::string(law.name) + ", " + split.name + ", metric " + std::to_string(metric));
        std::shared_ptr<evo::Search_settings> settings = search_settings(x, y, split, metric);
        const evo::Results results = front_of_texts(*settings, texts);
        const auto& front = results.solutions.front;
        if (split.mode == 0 && metric == 1) {
          // The fixture is one where accuracy alone picks wrong: every overfit is longer and,
          // holding the law's terms, fits the rows closer.
          for (std::size_t i = 1; i <= 4; ++i) {
            EXPECT_LT(front[i].metrics[0], front[0].metrics[0]) << texts[i];
            EXPECT_GT(front[i].metrics[1], front[0].metrics[1]) << texts[i];
          }
        }
        const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
        EXPECT_EQ(choice.suggested, 0) << "suggested: " << texts[static_cast<std::size_t>(choice.suggested)];
      }
    }
  }
}

}  // namespace
