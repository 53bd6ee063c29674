#pragma once
// A fitness predictor: a short list of rows of the training view on which the search scores
// its candidates, and the operations that evolve it. A predictor is good when it orders the
// island's trainers (solutions whose exact error is known) as their exact errors do.
//
// Row arithmetic is over the settings' training view: S selected series, row list R_k of
// series k, h = max(0, max_history_offset) the first row history forms can evaluate. A sample
// (k, r) is usable when h <= r < |R_k| and its weight is not exactly zero (NaN counts as
// non-zero; a view without weights weighs every row 1).

#include "utility/random.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace evo {

class Engine_settings;
struct Trainer_set;

// What every predictor operation runs under. The settings are read only apart from their
// evaluation counter, which every scoring of a trainer advances.
struct Predictor_context {
  Engine_settings* settings = nullptr;
  const Trainer_set* trainers = nullptr;
  std::int32_t island = 0;
};

// One row of the training view.
struct Predictor_sample {
  // Index into the view's list of selected series.
  std::int32_t series = 0;
  // Position in that series' row list (not a row number of the data set).
  std::int32_t row = 0;

  bool operator==(const Predictor_sample&) const = default;
};

struct Fitness_predictor {
  // The rows, in an order that matters: crossover cuts it and the metrics visit it so.
  std::vector<Predictor_sample> samples;
  // The last score given to the predictor; lower is better, +inf the worst and the start.
  double fitness = std::numeric_limits<double>::infinity();
  // Predictor passes survived.
  std::int64_t age = 0;

  Fitness_predictor() = default;
  Fitness_predictor(const Fitness_predictor&) = default;
  Fitness_predictor& operator=(const Fitness_predictor&) = default;
  // A predictor moved from is left as a new one: no samples, +inf, age 0.
  Fitness_predictor(Fitness_predictor&& other) noexcept
      : samples(std::move(other.samples)), fitness(other.fitness), age(other.age) {
    other.reset();
  }
  Fitness_predictor& operator=(Fitness_predictor&& other) noexcept {
    if (this != &other) {
      samples = std::move(other.samples);
      fitness = other.fitness;
      age = other.age;
      other.reset();
    }
    return *this;
  }

  // The score against the context's trainers: the share of trainer pairs put in another order
  // than their exact errors, plus a small term for how far the estimates lie from the exact
  // errors. +inf with fewer than two trainers, and for any NaN result. Does not store it.
  double evaluate(const Predictor_context& context) const;
  // Moves one sample by a small normal step within its series; keeps the move only when the
  // score strictly improves. Returns the score after the move, or the earlier score.
  double hill_climb(hv::Random_state& rng, const Predictor_context& context);
  // predictor_samples fresh random samples (at least one), repaired. None at all when no
  // series has a row at or above h.
  void randomize(hv::Random_state& rng, const Predictor_context& context);
  // Series jumps and row steps at the given rate; true when a sample changed.
  bool mutate(hv::Random_state& rng, const Predictor_context& context, double rate);
  // Copies the shorter side of a random cut from the partner's same positions. One draw,
  // also when there is nothing to cut.
  void crossover(const Fitness_predictor& partner, hv::Random_state& rng);
  // Makes every sample usable; true when a sample changed.
  bool conform(const Engine_settings& settings);
  // The first half of conform: walks each sample forward past rows below h and rows of zero
  // weight, wrapping to row h of the next series.
  bool skip_unusable_rows(const Engine_settings& settings);
  // Redraws samples that occur more than once, then conforms.
  bool redraw_duplicates(hv::Random_state& rng, const Predictor_context& context);
  // A hash of the sample list; 0 for no samples.
  std::uint64_t hash() const;

 private:
  void reset() noexcept {
    samples.clear();
    fitness = std::numeric_limits<double>::infinity();
    age = 0;
  }
};

}  // namespace evo
