// A seeded search gives the front it gave when this test was written: three islands (one of
// each selection scheme) sharing a tracker and a migration queue, stepped in turn on this
// thread over y = x0 x1 + sin(x2) with 32 predictor samples. Work done to make the engine
// faster must leave every draw, evaluation and offer as it was; a change in any of them
// changes the fingerprints below. The search's target complexity stays 0 for its first 500
// generations, so a second test holds it high to reach the redraws of breeding.

#include "evo/engine/coevolution_system.hpp"
#include "evo/engine/fitness_predictor.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/engine/solution_population.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "support/archive_text.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace seeded_front_test {

namespace op = math::op;

// y = x0 x1 + sin(x2) on 400 rows, x uniform in [-2, 2]; + - * / sin cos exp log and
// constants; metric 1.
std::shared_ptr<evo::Desktop_settings> sine_product_settings() {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"x0", "x1", "x2", "y"});
  math::Data_set data;
  constexpr int rows = 400;
  math::Data_series series(rows, 5);
  hv::Random_state g(20250);
  for (int r = 0; r < rows; ++r) {
    double x[3];
    for (double& v : x) v = 4 * hv::random_uniform01(g) - 2;
    series.x[0][r] = r + 1;
    for (int i = 0; i < 3; ++i) series.x[static_cast<std::size_t>(i + 1)][r] = x[i];
    series.x[4][r] = x[0] * x[1] + std::sin(x[2]);
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *s->data_original = data;
  s->set_search_relation(math::Expression::from_string("y = f(x0, x1, x2)", s->context), true);
  for (unsigned id = 0; id < op::num_ops; ++id) {
    const bool kept = id == op::CONSTANT || id == op::INPUT_VARIABLE || id == op::ADD || id == op::SUBTRACT ||
                      id == op::MULTIPLY || id == op::DIVIDE || id == op::SIN || id == op::COS ||
                      id == op::EXP || id == op::LOG;
    s->set_building_block(id, kept, -1);
  }
  s->fitness_metric = 1;
  s->predictor_samples = 32;
  return s;
}

void fixed_trainer_seed(hv::Random_state& g) { g.seed(977u); }

