#pragma once
// One island of a local search: a solution population that coevolves with a population of
// fitness predictors, which are scored against a trainer set. Islands share only the
// tracker and the migration queue their solution populations point to.

#include "evo/engine/predictor_population.hpp"
#include "evo/engine/solution_population.hpp"
#include "evo/engine/trainer_set.hpp"
#include "utility/random.hpp"

#include <cstdint>

namespace evo {

class Search_settings;

struct Coevolution_system {
  // The island's place in its session, from 0. It also chooses the solution population's
  // selection scheme.
  std::uint32_t island = 0;
  Solution_population solutions;
  Predictor_population predictors;
  Trainer_set trainers;

  // One generation, drawing on the island's generator in a fixed order: a predictor pass when
  // due, every member scored under a copy of the best predictor, refill, breed and select,
  // ages, up to two offers to the tracker, and the trainer renewal every 128 generations. Run
  // only by the island's own thread.
  void step(hv::Random_state& rng, const Search_settings& settings);
};

// The record every island of a session is copied from: empty populations and trainer set
// with their default sizes and rates, the solution population linked to the session's tracker
// and queue, island 0.
Coevolution_system island_template(Safe_solution_tracker* tracker, Migration_queue* migration_queue);

}  // namespace evo
