#include "evo/engine/coevolution_system.hpp"

namespace evo {

void Coevolution_system::step(hv::Random_state&, const Search_settings&) {
  solutions.store_generation(solutions.generation + 1);
}

Coevolution_system island_template(Safe_solution_tracker* tracker, Migration_queue* migration_queue) {
  Coevolution_system island;
  island.solutions.tracker = tracker;
  island.solutions.migration_queue = migration_queue;
  return island;
}

}  // namespace evo
