#pragma once
// The fitness predictors of one island and the three steps of a predictor pass that change
// the population: refill, breed and select, called in that order.

#include "evo/engine/fitness_predictor.hpp"

#include <cstdint>
#include <vector>

namespace evo {

class Migration_queue;
class Safe_solution_tracker;

// The same shape as the solution population; the two links stay null, since predictors
// neither migrate nor reach the tracker.
struct Predictor_population {
  std::vector<Fitness_predictor> members;
  std::int32_t target_size = 8;
  // Predictor passes run so far; only the island's own thread reads it.
  std::int64_t generation = 0;
  double mutation_rate = 0.1;
  double crossover_probability = 0.5;
  Safe_solution_tracker* tracker = nullptr;
  Migration_queue* migration_queue = nullptr;

  // Appends randomized, scored predictors of age 0 until there are target_size; always at
  // least one.
  void refill(hv::Random_state& rng, const Predictor_context& context);
  // One child per member, by crossover and mutation; a child replaces its parent when it
  // dominates it or matches it in age and fitness, else it is appended.
  void breed(hv::Random_state& rng, const Predictor_context& context);
  // Sorts, removes duplicates and cuts back by the island's scheme (island mod 3). No draw.
  void select(const Predictor_context& context);
};

}  // namespace evo
