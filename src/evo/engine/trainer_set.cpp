/*
 * Holds the solutions that score the fitness predictors, and picks which one joins next. Both fill
 * and update end in add, which computes the exact error and enforces the capacity, so the fitness
 * a trainer arrives with is overwritten. update sorts the predictors before it asks for a
 * variance, because predictor_variance reads them in the order it finds them. Variance trials run
 * on a copy of the set, leaving the members as they are.
 */
#include "evo/engine/trainer_set.hpp"

#include "evo/engine/orders.hpp"
#include "evo/engine/predictor_population.hpp"
#include "evo/engine/solution_population.hpp"
#include "evo/settings/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace evo {

bool Trainer_set::add(const Individual<Solution>& individual, const Trainer_context& context) {
  members.push_back(individual);
  Individual<Solution>& trainer = members.back();
  // Needs settings and a training view. With a capacity of 0 or less the new member is scored and
  // then dropped with the rest.
  trainer.fitness = trainer.encoding.error(*context.settings->training_view, *context.settings, context.island);
  while (members.size() > static_cast<std::size_t>(std::max(capacity, 0))) members.pop_front();
  return true;
}

void Trainer_set::fill(hv::Random_state& rng, const Trainer_context& context) {
  while (members.size() < static_cast<std::size_t>(std::max(capacity, 0))) {
    Individual<Solution> trainer;
    trainer.encoding.randomize(rng, *context.settings);
    trainer.fitness = 0.0;
    trainer.age = 0;
    add(trainer, context);
  }
}

double Trainer_set::predictor_variance(const Predictor_population& predictors, const Individual<Solution>& candidate,
                                       const Trainer_context& context) const {
  const std::size_t m = predictors.members.size();
  if (m <= 1) return 0.0;
  Trainer_set trial = *this;
  // An empty set has no oldest trainer to give up.
  if (!trial.members.empty()) trial.members.pop_front();
  trial.members.push_back(candidate);
  const Predictor_context predictor_context{context.settings, &trial, context.island};
  Running_variance scores;
  // Integer division: 4 predictors give 3 scores, while 2 give only 1, whose variance stays 0.
  for (std::size_t i = 0; i < 3 * m / 4; ++i) scores.add(predictors.members[i].evaluate(predictor_context));
  return scores.variance;
}

void Trainer_set::update(const Solution_population& solutions, Predictor_population& predictors,
                         const Trainer_context& context) {
  hv::Random_state rng;
  seed_update(rng);

  // Pointers stand in for the copies of the population: only the chosen one is copied.
  std::vector<const Individual<Solution>*> offered;
  offered.reserve(solutions.members.size());
  for (const Individual<Solution>& member : solutions.members) offered.push_back(&member);
  std::sort(offered.begin(), offered.end(),
            [](const Individual<Solution>* a, const Individual<Solution>* b) { return by_fitness(*a, *b); });
  // One solution gives 3 * 1 / 4 = 0 offers, so the random candidate below goes in.
  const std::size_t kept = 3 * solutions.members.size() / 4;
  if (kept < offered.size()) offered.resize(kept);

  std::sort(predictors.members.begin(), predictors.members.end(), by_fitness);

  Individual<Solution> candidate;
  candidate.encoding.randomize(rng, *context.settings);
  candidate.fitness = 0.0;
  candidate.age = 0;
  // Lies below the least variance, 0, so that when all variances are 0 the fittest solution still
  // beats the random one. The strict comparison keeps the earlier of equals and rejects NaN.
  double best = -1.0;
  for (const Individual<Solution>* c : offered) {
    const double v = predictor_variance(predictors, *c, context);
    if (v > best && std::fabs(v) <= std::numeric_limits<double>::max() && v < 1e9) {
      candidate = *c;
      best = v;
    }
  }
  add(candidate, context);
}

}  // namespace evo
