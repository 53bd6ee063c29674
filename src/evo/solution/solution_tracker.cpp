/*
 * Takes candidate formulas from the search threads, turns away repeats and dominated ones, and
 * keeps the rest in fronts. A candidate passes from offer() through the cache to add(), which
 * computes its objective values, and on to add_scored(), which tests it under a shared hold and
 * inserts it under an exclusive one; a successful refit goes through add() once more. Training
 * front entries also update the target complexity, and filter front entries cause the validation
 * front to be rebuilt. Costly work is done between the holds, so the fronts may change meanwhile
 * and the insert has the final say.
 */
#include "evo/solution/solution_tracker.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/lock_types.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace evo {

namespace {

using Exclusive = boost::unique_lock<hv::Sharded_shared_mutex>;
using Shared = boost::shared_lock<hv::Sharded_shared_mutex>;
using Cache_hold = boost::lock_guard<boost::mutex>;

constexpr double infinity = std::numeric_limits<double>::infinity();

// Two locks of two trackers: block on one, only try the other, and on failure release and
// start again from the other side. Nobody waits while holding what the other side needs.
template <class A, class B>
void lock_both(A& a, B& b) {
  for (;;) {
    a.lock();
    if (b.try_lock()) return;
    a.unlock();
    b.lock();
    if (a.try_lock()) return;
    b.unlock();
  }
}

// Readers share the tracker lock and const queries refresh stale flags in place, so nothing
// enters a front with stale flags.
void refresh_live_flags(const Solution& s) {
  for (const math::Bytecode& program : s.equations) program.update_live();
}

template <class Front>
void refresh_live_flags(const Front& front) {
  for (const auto& item : front) refresh_live_flags(item.object.encoding);
}

template <class Front>
bool dominated_by(const Front& front, const auto& metrics) {
  for (const auto& member : front)
    if (math::weakly_dominates(member.metrics, metrics)) return true;
  return false;
}

double error_on(const Solution& s, const std::shared_ptr<math::Data_set_view>& view, Engine_settings& settings) {
  return view ? s.error(*view, settings, 0) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

Safe_solution_tracker::Safe_solution_tracker() : cache_(default_cache_capacity) {}

Safe_solution_tracker::Safe_solution_tracker(const Safe_solution_tracker& source) : cache_(copy_cache_capacity) {
  // The members are assigned in the body rather than initialised, so the hold is in place before
  // the source is read.
  Shared hold(source.mutex_);
  training_pareto = source.training_pareto;
  validation_pareto = source.validation_pareto;
  filter_pareto = source.filter_pareto;
  target_complexity_ = source.target_complexity_;
  target_complexity_gen_ = source.target_complexity_gen_;
  improvement_gens_ = source.improvement_gens_;
}

Safe_solution_tracker::Safe_solution_tracker(const Safe_solution_tracker& a, const Safe_solution_tracker& b)
    : cache_(default_cache_capacity) {
  Shared hold_a(a.mutex_, boost::defer_lock);
  Shared hold_b(b.mutex_, boost::defer_lock);
  if (&a == &b) hold_a.lock();  // nothing of a is missing from itself: empty fronts
  else lock_both(hold_a, hold_b);
  target_complexity_ = a.target_complexity_;
  target_complexity_gen_ = a.target_complexity_gen_;
  improvement_gens_ = a.improvement_gens_;
  if (&a == &b) return;
  training_pareto.front = Training_front::difference(a.training_pareto, b.training_pareto);
  validation_pareto.front = Training_front::difference(a.validation_pareto, b.validation_pareto);
  filter_pareto.front = Filter_front::difference(a.filter_pareto, b.filter_pareto);
}

// The swap takes the copy's cache too, so the assigned tracker ends with an empty cache of
// capacity 1000. The source's lock is released before this tracker's is taken, so assignments in
// opposite directions cannot block each other.
Safe_solution_tracker& Safe_solution_tracker::operator=(const Safe_solution_tracker& source) {
  if (&source == this) return *this;
  Safe_solution_tracker copy(source);
  swap(copy);
  return *this;
}

void Safe_solution_tracker::swap(Safe_solution_tracker& other) { exchange(other, true); }

void Safe_solution_tracker::adopt_loaded(Safe_solution_tracker& loaded) { exchange(loaded, false); }

void Safe_solution_tracker::exchange(Safe_solution_tracker& other, bool with_caches) {
  if (&other == this) return;
  Exclusive mine(mutex_, boost::defer_lock);
  Exclusive theirs(other.mutex_, boost::defer_lock);
  lock_both(mine, theirs);
  training_pareto.swap(other.training_pareto);
  validation_pareto.swap(other.validation_pareto);
  filter_pareto.swap(other.filter_pareto);
  std::swap(target_complexity_, other.target_complexity_);
  std::swap(target_complexity_gen_, other.target_complexity_gen_);
  improvement_gens_.swap(other.improvement_gens_);
  if (!with_caches) return;
  // Safe without back-off: both trackers are held exclusively.
  Cache_hold my_cache(cache_.mutex());
  Cache_hold their_cache(other.cache_.mutex());
  cache_.swap(other.cache_);
}

// Needs the exclusive hold already taken: set_fronts() calls it in the middle of its own hold,
// where clear() would try to take the same lock a second time.
void Safe_solution_tracker::clear_locked() {
  training_pareto.clear();
  filter_pareto.clear();
  validation_pareto.clear();
  target_complexity_ = 0;
  target_complexity_gen_ = 0;
  improvement_gens_.clear();
  Cache_hold hold(cache_.mutex());
  cache_.clear();
}

void Safe_solution_tracker::clear() {
  Exclusive hold(mutex_);
  clear_locked();
}

void Safe_solution_tracker::set_fronts(Training_front validation) {
  Exclusive hold(mutex_);
  clear_locked();
  refresh_live_flags(validation);
  validation_pareto = std::move(validation);
}

void Safe_solution_tracker::set_fronts(Training_front validation, Training_front training) {
  Exclusive hold(mutex_);
  clear_locked();
  refresh_live_flags(validation);
  refresh_live_flags(training);
  validation_pareto = std::move(validation);
  training_pareto = std::move(training);
}

// ---- The search ----

bool Safe_solution_tracker::offer(Individual<Solution>& x, Engine_settings& settings, std::int64_t n,
                                  Individual<Solution>* out) {
  Solution offered = x.encoding;
  // A fresh generator each time, so one solution always simplifies the same way.
  hv::Random_state rng;
  x.encoding.simplify(rng, settings);
  // Both entries are made and hashed before the one hold of the four cache operations; what
  // they evict is freed after it.
  Solution_cache::Pending offered_entry(std::move(offered), false);
  Solution_cache::Pending simplified_entry(x.encoding, false);
  bool known = false;
  {
    bool flag = false;
    Cache_hold hold(cache_.mutex());
    // A hit on the simplified form skips the second lookup, so a repeat counts as one hit, or as a
    // miss and a hit, and a new candidate as two misses.
    known = cache_.find(simplified_entry.solution(), simplified_entry.hash(), flag) ||
            cache_.find(offered_entry.solution(), offered_entry.hash(), flag);
    cache_.insert(offered_entry);
    // When simplification changed nothing, this replaces the entry inserted just above, and the
    // count grows by one at most.
    cache_.insert(simplified_entry);
  }
  if (known) return false;
  if (!add(x, settings, n, false)) return false;
  if (!improve_and_simplify(x, settings)) return true;
  add(x, settings, n, true);
  if (out != nullptr) *out = x;
  return true;
}

bool Safe_solution_tracker::add(const Individual<Solution>& x, Engine_settings& settings, std::int64_t n,
                                bool refitted) {
  Objectives values{};
  values.complexity = complexity_class(x.encoding.complexity(settings));
  values.training_error = error_on(x.encoding, settings.training_view, settings);
  values.full_error = error_on(x.encoding, settings.full_view, settings);
  values.time_bucket = time_bucket(x.age, n);
  values.refit = refitted ? 0.0 : 1.0;
  return add_scored(
      x, values, [&](const Solution& s) { return error_on(s, settings.validation_view, settings); }, n);
}

bool Safe_solution_tracker::add_scored(const Individual<Solution>& offered, const Objectives& values,
                                       const std::function<double(const Solution&)>& validation_error,
                                       std::int64_t n) {
  const double complexity = values.complexity;
  const std::array<double, 2> training_metrics{values.training_error, complexity};
  const std::array<double, 4> filter_metrics{values.full_error, complexity, values.time_bucket, values.refit};
  bool filter_dominates = false;
  {
    Shared hold(mutex_);
    filter_dominates = dominated_by(filter_pareto, filter_metrics);
    // Rejection needs both fronts to dominate; a candidate that one of them might take goes on.
    if (filter_dominates && dominated_by(training_pareto, training_metrics)) return false;
  }
  // A turned-away candidate is never copied: the copy starts here.
  Individual<Solution> x = offered;
  // A candidate the filter front dominates can still enter the training front, so it gets a
  // fitness without the cost of a validation run.
  x.fitness = filter_dominates ? infinity : validation_error(x.encoding);
  refresh_live_flags(x.encoding);
  // The items are built before the exclusive hold, which covers front operations only.
  Training_front::Item training_item(x, training_metrics);
  // x is moved only here, after training_item has copied it with its fitness and fresh flags.
  Filter_front::Item filter_item(std::move(x), filter_metrics);
  // Another thread may have changed the fronts since the shared hold, so the inserts below decide
  // again by the current members.
  Exclusive hold(mutex_);
  bool entered = false;
  if (training_pareto.insert(std::move(training_item))) {
    entered = true;
    note_improvement(values.complexity, n);
  }
  if (filter_pareto.insert(std::move(filter_item))) {
    entered = true;
    rebuild_validation_front();
  }
  return entered;
}

bool Safe_solution_tracker::improve_and_simplify(Individual<Solution>& x, Engine_settings& settings) {
  // The view is tested first, so a missing one is never dereferenced; a failed refit skips the
  // simplification.
  if (!settings.training_view || !x.refit_terms(settings, *settings.training_view)) return false;
  hv::Random_state rng;
  x.encoding.simplify(rng, settings);
  return true;
}

// Records the latest generation at which each complexity from 0 to 99 entered the training front,
// and pulls the target down to a smaller one. With a target of 12, an entry of complexity 9 at n =
// 3000 sets the target to 9 and its generation to 3000.
void Safe_solution_tracker::note_improvement(std::int32_t complexity, std::int64_t n) {
  if (complexity < 0 || complexity > 99) return;
  const auto c = static_cast<std::size_t>(complexity);
  if (improvement_gens_.size() <= c) improvement_gens_.resize(c + 1, 0);
  improvement_gens_[c] = std::max(improvement_gens_[c], n);
  if (complexity < target_complexity_) {
    target_complexity_ = complexity;
    target_complexity_gen_ = n;
  }
}

// Each filter member already carries its validation error as fitness, so no error is computed
// under the lock; metrics[1] is the complexity.
void Safe_solution_tracker::rebuild_validation_front() {
  validation_pareto.clear();
  for (const auto& member : filter_pareto)
    validation_pareto.insert(member.object, member.object.fitness, member.metrics[1]);
}

// Raises the target by one when it has stood for more than 500 generations and its complexity has
// gone unimproved both for more than 500 and for more than half of all generations. With target 5
// set at 1000 and last improved at 800, n = 1600 still gives 5, while n = 1601 gives 6.
std::int32_t Safe_solution_tracker::target_complexity(std::int64_t n) {
  // One upgradable holder at a time decides on a raise; shared holders go on meanwhile.
  boost::upgrade_lock<hv::Sharded_shared_mutex> hold(mutex_);
  // Loaded fields can be anything: compare in 128 bits so no sum overflows.
  using Wide = __int128;
  const Wide wide_n = n;
  if (wide_n <= Wide(target_complexity_gen_) + 500) return target_complexity_;
  // A complexity with no record keeps last at 0, so only the minimum of 500 generations holds it
  // back.
  std::int64_t last = 0;
  if (target_complexity_ >= 0 && static_cast<std::size_t>(target_complexity_) < improvement_gens_.size())
    last = improvement_gens_[static_cast<std::size_t>(target_complexity_)];
  if (wide_n <= 2 * Wide(last) || wide_n <= Wide(last) + 500) return target_complexity_;
  {
    boost::upgrade_to_unique_lock<hv::Sharded_shared_mutex> exclusive(hold);
    target_complexity_gen_ = n;
    const std::int64_t raised = std::int64_t(target_complexity_) + 1;
    // A target of 100 would become 101 and goes back to 0 instead.
    target_complexity_ = raised > 100 ? 0 : static_cast<std::int32_t>(raised);
  }
  return target_complexity_;
}

Individual<Solution> Safe_solution_tracker::random_member(hv::Random_state& state,
                                                          const Fitness_context& context) const {
  {
    Shared hold(mutex_);
    const auto k = static_cast<std::uint32_t>(training_pareto.size());
    if (k > 0) {
      const auto i = static_cast<std::uint32_t>(state()) % k;
      return training_pareto[i].object;
    }
  }
  Individual<Solution> fresh;
  fresh.encoding.randomize_in(state, context);
  fresh.fitness = 0.0;
  fresh.age = 0;
  return fresh;
}

// Members bring the fitness they already have, so no error is computed here. The target fields and
// the cache are left alone.
void Safe_solution_tracker::merge(const Safe_solution_tracker& other) {
  if (&other == this) return;
  Exclusive mine(mutex_, boost::defer_lock);
  Shared theirs(other.mutex_, boost::defer_lock);
  lock_both(mine, theirs);
  for (const auto& member : other.training_pareto) training_pareto.insert(member);
  bool filter_changed = false;
  for (const auto& member : other.filter_pareto) filter_changed |= filter_pareto.insert(member);
  if (filter_changed) rebuild_validation_front();
}

// Counts as a lookup and makes a found entry the most recently used; on a miss flag is left as it
// was.
bool Safe_solution_tracker::find_in_cache(const Individual<Solution>& x, bool& flag) {
  Cache_hold hold(cache_.mutex());
  return cache_.find(x.encoding, flag);
}

// ---- Readers ----

Training_front Safe_solution_tracker::training_front() const {
  Shared hold(mutex_);
  return training_pareto;
}

Training_front Safe_solution_tracker::validation_front() const {
  Shared hold(mutex_);
  return validation_pareto;
}

Filter_front Safe_solution_tracker::filter_front() const {
  Shared hold(mutex_);
  return filter_pareto;
}

Safe_solution_tracker::Target_state Safe_solution_tracker::target_state() const {
  Shared hold(mutex_);
  return {target_complexity_, target_complexity_gen_, improvement_gens_};
}

Safe_solution_tracker::Cache_state Safe_solution_tracker::cache_state() const {
  Cache_hold hold(cache_.mutex());
  return {cache_.count(), cache_.capacity(), cache_.hits(), cache_.misses()};
}

// ---- Objective values ----

double Safe_solution_tracker::time_bucket(std::int64_t age, std::int64_t n) {
  // The root makes buckets wider as the search goes on: 12 gives 3.46 + 0.5, so 3, and 13 gives
  // 3.61 + 0.5, so 4.
  const std::int64_t m = std::max(age, n);
  if (m < 0) return std::numeric_limits<double>::quiet_NaN();
  const float root = std::sqrt(static_cast<float>(m));
  return static_cast<double>(std::floor(root + 0.5f));
}

std::int32_t Safe_solution_tracker::complexity_class(double complexity) {
  // The bounds are tested before the cast, which is undefined for values outside 32 bits. The
  // lower one is -2147483649 because anything above it, such as -2147483648.5, still truncates
  // into range; 7.9 gives 7.
  if (std::isnan(complexity) || complexity >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (complexity <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(complexity);
}

}  // namespace evo
