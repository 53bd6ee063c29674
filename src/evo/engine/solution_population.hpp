#pragma once
// The candidate solutions of one island. Only the record is here so far; refill, breeding,
// selection and submission come with the generation step.

#include "evo/solution/individual.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace evo {

class Migration_queue;
class Safe_solution_tracker;

struct Solution_population {
  std::vector<Individual<Solution>> members;
  // Refill fills up to it; selection never cuts below it.
  std::int32_t target_size = 64;
  // The island's generation number. Its thread writes it while the session reads it for the
  // progress figures, so it is read and written whole through the two functions below; a plain
  // member keeps the island record copyable.
  std::int64_t generation = 0;
  double mutation_rate = 0.015;
  double crossover_probability = 0.7;
  // The session's shared objects; the population owns neither. Null when absent.
  Safe_solution_tracker* tracker = nullptr;
  Migration_queue* migration_queue = nullptr;

  // Relaxed: the count is only a progress figure and the generation given to the tracker.
  std::int64_t load_generation() const {
    return std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(generation)).load(std::memory_order_relaxed);
  }
  void store_generation(std::int64_t value) {
    std::atomic_ref<std::int64_t>(generation).store(value, std::memory_order_relaxed);
  }
};

static_assert(alignof(std::int64_t) >= std::atomic_ref<std::int64_t>::required_alignment);

}  // namespace evo
