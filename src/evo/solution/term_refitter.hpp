#pragma once
// The linear refit of a solution's additive terms, bound to one search's settings.

#include <cstdint>

namespace math {
class Data_set_view;
}

namespace evo {

class Engine_settings;
class Solution;
struct Fitness_predictor;

class Term_refitter {
 public:
  // Enables itself only when the relation and the building blocks allow a linear refit of
  // one nested function.
  explicit Term_refitter(const Engine_settings& settings);

  // Refits the additive terms of the refitted function's equation on the view's rows (the
  // predictor's rows when it lists any); `folds` negative asks for a cross-validated fit, 0
  // for one fit. True when the equation was rebuilt; false, and the solution unchanged, when
  // the refitter declines.
  bool refit_solution(Solution& solution, const math::Data_set_view& view, std::int32_t folds,
                      const Fitness_predictor& rows);

 private:
  const Engine_settings* settings_;
};

}  // namespace evo
