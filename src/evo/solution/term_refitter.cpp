// The linear term refit is not built yet: the refitter never enables itself, so every refit
// is declined and the solution stays as it was.

#include "evo/solution/term_refitter.hpp"

namespace evo {

Term_refitter::Term_refitter(const Engine_settings& settings) : settings_(&settings) {}

bool Term_refitter::refit_solution(Solution&, const math::Data_set_view&, std::int32_t, const Fitness_predictor&) {
  return false;
}

}  // namespace evo
