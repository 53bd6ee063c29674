#pragma once
// The thread-safe record of the best formulas a search has found: three Pareto fronts, the
// target complexity that steers part of the search towards larger formulas, and a cache of
// recently offered solutions.
//
//   training front    (training error, complexity)
//   filter front      (full-data error, complexity, time bucket, refit flag)
//   validation front  (validation error, complexity) of the filter front's members, rebuilt
//                     whenever the filter front changes; members carry their validation error
//                     as fitness (+infinity when the filter front already dominated them)
//
// Locking: one shared mutex for the tracker, taken before the cache's own mutex; its shared
// holds are sharded over threads (hv::Sharded_shared_mutex), since every search thread's
// rejected candidates pass the shared pre-check. Errors,
// complexities, refits and simplifications run with no lock held, on the caller's thread.
// Operations on two trackers block on one lock and only try the other, alternating on
// failure, so two of them on the same pair in opposite order cannot deadlock.
//
// Programs enter a front with fresh live flags: readers share the lock, and a const query on a
// program with stale flags would write to it.
//
// The archive form (solution_tracker_archive.cpp): "training_pareto", "filter_pareto",
// "validation_pareto", "target_complexity_", "target_complexity_gen_", "improvement_gens_";
// the cache and the locks are not archived.

#include "evo/solution/individual.hpp"
#include "evo/solution/pareto_front.hpp"
#include "evo/solution/solution_cache.hpp"
#include "utility/random.hpp"

#include "utility/sharded_shared_mutex.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace evo {

class Engine_settings;
struct Fitness_context;

// The archive form of an individual: "encoding", "fitness", "age" (solution_tracker_archive.cpp,
// which also instantiates the fronts' and items' forms over individuals).
template <class Archive>
void serialize(Archive& ar, Individual<Solution>& x, unsigned int version);

using Training_front = math::Pareto_front<Individual<Solution>, 2>;
using Filter_front = math::Pareto_front<Individual<Solution>, 4>;

class Safe_solution_tracker {
 public:
  static constexpr std::int32_t default_cache_capacity = 10000;
  static constexpr std::int32_t copy_cache_capacity = 1000;

  Safe_solution_tracker();
  // Fronts and target fields under a shared hold of the source; a new empty cache of 1000.
  Safe_solution_tracker(const Safe_solution_tracker& source);
  // The members of a's fronts whose metrics b's fronts do not hold, sorted by metrics; a's
  // target fields; an empty cache of 10000.
  Safe_solution_tracker(const Safe_solution_tracker& a, const Safe_solution_tracker& b);
  // Copy, then swap: never changes the source; self-assignment does nothing.
  Safe_solution_tracker& operator=(const Safe_solution_tracker& source);

  // Exchanges fronts, target fields and cache contents; the locks stay. Swapping with itself
  // does nothing.
  void swap(Safe_solution_tracker& other);
  // The archive loading path (hv::load_xml_archive, load_text_archive) reads into a copy and
  // hands it over here: fronts and target fields are exchanged with `loaded`, and the cache,
  // which archives do not carry, stays as it was.
  void adopt_loaded(Safe_solution_tracker& loaded);
  // Empty fronts, target fields 0, cache emptied (its counters stay).
  void clear();
  // clear(), then takes the fronts over; the filter front stays empty.
  void set_fronts(Training_front validation);
  void set_fronts(Training_front validation, Training_front training);

  // ---- The search ----

  // Simplifies x in place (fresh generator seeded with 1) and turns it away when the cache
  // knows its offered or simplified form; both forms go into the cache either way. A new
  // candidate is scored and added; when it entered a front, its refitted form is added too
  // and, when `out` is given, written there. True when new and it entered a front.
  bool offer(Individual<Solution>& x, Engine_settings& settings, std::int64_t n,
             Individual<Solution>* out = nullptr);
  // Scores x (complexity, training and full-data error, time bucket, refit flag: 0 when
  // `refitted`, else 1) with no lock held, then adds a copy of it, copied only once it passed
  // the pre-check; the copy's fitness becomes its validation error, or +infinity when the
  // filter front dominates it. True when a front took it.
  bool add(const Individual<Solution>& x, Engine_settings& settings, std::int64_t n, bool refitted);
  // The linear term refit on the training view, then (on success) simplification. Touches no
  // tracker.
  static bool improve_and_simplify(Individual<Solution>& x, Engine_settings& settings);
  // The complexity half of the new children must reach at generation count n.
  std::int32_t target_complexity(std::int64_t n);
  // A copy of a random member of the training front (one generator step), or a fresh random
  // individual (fitness 0, age 0) when the front is empty.
  Individual<Solution> random_member(hv::Random_state& state, const Fitness_context& context) const;
  // Inserts the other's training and filter members; rebuilds the validation front when the
  // filter front took any. Merging with itself does nothing.
  void merge(const Safe_solution_tracker& other);

  // The search threads' cache lookup, under the cache mutex: true when x's solution is
  // cached, with the entry's flag in `flag`.
  bool find_in_cache(const Individual<Solution>& x, bool& flag);

  // ---- Readers: copies taken under a shared hold ----

  Training_front training_front() const;
  Training_front validation_front() const;
  Filter_front filter_front() const;
  struct Target_state {
    std::int32_t target_complexity = 0;
    std::int64_t target_complexity_gen = 0;
    std::vector<std::int64_t> improvement_gens;
  };
  Target_state target_state() const;
  struct Cache_state {
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    std::int64_t hits = 0;
    std::int64_t misses = 0;
  };
  Cache_state cache_state() const;

  // ---- The objective values (public for tests) ----

  // ⌊√max(age, n) + 0.5⌋ in single precision; NaN when that maximum is negative.
  static double time_bucket(std::int64_t age, std::int64_t n);
  // The complexity truncated toward zero to 32 bits, saturating (NaN and too large give
  // INT32_MAX, too small INT32_MIN).
  static std::int32_t complexity_class(double complexity);

  struct Objectives {
    double training_error;
    double full_error;
    std::int32_t complexity;
    double time_bucket;
    double refit;  // 0 for the refitted form, 1 for the form as offered
  };
  // add's locked part, given the objective values: the shared pre-check, then (unlocked)
  // `validation_error` unless the filter front dominates, then the inserts.
  bool add_scored(const Individual<Solution>& x, const Objectives& values,
                  const std::function<double(const Solution&)>& validation_error, std::int64_t n);

  // Boost.Serialization (solution_tracker_archive.cpp): saving holds the lock shared, loading
  // exclusively; the caller must not hold it.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  // Both run under an exclusive hold.
  void note_improvement(std::int32_t complexity, std::int64_t n);
  void rebuild_validation_front();
  void clear_locked();
  void exchange(Safe_solution_tracker& other, bool with_caches);

  Training_front training_pareto;
  Training_front validation_pareto;
  Filter_front filter_pareto;
  std::int32_t target_complexity_ = 0;
  std::int64_t target_complexity_gen_ = 0;
  std::vector<std::int64_t> improvement_gens_;
  Solution_cache cache_;
  mutable hv::Sharded_shared_mutex mutex_;
};

}  // namespace evo
