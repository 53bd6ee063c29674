#include "evo/engine/solution_population.hpp"

#include "evo/engine/fitness_predictor.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/engine/orders.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution_cache.hpp"
#include "evo/solution/solution_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace evo {

namespace {

// One output mod n; n > 0.
std::size_t index_draw(hv::Random_state& rng, std::size_t n) {
  return static_cast<std::size_t>(hv::random_smallint(rng, 0, static_cast<int>(n) - 1));
}

// Equal fitness, two NaN counting as equal.
bool same_fitness(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A dropped member's storage is kept for later children, up to a bound.
void retire(Individual<Solution>& x, Spare_members& spares) {
  if (spares.members.size() < spares.capacity) spares.members.push_back(std::move(x));
}

// Removal by swapping with the last member, so that nothing shifts.
void remove_at(std::vector<Individual<Solution>>& v, std::size_t k, Spare_members& spares) {
  if (k + 1 != v.size()) std::swap(v[k], v.back());
  retire(v.back(), spares);
  v.pop_back();
}

void cut_to(std::vector<Individual<Solution>>& v, std::int32_t size, Spare_members& spares) {
  const auto n = static_cast<std::size_t>(std::max(size, 0));
  if (v.size() <= n) return;
  for (std::size_t k = n; k < v.size(); ++k) retire(v[k], spares);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
}

// Age-fitness culling: a member goes when some other finite member, no older, is at least as
// fit and differs from it in age or fitness. NaN members are never culled.
void cull_by_age_and_fitness(std::vector<Individual<Solution>>& members, std::int32_t target_size,
                             Spare_members& spares) {
  std::sort(members.begin(), members.end(), by_fitness);
  const auto target = static_cast<std::size_t>(std::max(target_size, 0));
  if (members.size() > target) {
    const std::size_t n = members.size();
    for (std::size_t j = n; j-- > 0 && members.size() > target;) {
      const Individual<Solution>& y = members[j];
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (k == j) continue;
        const Individual<Solution>& x = members[k];
        if (std::isfinite(x.fitness) && x.age <= y.age && y.fitness >= x.fitness &&
            (x.age != y.age || x.fitness != y.fitness)) {
          remove_at(members, j, spares);
          break;
        }
      }
    }
  }
  if (members.size() > 2 * target) {
    std::sort(members.begin(), members.end(), by_fitness);
    cut_to(members, static_cast<std::int32_t>(2 * target), spares);
  }
}

// Scored selection: scheme 1 counts the dominating members (plus a small term growing with the
// fitness gaps), scheme 0 takes the largest gap to a dominating member; lower scores first.
void select_by_score(std::vector<Individual<Solution>>& members, std::int32_t target_size, bool count_dominators,
                     Spare_members& spares) {
  std::sort(members.begin(), members.end(), by_fitness);
  const std::size_t n = members.size();
  std::vector<double> score(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = i + 1; k < n; ++k) {
      double g = std::abs(members[i].fitness - members[k].fitness);
      if (std::isnan(g)) g = std::numeric_limits<double>::infinity();
      const bool k_over_i = dominates(members[k], members[i]);
      const bool i_over_k = dominates(members[i], members[k]);
      if (count_dominators) {
        const double h = 0.001 * g / (g + 1);
        if (k_over_i) score[i] += 1 + h;
        if (i_over_k) score[k] += 1 + h;
      } else {
        if (k_over_i) score[i] = std::max(score[i], g);
        if (i_over_k) score[k] = std::max(score[k], g);
      }
    }
  }
  // An exchange sort: it visits the pairs in the same order on every run.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = i + 1; k < n; ++k) {
      if (better_fitness(score[k], score[i])) {
        std::swap(members[i], members[k]);
        std::swap(score[i], score[k]);
      }
    }
  }
  cut_to(members, target_size, spares);
}

}  // namespace

void evaluate(Individual<Solution>& x, const Fitness_context& context) { x.fitness = x.encoding.fitness(context); }

void mutate_repeatedly(Individual<Solution>& x, hv::Random_state& rng, const Fitness_context& context, double rate) {
  if (!(rate > 0)) return;
  for (int call = 0; call < 100; ++call)
    if (x.encoding.mutate(rng, context, rate)) return;
}

void Solution_population::evaluate_member(Individual<Solution>& x, const Fitness_context& context) {
  evaluate(x, context);
  add_candidate_evaluations(1);
}

