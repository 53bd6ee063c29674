#pragma once
// The trainers of one island: solutions whose exact error over the whole training view is
// known, against which its fitness predictors are scored. The set is filled with random
// solutions once and then renewed, one trainer at a time, by the solution that makes the
// predictors disagree most.

#include "evo/solution/individual.hpp"
#include "utility/random.hpp"

#include <cstdint>
#include <deque>

namespace evo {

class Engine_settings;
struct Predictor_population;
struct Solution_population;

// What the trainer operations run under; the settings are read only apart from their
// evaluation counter.
struct Trainer_context {
  Engine_settings* settings = nullptr;
  std::int32_t island = 0;
};

// The population variance of a stream of values, accumulated in one pass in arrival order.
struct Running_variance {
  std::int64_t count = 0;
  double mean = 0.0;
  double variance = 0.0;

  void add(double x) {
    ++count;
    const auto k = static_cast<double>(count);
    mean = (mean * (k - 1.0) + x) / k;
    if (count >= 2) variance = variance * (k - 1.0) / k + (x - mean) * (x - mean) / (k - 1.0);
  }
};

struct Trainer_set {
  // Oldest at the front: new trainers join at the back and the oldest leave from the front.
  std::deque<Individual<Solution>> members;
  // The number of trainers of a full set.
  std::int32_t capacity = 8;
  // Seeds the update's own generator; the clock by default, so that islands and runs draw
  // different renewals. Tests and determinism checks put a fixed seed here.
  void (*seed_update)(hv::Random_state&) = hv::seed_from_clock;

  // Appends a copy whose fitness is its exact error on the training view, then drops the
  // oldest past capacity. Always true.
  bool add(const Individual<Solution>& individual, const Trainer_context& context);
  // Adds random solutions until the set is full; a full set makes no draw.
  void fill(hv::Random_state& rng, const Trainer_context& context);
  // The variance of the first three quarters of the predictors' scores against this set with
  // its oldest trainer replaced by the candidate (as it carries its fitness). 0 for at most
  // one predictor.
  double predictor_variance(const Predictor_population& predictors, const Individual<Solution>& candidate,
                            const Trainer_context& context) const;
  // Of the fittest three quarters of the solutions, adds the one whose predictor variance is
  // largest while finite and below 1e9; a random solution when none qualifies. Sorts the
  // predictors in place by fitness.
  void update(const Solution_population& solutions, Predictor_population& predictors, const Trainer_context& context);
};

}  // namespace evo
