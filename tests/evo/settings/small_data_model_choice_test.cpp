// The model choice on small data: every coefficient a model fitted, the linear refit's weights
// and intercept and the noise scale included, counts as a parameter, and a model that nearly
// interpolates the rows is never suggested. The last tests run the search itself on
// examples/kepler.csv, eight planets, the data set of the README's first search.

#include "evo/engine/coevolution_system.hpp"
#include "evo/engine/linear_population.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/settings/curved_constants.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "fit_texts.hpp"
#include "kepler_law.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/nan_last_less.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace op = math::op;
using plx_test::is_three_halves_law;
using plx_test::Kepler_data;
using plx_test::number;
using plx_test::polynomial_fit;
using plx_test::program_of;

// The user's settings of `relation` over columns named `names` (after the row numbers).
std::shared_ptr<evo::Desktop_settings> settings_over(const std::vector<std::string>& names,
                                                     const std::vector<std::vector<double>>& columns,
                                                     const char* relation) {
  auto user = std::make_shared<evo::Desktop_settings>();
  user->set_variables(names);
  const int rows = static_cast<int>(columns.front().size());
  math::Data_series series(rows, static_cast<int>(columns.size()) + 1);
  for (int r = 0; r < rows; ++r) {
    series.x[0][r] = r + 1;
    for (std::size_t c = 0; c < columns.size(); ++c) series.x[c + 1][r] = columns[c][static_cast<std::size_t>(r)];
  }
  user->data_original->series.push_back(std::move(series));
  user->data_original->update_stats();
  user->set_search_relation(math::Expression::from_string(relation, user->context), true);
  return user;
}

// The additive terms at the top of an expression: each is a term the refit gave a weight, or
// its intercept.
int additive_terms(const math::Expression& e) {
  if (e.op.id == op::ADD || e.op.id == op::SUBTRACT) {
    int n = 0;
    for (const math::Expression& a : e.args) n += additive_terms(a);
    return n;
  }
  if (e.op.id == op::NEGATE && e.args.size() == 1) return additive_terms(e.args[0]);
  return 1;
}

// ---- The linear refit's parameters ----

TEST(Fitted_parameters, count_every_weight_and_the_intercept_of_the_linear_refit) {
  // A cubic with an intercept, measured with a little noise on 30 rows: the linear population
  // fits sums of powers of x, each with its weight, plus the intercept.
  hv::Random_state g(31);
  std::vector<double> x, y;
  for (int r = 0; r < 30; ++r) {
    x.push_back(0.2 * r - 3);
    y.push_back(4 - 2 * x.back() + 0.5 * x.back() * x.back() * x.back() + 0.05 * hv::random_normal(g));
  }
  const auto user = settings_over({"x", "y"}, {x, y}, "y = f(x)");
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  evo::Linear_population population(settings, 0, 1, &tracker, &queue);
  population.run();

  evo::Results results;
  results.set_search_context(*settings, true);
  results.solutions = tracker.training_front();
  ASSERT_GE(results.solutions.size(), 3u);
  int largest = 0;
  for (const auto& member : results.solutions.front) {
    const evo::Solution& s = member.object.encoding;
    const math::Expression display =
        s.build_display_expression(results.search_context, results.search_relation, true, false, false);
    ASSERT_EQ(display.args.size(), 2u);
    const int terms = additive_terms(display.args[1]);
    largest = std::max(largest, terms);
    SCOPED_TRACE(s.display_text_with(results.search_context, results.search_relation, true, false, "%.4g"));
    // The weights and the intercept, and the noise scale the likelihood fits.
    EXPECT_EQ(evo::fitted_parameters(s, results.search_relation), terms + 1);
  }
  // The refit made models of several weighted terms, not only single ones.
  EXPECT_GE(largest, 3);

  // And the model choice counts them so.
  const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
  for (std::size_t i = 0; i < results.solutions.size(); ++i)
    EXPECT_EQ(choice.parameters[i], evo::fitted_parameters(results.solutions[i].object.encoding, results.search_relation));
}

