// Crossover with a mate and simplification. Each legalises what it touched, so children obey
// their building blocks.

#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/nested_context.hpp"
#include "evo/solution/solution.hpp"

#include <algorithm>

namespace evo {

// Breeds children by mixing a solution's equations with a mate's, and simplifies equations in
// place. The solution-level crossover first matches the equation counts, then takes whole
// equations from the mate or hands pairs to the per-equation step, which overwrites one end of the
// op list. Mixed and simplified equations end in conform_equation, while an equation whose context
// has no inputs is left out of the mixing.
bool crossover_equation(math::Bytecode& program, std::int32_t i, const math::Bytecode& mate, hv::Random_state& rng,
                        const Engine_settings& settings) {
  if (detail::nested_context(settings.context, i).num_inputs == 0) return false;
  const std::int32_t n = static_cast<std::int32_t>(program.ops.size());
  if (n >= 2) {
    const std::int32_t d = 1 + hv::random_mod(rng, n - 1);
    // A mate of another length (a failed fit, an archive) lends only the positions both hold.
    const std::int32_t both = std::min(n, static_cast<std::int32_t>(mate.ops.size()));
    // The shorter end, give or take one op, is replaced: with n = 10, d = 3 copies ops 0 to 2 and
    // d = 7 copies ops 7 to 9.
    const std::int32_t from = d < n / 2 ? 0 : d;
    const std::int32_t to = std::min(d < n / 2 ? d : n, both);
    for (std::int32_t p = from; p < to; ++p)
      program.ops[static_cast<std::size_t>(p)] = mate.ops[static_cast<std::size_t>(p)];
    program.dirty = true;
  }
  return conform_equation(program, i, rng, settings);
}

void Solution::crossover(const Solution& mate, hv::Random_state& rng, const Fitness_context& context) {
  const Engine_settings& settings = *context.settings;
  const auto m = static_cast<std::int32_t>(mate.equations.size());
  if (static_cast<std::int32_t>(equations.size()) != m) resize(m, rng, settings);
  // With no equations the draws below would get the range 0 to -1.
  if (m == 0) return;
  const int a = hv::random_int(rng, 0, 15);
  if (a == 0) {
    const int c = hv::random_int(rng, 0, m - 1);
    crossover_equation(equations[c], c, mate.equations[c], rng, settings);
    // With m = 4 and c = 1, equation 0 stays, 1 is mixed, and 2 and 3 become the mate's.
    for (std::int32_t k = c + 1; k < m; ++k) equations[k] = mate.equations[k];
  } else if (a == 1) {
    const int c = hv::random_int(rng, 0, m - 1);
    for (std::int32_t k = 0; k < c; ++k) equations[k] = mate.equations[k];
    crossover_equation(equations[c], c, mate.equations[c], rng, settings);
  } else {
    for (std::int32_t k = 0; k < m; ++k) crossover_equation(equations[k], k, mate.equations[k], rng, settings);
  }
}

bool Solution::simplify(hv::Random_state& rng, const Engine_settings& settings) {
  bool changed = false;
  const bool simplifying = settings.final_form_simplified();
  const bool expanding = settings.expanding_simplifications();
  for (std::size_t i = 0; i < equations.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    if (simplifying) changed |= simplify_equation(equations[i], index, rng, settings, expanding);
    // The compound assignment evaluates its right side even when `changed` is already true, so no
    // equation is skipped; a short-circuiting || would skip the call.
    changed |= conform_equation(equations[i], index, rng, settings);
  }
  return changed;
}

}  // namespace evo
