// Scoring a solution: the two metric dispatchers over the catalogue table, the objective
// pairs, the occasional fit of the real constants (least squares where it applies, else the
// simplex) and the hooks of the linear term refit.

#include "evo/engine/fitness_predictor.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/constant_fit.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/fitness_func.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/term_refitter.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/expr/op_catalog.hpp"

#include <array>
#include <limits>
#include <utility>

namespace evo {

namespace {

constexpr std::size_t max_fitted_constants = 100;
constexpr std::int32_t occasional_fit_iterations = 20;

}  // namespace

void write_constants(Solution& solution, const Constant_position* positions, std::uint64_t count,
                     const std::vector<double>& point) {
  for (std::uint64_t i = 0; i < count; ++i) {
    math::Bytecode& program = solution.equations[static_cast<std::size_t>(positions[i].first)];
    program.ops[static_cast<std::size_t>(positions[i].second)].op.real = point[i];
    program.dirty = true;
  }
}

double Fitness_func::operator()(const std::vector<double>& point) {
  write_constants(*solution, positions, count, point);
  return solution->fitness(*context);
}

double Solution::error(const math::Data_set_view& view, Engine_settings& settings, std::int32_t objective) const {
  const Fitness_metric_entry* entry = fitness_metric_entry(settings.get_fitness_metric(objective));
  if (!entry || !entry->solution_error) return std::numeric_limits<double>::quiet_NaN();
  return entry->solution_error(*this, view, settings, true);
}

double Solution::fitness(const Fitness_context& context) const {
  Engine_settings& settings = *context.settings;
  const Fitness_metric_entry* entry = fitness_metric_entry(settings.get_fitness_metric(context.island));
  if (!entry || !entry->solution_fitness || !context.predictor || !settings.training_view)
    return std::numeric_limits<double>::quiet_NaN();
  return entry->solution_fitness(*this, context.predictor->samples, *settings.training_view, settings, true);
}

std::pair<double, double> Solution::objectives(Engine_settings& settings, const math::Data_set_view& view,
                                               std::int32_t objective) const {
  const double e = error(view, settings, objective);
  return {e, complexity(settings)};
}

std::pair<double, double> Solution::validation_error(Engine_settings& settings, std::int32_t objective) const {
  return objectives(settings, *settings.validation_view, objective);
}

double Solution::optimized_fitness(hv::Random_state& rng, const Fitness_context& context) {
  const double f0 = fitness(context);
  std::array<Constant_position, max_fitted_constants> positions;
  std::size_t n = 0;
  for (std::size_t j = 0; j < equations.size() && n < max_fitted_constants; ++j) {
    const math::Bytecode& program = equations[j];
    for (std::size_t k = 0; k < program.ops.size() && n < max_fitted_constants; ++k)
      if (program.ops[k].op.id == math::op::CONSTANT && program.is_live(static_cast<std::int32_t>(k)))
        positions[n++] = {static_cast<std::int32_t>(j), static_cast<std::int32_t>(k)};
  }
  if (n == 0) return f0;
  if (rng() % (128 * n + 1) != 0) return f0;

  // The least-squares fit first where it applies: it fits the constants inside exp, sqrt or a
  // quotient that the simplex's few iterations barely move. The draw above is made either way,
  // so the generator's sequence does not depend on the switch.
  // It works on the predictor's rows, as the simplex does: this fit comes often enough that
  // the training subset would cost a good share of the island's time.
  const Constant_fit_outcome fitted =
      fit_constants(*this, context, occasional_fit_iterations, f0, Constant_fit_rows::predictor);
  if (fitted.kept) return fitted.fitness;

  std::vector<double> start(n);
  for (std::size_t i = 0; i < n; ++i)
    start[i] = equations[static_cast<std::size_t>(positions[i].first)]
                   .ops[static_cast<std::size_t>(positions[i].second)]
                   .op.real;
  Fitness_func target(this, &context, n, positions.data());
  std::pair<double, std::vector<double>> best;
  try {
    best = math::nelder_mead(start, 4 * n, target, f0, 0.0);
  } catch (...) {
    // The minimiser leaves its last trial point behind: put the solution back as it was.
    write_constants(*this, positions.data(), n, start);
    throw;
  }
  write_constants(*this, positions.data(), n, best.second);
  return best.first;
}

namespace {

// The refit works on a copy: a failed refit may leave probe or fixed-function equations.
bool refit(Solution& solution, const Engine_settings& settings, const math::Data_set_view& view, std::int32_t folds,
           const std::vector<Predictor_sample>& rows) {
  const Term_refitter refitter(settings);
  if (!refitter.enabled()) return false;
  Solution copy = solution;
  if (!refitter.refit_solution(copy, view, folds, rows)) return false;
  solution.equations.swap(copy.equations);
  return true;
}

}  // namespace

bool Individual<Solution>::refit_terms(Engine_settings& settings, const math::Data_set_view& view) {
  return refit(encoding, settings, view, -1, {});
}

bool Individual<Solution>::refit_terms_in(const Fitness_context& context) {
  return evo::refit_terms_in(encoding, context);
}

bool refit_terms_in(Solution& solution, const Fitness_context& context) {
  if (context.settings == nullptr || !context.settings->training_view) return false;
  static const std::vector<Predictor_sample> no_rows;
  return refit(solution, *context.settings, *context.settings->training_view, 0,
               context.predictor ? context.predictor->samples : no_rows);
}

}  // namespace evo
