#pragma once
// A member of a population and an item of a front: a solution with its fitness and age.

#include "evo/solution/solution.hpp"

#include <cstdint>
#include <limits>

namespace math {
class Data_set_view;
}

namespace evo {

class Engine_settings;
struct Fitness_context;

template <class Encoding>
struct Individual;

template <>
struct Individual<Solution> {
  Solution encoding;
  double fitness = std::numeric_limits<double>::infinity();
  std::int64_t age = 0;

  // The linear refit of the solution's additive terms on every row of `view`, cross-validated;
  // the solution takes the refitted equations only when the refitter accepts.
  bool refit_terms(Engine_settings& settings, const math::Data_set_view& view);
  // The same on the rows of the context's fitness predictor of the training view, one fit.
  bool refit_terms_in(const Fitness_context& context);
};

// The refit of refit_terms_in on a bare solution, for the operators that hold no individual.
bool refit_terms_in(Solution& solution, const Fitness_context& context);

}  // namespace evo
