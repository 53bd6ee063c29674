/*
 * Readers reach the clocks through one unsynchronised pointer, null for the system's, which each
 * override aims at its own copy.
 */
#include "desktop/shell/local_clock.hpp"

#include "evo/settings/search_progress.hpp"

namespace {

const evo::Snapshot_clocks& systemClocks() {
  static const evo::Snapshot_clocks clocks;
  return clocks;
}

const evo::Snapshot_clocks* current = nullptr;

}  // namespace

const evo::Snapshot_clocks& localClocks() { return current != nullptr ? *current : systemClocks(); }

boost::posix_time::ptime localNow() { return localClocks().wall(); }

LocalClockOverride::LocalClockOverride(const evo::Snapshot_clocks& clocks)
    : previous_(current), installed_(std::make_unique<const evo::Snapshot_clocks>(clocks)) {
  current = installed_.get();
}

LocalClockOverride::~LocalClockOverride() {
  // Overrides must end newest first; an older one ending earlier would let this restore a pointer
  // to its freed copy.
  current = previous_;
}
