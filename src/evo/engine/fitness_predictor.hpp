#pragma once
// A fitness predictor: a short list of rows of the training view on which the search scores
// its candidates. Only the record is here so far; the engine's operations on it (random
// creation, repair, mutation, crossover, hill-climbing) come with the engine.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace evo {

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

 private:
  void reset() noexcept {
    samples.clear();
    fitness = std::numeric_limits<double>::infinity();
    age = 0;
  }
};

}  // namespace evo