// The search's start refuses data of fewer rows than this count: it must be what the simplest
// members really fit, a constant or a bare input of each function.
TEST(Fitted_parameters, the_simplest_members_have_the_fewest_parameters) {
  const auto user = settings_over({"x", "y"}, {{1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 12}}, "y = f(x)");
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  const evo::Results results = plx_test::front_of_texts(*settings, {"3", "x", "2*x + 1", "x*x"});
  std::vector<double> parameters;
  for (const auto& member : results.solutions.front)
    parameters.push_back(evo::fitted_parameters(member.object.encoding, results.search_relation));
  EXPECT_EQ(parameters, (std::vector<double>{2, 2, 3, 2}));
  EXPECT_EQ(evo::fewest_parameters(settings->context.num_functions), 2);
  EXPECT_EQ(evo::fewest_parameters(2), 3);
  EXPECT_EQ(evo::fewest_parameters(0), 2);  // a relation is searched for one function at least
}

// ---- Constants that bend the model ----

TEST(Curved_constants, count_the_constants_that_change_the_models_shape) {
  std::vector<double> x, y;
  for (int r = 0; r < 12; ++r) {
    x.push_back(0.5 + 0.75 * r);
    y.push_back(1 + x.back());
  }
  const auto user = settings_over({"x", "y"}, {x, y}, "y = f(x)");
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  const struct Case {
    const char* formula;
    double curved;
  } cases[] = {
      // Coefficients and intercepts, and constants that are coefficients in disguise.
      {"3 + 2*x", 0},
      {"1.7*x*sqrt(x)", 0},
      {"x*sqrt(0.998*x)", 0},
      {"log(2.5*x) + 0.3*x", 0},
      {"exp(0.4 + x)", 0},
      {"2*x*x", 0},
      // A frequency and a phase, a rate, an exponent, a shift: each changes the shape.
      {"0.5*cos(1.03*x + 0.4)", 2},
      {"2.5*exp(-0.3*x)", 1},
      {"x^1.4", 1},
      {"x/(2.5 + x)", 1},
      {"sqrt(x + 0.5) + 3*x", 1},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) texts.push_back(c.formula);
  const evo::Results r = plx_test::front_of_texts(*settings, texts);
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(evo::curved_constants(r.solutions[i].object.encoding, r.search_context, r.search_relation,
                                    *settings->validation_view),
              cases[i].curved)
        << texts[i];
  EXPECT_EQ(evo::front_curved_constants(r, *settings)[6], 2);

  // On many rows the correction they weigh in vanishes, and they are not counted.
  std::vector<double> many_x, many_y;
  for (int k = 0; k <= 3 * evo::curved_constants_rows; ++k) {
    many_x.push_back(0.01 * k);
    many_y.push_back(std::cos(many_x.back()));
  }
  const auto many = settings_over({"x", "y"}, {many_x, many_y}, "y = f(x)");
  const std::shared_ptr<evo::Search_settings> large = evo::make_search_settings(*many, many->data_original, true);
  const evo::Results cosine = plx_test::front_of_texts(*large, {"cos(1.0*x)"});
  EXPECT_EQ(evo::front_curved_constants(cosine, *large), std::vector<double>{0});
}

// ---- Tiny data sets ----

// The least-squares multiple of `term` (a formula in x evaluated by `f`).
std::string multiple_of(const std::string& term, const std::function<double(double)>& f, const std::vector<double>& x,
                        const std::vector<double>& y) {
  double fy = 0, ff = 0;
  for (std::size_t r = 0; r < x.size(); ++r) {
    fy += f(x[r]) * y[r];
    ff += f(x[r]) * f(x[r]);
  }
  return number(fy / ff) + "*" + term;
}

// The front of the texts sorted by error, as the results hold it.
evo::Results sorted_front_of_texts(evo::Search_settings& settings, const std::vector<std::string>& texts) {
  evo::Results results = plx_test::front_of_texts(settings, texts);
  std::stable_sort(results.solutions.front.begin(), results.solutions.front.end(),
                   [](const auto& a, const auto& b) { return math::nan_last_less(a.metrics[0], b.metrics[0]); });
  return results;
}

