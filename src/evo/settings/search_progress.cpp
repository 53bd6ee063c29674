/*
 * Stamps a snapshot of a search's counts with two clocks read together: the wall time, which is
 * shown and compared, and a steady reading, which measures the time between snapshots. Elapsed
 * time comes from the steady readings when both snapshots hold one that still belongs to its wall
 * stamp, and from the wall times otherwise. Neither way gives a negative duration between ordinary
 * times.
 */
#include "evo/settings/search_progress.hpp"

#include "utility/time.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <utility>

namespace evo {

namespace pt = boost::posix_time;

namespace {

pt::ptime local_wall_time() { return pt::microsec_clock::local_time(); }
std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

// The place of a stamp in the order of its raw microsecond count.
int raw_class(const pt::ptime& t) {
  if (t.is_neg_infinity()) return 0;
  if (t.is_not_a_date_time()) return 2;
  if (t.is_pos_infinity()) return 3;
  return 1;
}

// Orders special times as well: negative infinity, ordinary times, not-a-date-time, positive
// infinity. Two special times of the same class count as equal, so neither is less.
bool raw_less(const pt::ptime& a, const pt::ptime& b) {
  const int ca = raw_class(a);
  const int cb = raw_class(b);
  if (ca != cb) return ca < cb;
  return ca == 1 && a < b;
}

}  // namespace

Snapshot_clocks::Snapshot_clocks() : wall(local_wall_time), monotonic(steady_now) {}

Snapshot_clocks::Snapshot_clocks(hv::Local_clock wall_clock, Monotonic_clock monotonic_clock)
    : wall(std::move(wall_clock)), monotonic(std::move(monotonic_clock)) {}

Search_progress::Search_progress(std::int64_t evaluations, std::int64_t generations, int cpu_cores)
    : Search_progress(evaluations, generations, cpu_cores, Snapshot_clocks()) {}

Search_progress::Search_progress(std::int64_t evaluations, std::int64_t generations, int cpu_cores,
                                 const Snapshot_clocks& clocks) {
  init(evaluations, generations, cpu_cores);
  time = pt::ptime(pt::not_a_date_time);
  stamp_now(clocks);
}

// Replaces the counts and empties the tracker by swapping in a fresh one, but leaves the time
// stamp alone.
void Search_progress::init(std::int64_t evaluations_, std::int64_t generations_, int cpu_cores_) {
  evaluations = evaluations_;
  generations = generations_;
  cpu_cores = cpu_cores_;
  Safe_solution_tracker fresh;
  tracker.swap(fresh);
}

void Search_progress::stamp_now() { stamp_now(Snapshot_clocks()); }

void Search_progress::stamp_now(const Snapshot_clocks& clocks) {
  // Both readings are taken before anything changes, so a failing wall clock leaves the old stamp.
  const pt::ptime wall = clocks.wall();
  const auto reading = clocks.monotonic();
  time = wall;
  // This copy ties the steady reading to its wall stamp: once time is set to another value, the
  // two differ and monotonic_time stops offering the reading.
  monotonic_stamp_ = wall;
  monotonic_ = reading;
}

void Search_progress::clear_time() {
  // Negative infinity sorts before every ordinary stamp in raw_less.
  time = pt::ptime(pt::neg_infin);
  monotonic_.reset();
}

pt::time_duration Search_progress::time_since(const pt::ptime& t) const {
  // A later t, as after the wall clock was set back, gives zero rather than a negative duration.
  if (raw_less(time, t)) return pt::time_duration(0, 0, 0);
  return time - t;
}

std::optional<std::chrono::steady_clock::time_point> Search_progress::monotonic_time() const {
  if (!monotonic_ || time.is_special() || time != monotonic_stamp_) return std::nullopt;
  return monotonic_;
}

pt::time_duration Search_progress::elapsed_since(const Search_progress& earlier) const {
  const auto now = monotonic_time();
  const auto then = earlier.monotonic_time();
  // One missing reading is enough to fall back to the wall times. With both present, snapshots
  // taken two seconds apart give two seconds even if the wall clock was moved an hour in between.
  if (!now || !then) return time_since(earlier.time);
  const auto step = std::chrono::duration_cast<std::chrono::microseconds>(*now - *then).count();
  if (step < 0) return pt::time_duration(0, 0, 0);
  return pt::microseconds(step);
}

std::string Search_progress::to_string() const {
  return "Search_progress\n    Evaluations: " + std::to_string(evaluations) + "\n    Generations: " +
         std::to_string(generations) + "\n    CPU cores: " + std::to_string(cpu_cores) + "\n";
}

std::string Search_progress::to_string_with_time() const {
  return to_string() + "    Time: " + hv::to_time_string(time) + "\n";
}

}  // namespace evo
