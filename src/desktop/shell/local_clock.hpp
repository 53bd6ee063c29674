#pragma once
// The interface's clocks: the local wall clock (time stamps, the hours a search has run, the
// texts of dates) and a monotonic clock beside it (the time between two polls). Process-wide
// and replaceable, so that tests drive the time instead of waiting for it.

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>

namespace evo {
struct Snapshot_clocks;
}

// The clocks in force: the system's unless a LocalClockOverride is alive.
const evo::Snapshot_clocks& localClocks();
// The local time of now, with microseconds, from localClocks().
boost::posix_time::ptime localNow();

// Installs other clocks for its lifetime and restores the previous ones after. Interface
// thread only; overrides nest.
class LocalClockOverride {
 public:
  explicit LocalClockOverride(const evo::Snapshot_clocks& clocks);
  ~LocalClockOverride();
  LocalClockOverride(const LocalClockOverride&) = delete;
  LocalClockOverride& operator=(const LocalClockOverride&) = delete;

 private:
  const evo::Snapshot_clocks* previous_;
  std::unique_ptr<const evo::Snapshot_clocks> installed_;
};