TEST(Model_choice_on_tiny_data, never_suggests_a_polynomial_through_the_points) {
  struct Law {
    const char* name;
    std::function<double(double)> f;
    // The law's formula, or empty for pure noise (whose model is the mean).
    std::string text;
    double noise;
  };
  const Law laws[] = {
      {"line", [](double v) { return 3 + 2 * v; }, "3 + 2*x", 0},
      {"power law", [](double v) { return 1.7 * v * std::sqrt(v); }, "1.7*x*sqrt(x)", 0},
      {"noisy line", [](double v) { return 3 + 2 * v; }, "", 0.3},
      {"noise", [](double) { return 5.0; }, "", 1},
  };
  for (const int n : {5, 8, 12, 20}) {
    for (const Law& law : laws) {
      hv::Random_state g(static_cast<std::uint32_t>(100 + n));
      std::vector<double> x, y;
      for (int r = 0; r < n; ++r) {
        x.push_back(0.5 + 0.75 * r);
        y.push_back(law.f(x.back()) + law.noise * hv::random_normal(g));
      }
      double mean = 0;
      for (double v : y) mean += v / n;
      // Through every point, and through all but one's worth of freedom.
      const std::string interpolating = polynomial_fit(x, y, n - 1);
      const std::string nearly = polynomial_fit(x, y, n - 2);
      std::vector<std::string> texts{interpolating, nearly, polynomial_fit(x, y, 1), number(mean),
                                     multiple_of("x", [](double v) { return v; }, x, y)};
      if (!law.text.empty()) texts.push_back(law.text);
      for (const int metric : {0, 1}) {
        SCOPED_TRACE(std::string(law.name) + ", " + std::to_string(n) + " rows, metric " + std::to_string(metric));
        const auto user = settings_over({"x", "y"}, {x, y}, "y = f(x)");
        user->fitness_metric = metric;
        const std::shared_ptr<evo::Search_settings> settings =
            evo::make_search_settings(*user, user->data_original, true);
        const evo::Results results = sorted_front_of_texts(*settings, texts);
        // The fixture has teeth: the interpolating polynomial is the most accurate member.
        const auto& front = results.solutions.front;
        ASSERT_EQ(front.size(), texts.size());
        const std::string first = front[0].object.encoding.to_string(results.search_context, 1);
        const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
        const auto s = static_cast<std::size_t>(choice.suggested);
        const std::string suggested = front[s].object.encoding.to_string(results.search_context, 1);
        EXPECT_LE(choice.parameters[s], std::max(2, n - 3)) << suggested;
        for (std::size_t i = 0; i < front.size(); ++i) {
          if (choice.parameters[i] < n - 2) continue;
          EXPECT_NE(static_cast<int>(i), choice.suggested) << suggested;
          // Nor is it shown above any model the rows can judge, whatever its weight.
          for (std::size_t j = 0; j < front.size(); ++j)
            if (choice.parameters[j] < n - 2) {
              EXPECT_GT(choice.rank[i], choice.rank[j]) << i << " above " << j;
            }
        }
        // On eight rows or more an exact law is the suggestion, and noise is the mean.
        if (n >= 8 && law.noise == 0) {
          EXPECT_NEAR(front[s].metrics[0], 0, 1e-6) << suggested;
          EXPECT_LE(choice.parameters[s], 3) << suggested;
        }
        if (std::string(law.name) == "noise") {
          EXPECT_EQ(choice.parameters[s], 2) << suggested;
        }
      }
    }
  }
}

TEST(Model_choice_on_tiny_data, the_error_floor_follows_the_targets_units) {
  // An exact line and an exact polynomial through it, in three units. Both are exact up to
  // rounding, which is relative to the target's size: under a floor fixed in absolute terms the
  // large unit's rounding noise rose above it and decided between them, while the others were
  // held at the floor and judged by their parameters alone.
  std::vector<double> x, y;
  for (int r = 0; r < 12; ++r) {
    x.push_back(1 + 0.5 * r);
    y.push_back(1 + 2 * x.back());
  }
  std::vector<double> deltas_at_one;
  for (const double unit : {1.0, 1e9, 1e-9}) {
    SCOPED_TRACE(unit);
    std::vector<double> scaled = y;
    for (double& v : scaled) v *= unit;
    const auto user = settings_over({"x", "y"}, {x, scaled}, "y = f(x)");
    user->fitness_metric = 0;
    const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
    const evo::Results results = sorted_front_of_texts(
        *settings, {number(unit) + " + " + number(2 * unit) + "*x", polynomial_fit(x, scaled, 6)});
    const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
    EXPECT_EQ(choice.parameters[static_cast<std::size_t>(choice.suggested)], 3);
    std::vector<double> deltas = choice.weights.delta;
    if (unit == 1.0) {
      deltas_at_one = deltas;
    } else {
      ASSERT_EQ(deltas.size(), deltas_at_one.size());
      for (std::size_t i = 0; i < deltas.size(); ++i) EXPECT_NEAR(deltas[i], deltas_at_one[i], 1e-6) << i;
    }
  }
  // The floor itself: 1e-10 of the scale in the metric's units.
  EXPECT_DOUBLE_EQ(evo::criterion_error_floor(0, 2e-9), 2e-19);
  EXPECT_DOUBLE_EQ(evo::criterion_error_floor(1, 2e-9), 4e-38);
  EXPECT_DOUBLE_EQ(evo::criterion_error_floor(2, 2e-9), 1e-10);
  EXPECT_DOUBLE_EQ(evo::criterion_error_floor(0, 0), 1e-10);
}

