#pragma once
// What every evaluation and variation of a candidate during the search is given: the search's
// settings, the current fitness predictor and the island doing the work.

#include <cstdint>

namespace evo {

class Engine_settings;
struct Fitness_predictor;

// A plain record passed by reference; it owns none of its pointers. The settings are not
// const: every metric evaluation adds its rows to their evaluation counter.
struct Fitness_context {
  Engine_settings* settings = nullptr;
  // The rows the fitness is measured on: (series, position) pairs of the training view.
  const Fitness_predictor* predictor = nullptr;
  // Selects the effective metric: some islands score every candidate by another metric.
  std::int32_t island = 0;
};

}  // namespace evo
