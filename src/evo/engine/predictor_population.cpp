#include "evo/engine/predictor_population.hpp"

#include "evo/engine/orders.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace evo {

namespace {

// Equal fitness, two NaN counting as equal.
bool same_fitness(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Removes member i by moving the last member into its place.
void remove_member(std::vector<Fitness_predictor>& members, std::size_t i) {
  if (i + 1 != members.size()) members[i] = std::move(members.back());
  members.pop_back();
}

void sort_by_fitness(std::vector<Fitness_predictor>& members) {
  std::sort(members.begin(), members.end(), by_fitness);
}

// Removes the later of two neighbours with the same fitness and samples, keeping the younger,
// without going below the target size.
void remove_duplicates(std::vector<Fitness_predictor>& members, std::size_t target) {
  if (members.empty()) return;
  for (std::size_t i = members.size() - 1; i > target && members.size() > target; --i) {
    if (i >= members.size()) continue;
    Fitness_predictor& before = members[i - 1];
    Fitness_predictor& here = members[i];
    if (!same_fitness(before.fitness, here.fitness) || before.samples != here.samples) continue;
    if (here.age < before.age) std::swap(before, here);
    remove_member(members, i);
  }
}

// Culls every member that a member of finite fitness, no older and at least as fit (and not
// equal in both) beats; NaN members stay. Then a cut to twice the target.
void cull_by_age_and_fitness(std::vector<Fitness_predictor>& members, std::size_t target) {
  sort_by_fitness(members);
  for (std::size_t j = members.size(); j-- > 0 && members.size() > target;) {
    if (j >= members.size()) continue;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k == j) continue;
      const Fitness_predictor& a = members[k];
      const Fitness_predictor& b = members[j];
      if (!(std::fabs(a.fitness) <= std::numeric_limits<double>::max())) continue;
      if (a.age <= b.age && a.fitness <= b.fitness && !(a.age == b.age && a.fitness == b.fitness)) {
        remove_member(members, j);
        break;
      }
    }
  }
  if (members.size() > 2 * target) {
    sort_by_fitness(members);
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(2 * target), members.end());
  }
}

// Ranks by domination: scheme 1 by how many members dominate a member (each weighted up
// slightly by the fitness gap), scheme 0 by the largest gap to one that dominates it. Then a
// cut to the target.
void rank_by_domination(std::vector<Fitness_predictor>& members, std::size_t target, int scheme) {
  sort_by_fitness(members);
  const std::size_t n = members.size();
  std::vector<double> score(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = j + 1; k < n; ++k) {
      double gap = std::fabs(members[j].fitness - members[k].fitness);
      if (std::isnan(gap)) gap = std::numeric_limits<double>::infinity();
      const bool k_over_j = dominates(members[k], members[j]);
      const bool j_over_k = dominates(members[j], members[k]);
      if (scheme == 1) {
        // An infinite gap gives inf / inf: the dominated member's score becomes NaN and it
        // sorts after every numeric score.
        const double w = 1.0 + 0.001 * gap / (gap + 1.0);
        if (k_over_j) score[j] += w;
        if (j_over_k) score[k] += w;
      } else {
        if (k_over_j) score[j] = std::max(score[j], gap);
        if (j_over_k) score[k] = std::max(score[k], gap);
      }
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = j + 1; k < n; ++k) {
      if (better_fitness(score[k], score[j])) {
        std::swap(members[j], members[k]);
        std::swap(score[j], score[k]);
      }
    }
  }
  if (n > target) members.erase(members.begin() + static_cast<std::ptrdiff_t>(target), members.end());
}

}  // namespace

void Predictor_population::refill(hv::Random_state& rng, const Predictor_context& context) {
  const auto target = static_cast<std::size_t>(std::max(target_size, 0));
  do {
    Fitness_predictor predictor;
    predictor.randomize(rng, context);
    predictor.age = 0;
    predictor.fitness = predictor.evaluate(context);
    members.push_back(std::move(predictor));
  } while (members.size() < target);
}

void Predictor_population::breed(hv::Random_state& rng, const Predictor_context& context) {
  const std::size_t n = members.size();
  // Children are appended while members[j] is read: the room keeps every member in place.
  members.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    Fitness_predictor child = members[i];
    if (crossover_probability > hv::random_uniform01(rng)) {
      const auto j = static_cast<std::size_t>(hv::random_smallint(rng, 0, static_cast<std::int32_t>(n) - 1));
      const Fitness_predictor& mate = members[j];
      child.crossover(mate, rng);
      child.age = std::max(child.age, mate.age);
      child.mutate(rng, context, mutation_rate);
    } else if (mutation_rate > 0) {
      for (int attempt = 0; attempt < 100; ++attempt)
        if (child.mutate(rng, context, mutation_rate)) break;
    }
    child.fitness = child.evaluate(context);
    const Fitness_predictor& parent = members[i];
    if (dominates(child, parent) || (child.age == parent.age && same_fitness(child.fitness, parent.fitness)))
      members[i] = std::move(child);
    else
      members.push_back(std::move(child));
  }
}

void Predictor_population::select(const Predictor_context& context) {
  const auto target = static_cast<std::size_t>(std::max(target_size, 0));
  sort_by_fitness(members);
  remove_duplicates(members, target);
  const int scheme = ((context.island % 3) + 3) % 3;
  if (scheme == 2)
    cull_by_age_and_fitness(members, target);
  else
    rank_by_domination(members, target, scheme);
}

}  // namespace evo
