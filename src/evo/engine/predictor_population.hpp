#pragma once
// The fitness predictors of one island. Only the record is here so far; the predictor pass
// (refill, breeding, selection) comes with the predictors' operations.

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
};

}  // namespace evo