// ---- The search on examples/kepler.csv ----

Kepler_data read_kepler() {
  const Kepler_data data = plx_test::read_kepler(PLX_TEST_DATA_DIR "/../../examples/kepler.csv");
  EXPECT_EQ(data.axis.size(), 8u);
  return data;
}

std::uint32_t trainer_seed = 0;
void seeded_trainers(hv::Random_state& g) { g.seed(trainer_seed); }

// A local search as the program runs it, its linear population first and then two islands
// stepped in turn on this thread, so that a seed gives the same search on every run and the
// test depends on no thread's timing.
class Kepler_search {
 public:
  Kepler_search(std::uint32_t seed, const std::vector<unsigned>& extra_blocks) {
    const Kepler_data data = read_kepler();
    auto user = settings_over({"axis", "period"}, {data.axis, data.period}, "period = f(axis)");
    for (const unsigned id : extra_blocks) user->set_building_block(id, true, -1);
    settings_ = evo::make_search_settings(*user, user->data_original, true);
    trainer_seed = seed;
    for (std::uint32_t i = 0; i < 2; ++i) {
      islands_.push_back(evo::island_template(&tracker_, &queue_));
      islands_.back().island = i;
      islands_.back().trainers.seed_update = seeded_trainers;
      generators_.emplace_back(seed * 16 + i);
    }
    evo::Linear_population linear(settings_, 0, 1, &tracker_, &queue_);
    linear.run();
  }

  void step() {
    for (std::size_t i = 0; i < islands_.size(); ++i) islands_[i].step(generators_[i], *settings_);
  }

  // The results as the program reads them: the validation front, sorted by error.
  evo::Results results() const {
    evo::Results r;
    r.set_search_context(*settings_, true);
    r.solutions = tracker_.validation_front();
    std::stable_sort(r.solutions.front.begin(), r.solutions.front.end(),
                     [](const auto& a, const auto& b) { return math::nan_last_less(a.metrics[0], b.metrics[0]); });
    return r;
  }

  const evo::Search_settings& settings() const { return *settings_; }

 private:
  std::shared_ptr<evo::Search_settings> settings_;
  evo::Safe_solution_tracker tracker_;
  evo::Migration_queue queue_;
  std::vector<evo::Coevolution_system> islands_;
  std::vector<hv::Random_state> generators_;
};

std::string text_of(const evo::Results& r, int i) {
  return r.solutions[static_cast<std::size_t>(i)].object.encoding.display_text_with(r.search_context, r.search_relation,
                                                                                     true, false, "%.6g");
}

// The right side of a member over the data's rows.
std::vector<double> predictions(const evo::Results& r, int i, const evo::Search_settings& settings) {
  return plx_test::right_side_values(r, i, *settings.full_view);
}

TEST(Kepler_first_search, default_building_blocks_never_suggest_an_overfit) {
  double most_parameters = 0;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Kepler_search search(seed, {});
    for (int generation = 1; generation <= 400; ++generation) {
      search.step();
      if (generation % 50 != 0) continue;
      const evo::Results r = search.results();
      ASSERT_FALSE(r.solutions.front.empty());
      const evo::Model_choice choice = evo::choose_model_for_settings(r, search.settings());
      const auto s = static_cast<std::size_t>(choice.suggested);
      // Eight rows: at most 4 fitted coefficients, at most rows - 3 parameters with the noise
      // scale.
      EXPECT_LE(r.solutions[s].object.encoding.num_terms(r.search_relation), 4)
          << "generation " << generation << ": " << text_of(r, choice.suggested);
      EXPECT_LE(choice.parameters[s], 8 - 3) << "generation " << generation << ": " << text_of(r, choice.suggested);
      most_parameters = std::max(most_parameters, *std::max_element(choice.parameters.begin(), choice.parameters.end()));
    }
  }
  // The fronts held models of rows - 2 parameters or more, which the suggestion passed over.
  EXPECT_GE(most_parameters, 8 - 2);
}

