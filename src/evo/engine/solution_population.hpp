#pragma once
// The candidate solutions of one island and the population work of every generation: refill
// (migration, import from the tracker, random members), breeding, selection and submission of
// a member to the tracker.
//
// Every operation draws on the island's generator in a fixed order, so that a seeded island
// repeats exactly.

#include "evo/solution/constant_fit.hpp"
#include "evo/solution/individual.hpp"
#include "utility/random.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace evo {

class Migration_queue;
class Safe_solution_tracker;
struct Fitness_context;

// Members that selection dropped, kept for their storage: breeding copies its next child into
// one of them instead of allocating fresh equations.
struct Spare_members {
  std::vector<Individual<Solution>> members;
  std::size_t capacity = 0;
};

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

  // Candidate evaluations of this island: its fitness and optimized_fitness calls on members
  // and new individuals (the minimiser's calls inside one optimized_fitness not counted apart).
  // One per island, written by its thread alone, so the hot path touches no shared line; read
  // whole like `generation`.
  std::int64_t load_candidate_evaluations() const {
    return std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(candidate_evaluations_))
        .load(std::memory_order_relaxed);
  }
  void add_candidate_evaluations(std::int64_t n) {
    std::atomic_ref<std::int64_t>(candidate_evaluations_).store(candidate_evaluations_ + n, std::memory_order_relaxed);
  }

  // One immigrant taken and one emigrant sent while the queue is short, the import from the
  // tracker, then random members up to target_size (always at least one).
  void refill(hv::Random_state& rng, const Fitness_context& context);
  // The whole training front now and then in generations that are multiples of 1024, else
  // one random front member (a random solution when the front is empty); mutated, evaluated.
  void import_from_tracker(hv::Random_state& rng, const Fitness_context& context);
  // One child per parent by crossover and mutation; it replaces its parent when it dominates
  // it or ties with it, and is appended otherwise.
  void breed(hv::Random_state& rng, const Fitness_context& context);
  // Duplicate removal above target_size, then the island's scheme (island % 3): 2 culls by age
  // and fitness (leaving up to 2 * target_size), 1 and 0 rank by domination count and by the
  // largest gap to a dominating member (leaving up to target_size). Makes no draw.
  void select(const Fitness_context& context);
  // Offers a simplified copy of x to the tracker, its constants first fitted by least squares
  // when the island's allowance (Constant_fit_budget) leaves room; the simplified copy, the
  // fitted one when the fit kept its constants, and the tracker's refitted form when it differs
  // from x as it was at the call, are appended. x may be a member. False, doing nothing,
  // without a tracker.
  bool submit(const Individual<Solution>& x, hv::Random_state& rng, const Fitness_context& context);

 private:
  // evaluate, counted.
  void evaluate_member(Individual<Solution>& x, const Fitness_context& context);

  // The child buffer of breed, kept so that its equations' storage is reused.
  Individual<Solution> child_;
  Spare_members spares_;
  std::int64_t candidate_evaluations_ = 0;
  Constant_fit_budget constant_fit_budget_;
};

static_assert(alignof(std::int64_t) >= std::atomic_ref<std::int64_t>::required_alignment);

// The value of the solution's fitness under the context.
void evaluate(Individual<Solution>& x, const Fitness_context& context);
// mutate at `rate` until it reports a change, at most 100 times; nothing for a rate <= 0.
void mutate_repeatedly(Individual<Solution>& x, hv::Random_state& rng, const Fitness_context& context, double rate);

}  // namespace evo
