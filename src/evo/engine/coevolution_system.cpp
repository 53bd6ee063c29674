#include "evo/engine/coevolution_system.hpp"

#include "evo/engine/orders.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace evo {

namespace {

// The predictors evolve every generation at first and then every other one, so that their
// count stays at half the island's generations plus 10 or 11.
bool predictor_pass_due(const Coevolution_system& island) {
  return island.predictors.generation <= island.solutions.generation / 2 + 10;
}

void run_predictor_pass(Coevolution_system& island, hv::Random_state& rng, Engine_settings& settings) {
  const auto index = static_cast<std::int32_t>(island.island);
  island.trainers.fill(rng, Trainer_context{&settings, index});
  const Predictor_context context{&settings, &island.trainers, index};
  Predictor_population& predictors = island.predictors;
  for (Fitness_predictor& p : predictors.members) p.fitness = p.hill_climb(rng, context);
  predictors.refill(rng, context);
  predictors.breed(rng, context);
  predictors.select(context);
  for (Fitness_predictor& p : predictors.members) ++p.age;
  ++predictors.generation;
}

// The first by fitness, the earliest of complete ties; an empty predictor (every row, +inf,
// age 0) when there is none.
Fitness_predictor best_predictor(const Predictor_population& predictors) {
  if (predictors.members.empty()) return Fitness_predictor();
  return *std::min_element(predictors.members.begin(), predictors.members.end(), by_fitness);
}

bool known_to_cache(Safe_solution_tracker& tracker, const Individual<Solution>& x) {
  bool flag = false;
  return tracker.find_in_cache(x, flag);
}

// The best member, unless the cache knows it, then one member of the first half after a
// fitness sort, an age sort or a shuffle of that half: the first the cache does not know,
// when its fitness is finite. Members are named by index: submit may append to the vector.
void offer_members(Solution_population& solutions, hv::Random_state& rng, const Fitness_context& context) {
  std::vector<Individual<Solution>>& members = solutions.members;
  const auto best = static_cast<std::size_t>(
      std::min_element(members.begin(), members.end(), by_fitness) - members.begin());
  if (!known_to_cache(*solutions.tracker, members[best])) solutions.submit(members[best], rng, context);

  const std::size_t half = members.size() / 2;
  const int u = hv::random_smallint(rng, 0, 2);
  if (u == 0) {
    std::sort(members.begin(), members.end(), by_fitness);
  } else if (u == 1) {
    std::sort(members.begin(), members.end(), by_age);
  } else {
    for (std::size_t i = 0; i < half; ++i) {
      const auto j = static_cast<std::size_t>(hv::random_int(rng, static_cast<int>(i), static_cast<int>(half) - 1));
      std::swap(members[i], members[j]);
    }
  }
  for (std::size_t i = 0; i < half; ++i) {
    if (known_to_cache(*solutions.tracker, members[i])) continue;
    if (!std::isfinite(members[i].fitness)) continue;
    solutions.submit(members[i], rng, context);
    break;
  }
}

}  // namespace

void Coevolution_system::step(hv::Random_state& rng, const Search_settings& search_settings) {
  // Shared by every island; what evaluations write of them is their atomic counter.
  Engine_settings& settings = const_cast<Search_settings&>(search_settings);
  const auto index = static_cast<std::int32_t>(island);

  if (predictor_pass_due(*this)) run_predictor_pass(*this, rng, settings);

  // A copy, so that nothing this generation calls sees the predictors change under it.
  const Fitness_predictor predictor = best_predictor(predictors);
  const Fitness_context context{&settings, &predictor, index};

  for (Individual<Solution>& x : solutions.members) x.fitness = x.encoding.optimized_fitness(rng, context);
  solutions.add_candidate_evaluations(static_cast<std::int64_t>(solutions.members.size()));

  solutions.refill(rng, context);
  solutions.breed(rng, context);
  solutions.select(context);

  if (!solutions.members.empty()) {
    for (Individual<Solution>& x : solutions.members) ++x.age;
    solutions.store_generation(solutions.generation + 1);
    if (solutions.tracker) offer_members(solutions, rng, context);
  } else {
    solutions.store_generation(solutions.generation + 1);
  }

  if (solutions.generation % 128 == 10) trainers.update(solutions, predictors, Trainer_context{&settings, index});
}

Coevolution_system island_template(Safe_solution_tracker* tracker, Migration_queue* migration_queue) {
  Coevolution_system island;
  island.solutions.tracker = tracker;
  island.solutions.migration_queue = migration_queue;
  return island;
}

}  // namespace evo
