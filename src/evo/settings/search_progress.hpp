#pragma once
// evo::Search_progress: one snapshot of a running search (its counts, a copy of its fronts, the
// cores working on it and when it was taken). The search view keeps the latest one and hands it
// with the previous one to evo::Results::update, which turns the time between the two into
// search time.
//
// `time` is the local wall clock, for the text forms. A wall clock can step backwards or jump
// an hour (daylight-saving changes, clock adjustments), which would refuse a poll or add an hour
// of search time, so stamp_now also keeps a monotonic reading, and elapsed_since measures with it
// when both snapshots have one. The reading belongs to the stamp it was taken with: once `time`
// is changed by any other means, the snapshot has no reading. It is never archived.

#include "evo/solution/solution_tracker.hpp"
#include "utility/logger.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace evo {

using Monotonic_clock = std::function<std::chrono::steady_clock::time_point()>;

// The two clocks a stamp reads; both default to the system's. Tests replace them.
struct Snapshot_clocks {
  hv::Local_clock wall;            // local time with microseconds
  Monotonic_clock monotonic;       // never goes backwards
  Snapshot_clocks();
  Snapshot_clocks(hv::Local_clock wall_clock, Monotonic_clock monotonic_clock);
};

class Search_progress {
 public:
  // init with the three values, then stamp_now.
  explicit Search_progress(std::int64_t evaluations = 0, std::int64_t generations = 0, int cpu_cores = 0);
  Search_progress(std::int64_t evaluations, std::int64_t generations, int cpu_cores,
                  const Snapshot_clocks& clocks);

  // Sets the counts and cores and gives the snapshot a new, empty tracker; the stamp stays.
  void init(std::int64_t evaluations, std::int64_t generations, int cpu_cores);

  // time = the local wall-clock time, with a monotonic reading beside it. When the wall clock
  // cannot be read (std::runtime_error from the date-time library), the stamp stays as it was.
  void stamp_now();
  void stamp_now(const Snapshot_clocks& clocks);
  // time = minus infinity, and no monotonic reading: the next step from this snapshot is
  // plus infinity.
  void clear_time();

  // time - t, compared first as raw microsecond counts (minus infinity lowest, then ordinary
  // times, then not-a-date-time, then plus infinity): zero when time is below t, else the
  // date-time library's difference, special values included.
  boost::posix_time::time_duration time_since(const boost::posix_time::ptime& t) const;
  // The time from `earlier` to this snapshot: the monotonic difference (zero when negative)
  // when both stamps are ordinary times with a reading, else time_since(earlier.time).
  boost::posix_time::time_duration elapsed_since(const Search_progress& earlier) const;

  // The monotonic reading of the current stamp, if it has one.
  std::optional<std::chrono::steady_clock::time_point> monotonic_time() const;

  // "Search_progress", then the evaluations, generations and CPU cores, one per line.
  std::string to_string() const;
  // The same, then "    Time: " and the stamp in the date-time library's simple form.
  std::string to_string_with_time() const;

  std::int64_t evaluations = 0;
  std::int64_t generations = 0;
  Safe_solution_tracker tracker;  // copied under the source's shared lock
  int cpu_cores = 0;
  boost::posix_time::ptime time;  // not-a-date-time until stamped

 private:
  // The stamp the reading was taken with; the reading counts only while `time` still equals it.
  boost::posix_time::ptime monotonic_stamp_;
  std::optional<std::chrono::steady_clock::time_point> monotonic_;
};

}  // namespace evo