std::uint64_t fnv1a(std::uint64_t h, const std::string& text) {
  for (const unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

struct Search_record {
  std::vector<std::string> front;  // text, both objectives and age of each training-front member
  std::uint64_t fingerprint = 0;   // of the front, every island's members and generator
  std::int64_t candidates = 0;
};

// A fresh tracker whose target complexity stands at `target` until far beyond the searches
// here, so that half of the children are redrawn until they reach it (or given up).
void hold_target(evo::Safe_solution_tracker& tracker, std::int32_t target) {
  std::string text = plx_test::to_text(evo::Safe_solution_tracker{});
  // A fresh tracker's text ends with "0 0 0 0": target, its generation, gens count, item version.
  text.erase(text.size() - std::string(" 0 0 0 0\n").size());
  text += " " + std::to_string(target) + " 1000000000 0 0\n";
  plx_test::from_text(text, tracker);
}

// The recording predates the least-squares constant fit, so it runs with the fit off.
Search_record seeded_search(int generations, bool nonlinear_fit = false, std::size_t island_count = 3) {
  const auto user = sine_product_settings();
  user->nonlinear_constant_fit = nonlinear_fit;
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  std::vector<evo::Coevolution_system> islands(island_count, evo::island_template(&tracker, &queue));
  std::vector<hv::Random_state> generators;
  for (std::uint32_t i = 0; i < islands.size(); ++i) {
    islands[i].island = i;
    islands[i].trainers.seed_update = fixed_trainer_seed;
    generators.emplace_back(i);
  }
  for (int g = 0; g < generations; ++g)
    for (std::size_t i = 0; i < islands.size(); ++i) islands[i].step(generators[i], *settings);

  Search_record r;
  std::uint64_t h = 0xcbf29ce484222325ull;
  char buffer[96];
  for (const auto& item : tracker.training_front().front) {
    std::snprintf(buffer, sizeof buffer, " %.17g %.17g %lld", item.metrics[0], item.metrics[1],
                  static_cast<long long>(item.object.age));
    r.front.push_back(item.object.encoding.to_string(settings->context, 1000) + buffer);
    h = fnv1a(h, r.front.back());
  }
  for (std::size_t i = 0; i < islands.size(); ++i) {
    for (const auto& x : islands[i].solutions.members) {
      std::snprintf(buffer, sizeof buffer, " %.17g %lld", x.fitness, static_cast<long long>(x.age));
      h = fnv1a(h, x.encoding.to_string(settings->context, 1000) + buffer);
    }
    h = fnv1a(h, std::to_string(hv::random_state_word(generators[i])));
    r.candidates += islands[i].solutions.load_candidate_evaluations();
  }
  r.fingerprint = h;
  return r;
}

// Recorded with g++ 12 and glibc's libm on x86-64: a toolchain whose sin or exp rounds
// differently may need a new recording, which a change to the engine never does.
TEST(Seeded_search, gives_the_recorded_front) {
  const Search_record r = seeded_search(300);
  const std::vector<std::string> recorded = {
      "f = x2 1.9688508616783427 1 1",
      "f = x0*x1 0.60123813797785097 3 18",
      "f = 0.641916865200877*x2 + x0*x1 0.03065947680638403 7 39",
      "f = x2 + x0*x1 0.20563936359863189 5 40",
      "f = x0*x1 + sin(x2) 4.4821642342102941e-34 8 50",
  };
  EXPECT_EQ(r.front, recorded);
  EXPECT_EQ(r.candidates, 121837);
  EXPECT_EQ(r.fingerprint, 2623562218797856290u);
}

// The least-squares fit adds no source of variation of its own: no clock, no unordered walk.
// It must also take part: some offered candidate gets fitted constants, so the fronts with
// and without it differ.
TEST(Seeded_search, repeats_exactly_with_the_nonlinear_constant_fit) {
  const Search_record first = seeded_search(300, true, 1);
  const Search_record second = seeded_search(300, true, 1);
  EXPECT_EQ(first.front, second.front);
  EXPECT_EQ(first.candidates, second.candidates);
  EXPECT_EQ(first.fingerprint, second.fingerprint);
  EXPECT_NE(first.fingerprint, seeded_search(300, false, 1).fingerprint);
}

// Breeding's redraws: one population bred and selected, never offering to its tracker, whose
// target complexity therefore stays where it was set. With a target above what most children
// reach, half of them are drawn again and again, and some parents get none in 100 tries.
// The speed-ups of the redraw loop must leave every try's draws as they were.
Search_record seeded_breeding(int generations, std::int32_t target) {
  const auto user = sine_product_settings();
  // Recorded before the least-squares constant fit, as the search above.
  user->nonlinear_constant_fit = false;
  const std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  evo::Safe_solution_tracker tracker;
  hold_target(tracker, target);
  evo::Fitness_predictor predictor;
  for (std::int32_t r = 0; r < 32; ++r) predictor.samples.push_back({0, 12 * r});
  const evo::Fitness_context context{settings.get(), &predictor, 2};
  evo::Solution_population population;
  population.tracker = &tracker;
  hv::Random_state rng(7u);
  for (int g = 0; g < generations; ++g) {
    for (auto& x : population.members) x.fitness = x.encoding.optimized_fitness(rng, context);
    population.refill(rng, context);
    population.breed(rng, context);
    population.select(context);
    for (auto& x : population.members) ++x.age;
    population.store_generation(population.generation + 1);
  }

  Search_record r;
  std::uint64_t h = 0xcbf29ce484222325ull;
  char buffer[64];
  for (const auto& x : population.members) {
    std::snprintf(buffer, sizeof buffer, " %.17g %lld", x.fitness, static_cast<long long>(x.age));
    h = fnv1a(h, x.encoding.to_string(settings->context, 1000) + buffer);
  }
  h = fnv1a(h, std::to_string(hv::random_state_word(rng)));
  r.fingerprint = h;
  r.candidates = population.load_candidate_evaluations();
  return r;
}

TEST(Seeded_search, breeds_the_recorded_population_under_a_held_target) {
  struct Case {
    std::int32_t target;
    int generations;
    std::int64_t candidates;
    std::uint64_t fingerprint;
  };
  for (const Case& c : std::vector<Case>{
           {20, 150, 10236, 653360188292634232u},
           {45, 150, 7650, 13813234872708467650u},
           {100, 60, 2852, 17783519675980439759u},
       }) {
    const Search_record r = seeded_breeding(c.generations, c.target);
    EXPECT_EQ(r.candidates, c.candidates) << c.target;
    EXPECT_EQ(r.fingerprint, c.fingerprint) << c.target;
  }
}

}  // namespace seeded_front_test