// The front of the README's first search with Square root as a search of 20 s left it: Kepler's
// law of size 9 beside models that add cos or sin terms of a fitted frequency, which the eight
// planets' deviations from the law let fall an order of magnitude below its error. The
// suggestion is the law, under either error.
TEST(Kepler_first_search, the_law_is_suggested_over_terms_of_a_fitted_frequency) {
  const Kepler_data data = read_kepler();
  const std::vector<std::string> texts = {
      "axis",
      "4.3778919621844627*axis",
      "0.18262070176808931*axis^2",
      "axis*sqrt(axis)",
      "0.99939340704513313*axis*sqrt(axis)",
      "0.001071567427368726 + 0.9993946156459218*axis*sqrt(axis)",
      "0.0027148488109434957*axis + 0.99889875914759396*axis*sqrt(axis) - 0.0016418382596272603",
      // Three or four fitted constants, one of them a frequency inside the call.
      "0.99968073675491653*axis*sqrt(axis) - 0.0017685219935129029*axis*cos(1.0312919573387884*axis)",
      "0.0014755447728143438 + 0.99965715856940651*axis*sqrt(axis) - "
      "0.0016930273959394914*axis*cos(1.0305843625246327*axis)",
      "0.0011190315387568275*axis + 0.9994088400521892*axis*sqrt(axis) - 0.0014713399368021314*axis*cos(1.0265*axis)",
      "0.99988398656702004*axis*sqrt(axis) - 0.00051186108602185084*axis*sqrt(axis)*sin(1.0095659890116284*axis^2)",
      "0.00036206750936519476 + 0.99976357072898014*axis*sqrt(axis) - "
      "0.00046888988941413046*axis*sqrt(axis)*cos(1.0241647887668848*axis)",
  };
  for (const int metric : {0, 1}) {
    SCOPED_TRACE("metric " + std::to_string(metric));
    auto user = settings_over({"axis", "period"}, {data.axis, data.period}, "period = f(axis)");
    user->set_building_block(op::SQRT, true, -1);
    user->fitness_metric = metric;
    const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
    const evo::Results r = sorted_front_of_texts(*settings, texts);
    ASSERT_EQ(r.solutions.size(), texts.size());
    const evo::Model_choice choice = evo::choose_model_for_settings(r, *settings);
    const auto s = static_cast<std::size_t>(choice.suggested);
    EXPECT_EQ(r.solutions[s].metrics[1], 9) << text_of(r, choice.suggested);
    EXPECT_TRUE(is_three_halves_law(data.axis, predictions(r, choice.suggested, *settings)))
        << text_of(r, choice.suggested);
    // The fixture has teeth: the models with a fitted frequency are far more accurate.
    EXPECT_LT(r.solutions.front.front().metrics[0], r.solutions[s].metrics[0] / 4);
  }
}

// The README's first search with the Power or the Square root building block: the law the
// search suggests is Kepler's third law, period = a·axis^1.5, with no term besides.
TEST(Kepler_first_search, with_power_or_square_root_suggests_the_three_halves_law) {
  const Kepler_data data = read_kepler();
  struct Case {
    const char* name;
    unsigned block;
  } cases[] = {{"power", op::POW}, {"square root", op::SQRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kepler_search search(1, {c.block});
    const auto start = std::chrono::steady_clock::now();
    bool found = false;
    std::string last;
    int generation = 0;
    // Well beyond what it takes (a few hundred generations); the test stops once it holds.
    while (!found && generation < 20000) {
      search.step();
      if (++generation % 25 != 0) continue;
      const evo::Results r = search.results();
      if (r.solutions.front.empty()) continue;
      const evo::Model_choice choice = evo::choose_model_for_settings(r, search.settings());
      last = text_of(r, choice.suggested);
      found = is_three_halves_law(data.axis, predictions(r, choice.suggested, search.settings())) &&
              choice.parameters[static_cast<std::size_t>(choice.suggested)] <= 3;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(found) << "suggested after " << generation << " generations: " << last;
    RecordProperty(std::string(c.name == std::string("power") ? "power" : "sqrt") + "_seconds", std::to_string(seconds));
    std::printf("%s: %s after %d generations, %.1f s\n", c.name, last.c_str(), generation, seconds);
  }
}

}  // namespace