void Solution_population::refill(hv::Random_state& rng, const Fitness_context& context) {
  if (migration_queue) {
    if (std::optional<Individual<Solution>> immigrant = migration_queue->pop()) {
      members.push_back(std::move(*immigrant));
      evaluate_member(members.back(), context);
    }
    if (!members.empty() && migration_queue->size() <= 99) {
      Individual<Solution> emigrant = members[index_draw(rng, members.size())];
      migration_queue->push(std::move(emigrant));
    }
  }

  import_from_tracker(rng, context);

  do {
    members.emplace_back();
    Individual<Solution>& x = members.back();
    x.encoding.randomize_in(rng, context);
    x.fitness = 0;
    x.age = 0;
    evaluate_member(x, context);
  } while (members.size() < static_cast<std::size_t>(std::max(target_size, 0)));
}

void Solution_population::import_from_tracker(hv::Random_state& rng, const Fitness_context& context) {
  if (!tracker) return;
  if ((generation & 1023) == 0 && hv::random_uniform01(rng) < 0.125) {
    const Training_front front = tracker->training_front();
    for (const auto& item : front.front) {
      members.push_back(item.object);
      mutate_repeatedly(members.back(), rng, context, mutation_rate);
      evaluate_member(members.back(), context);
    }
    return;
  }
  members.push_back(tracker->random_member(rng, context));
  mutate_repeatedly(members.back(), rng, context, mutation_rate);
  evaluate_member(members.back(), context);
}

void Solution_population::breed(hv::Random_state& rng, const Fitness_context& context) {
  const double target = tracker ? static_cast<double>(tracker->target_complexity(generation)) : 0.0;
  const std::size_t n = members.size();
  // Children are appended behind the parents; with room for all of them no parent moves.
  members.reserve(2 * n);
  Individual<Solution>& child = child_;
  for (std::size_t i = 0; i < n; ++i) {
    const bool complexity_required = hv::random_uniform01(rng) < 0.5;
    bool accepted = false;
    for (int attempt = 0; attempt < 100 && !accepted; ++attempt) {
      child = members[i];
      if (hv::random_uniform01(rng) < crossover_probability) {
        const Individual<Solution>& mate = members[index_draw(rng, n)];
        child.encoding.crossover(mate.encoding, rng, context);
        child.age = std::max(child.age, mate.age);
        child.encoding.mutate(rng, context, mutation_rate);
      } else {
        mutate_repeatedly(child, rng, context, mutation_rate);
      }
      accepted = !complexity_required || child.encoding.complexity_in(context) >= target;
    }
    if (!accepted) continue;
    evaluate_member(child, context);
    Individual<Solution>& parent = members[i];
    if (dominates(child, parent) || (child.age == parent.age && same_fitness(child.fitness, parent.fitness))) {
      // The parent's storage goes back into the buffer for the next child.
      std::swap(parent, child);
    } else {
      members.push_back(std::move(child));
      // The next child copies into a dropped member's buffers rather than new ones.
      if (!spares_.members.empty()) {
        child = std::move(spares_.members.back());
        spares_.members.pop_back();
      }
    }
  }
}

void Solution_population::select(const Fitness_context& context) {
  std::sort(members.begin(), members.end(), by_fitness);

  // Adjacent duplicates above target_size: the older goes (position j on equal ages) and the
  // survivor stays at j - 1.
  const auto target = static_cast<std::size_t>(std::max(target_size, 0));
  spares_.capacity = 2 * target;
  for (std::size_t j = members.size(); j-- > target + 1 && members.size() > target;) {
    Individual<Solution>& a = members[j - 1];
    Individual<Solution>& b = members[j];
    if (!same_fitness(a.fitness, b.fitness) || !same_solution(a.encoding, b.encoding)) continue;
    if (a.age > b.age) std::swap(a, b);
    remove_at(members, j, spares_);
  }

  const std::int32_t scheme = context.island % 3;
  if (scheme == 2)
    cull_by_age_and_fitness(members, target_size, spares_);
  else
    select_by_score(members, target_size, scheme == 1, spares_);
}

bool Solution_population::submit(const Individual<Solution>& x, hv::Random_state& rng,
                                 const Fitness_context& context) {
  if (!tracker) return false;
  // x is often a member, and the appends below may move the members: everything needed of x
  // is copied first.
  const Solution at_call = x.encoding;
  Individual<Solution> copy = x;
  if (copy.encoding.simplify(rng, *context.settings)) {
    evaluate_member(copy, context);
    members.push_back(copy);
  }
  const std::int64_t rows = context.predictor ? static_cast<std::int64_t>(context.predictor->samples.size()) : 0;
  if (constant_fit_budget_.fit(copy, context, load_candidate_evaluations(), rows)) {
    add_candidate_evaluations(1);
    members.push_back(copy);
  }
  Individual<Solution> hand_back = copy;
  tracker->offer(copy, *context.settings, generation, &hand_back);
  if (!same_solution(hand_back.encoding, at_call)) members.push_back(std::move(hand_back));
  return true;
}

}  // namespace evo
