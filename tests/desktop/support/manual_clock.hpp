#pragma once
// A clock for tests that moves only when told: the interface's wall clock and its monotonic
// clock advance together. Creating one installs it as the interface's clocks; destroying it
// restores the previous ones.

#include "desktop/shell/local_clock.hpp"
#include "evo/settings/search_progress.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <memory>

namespace plx_test {

class ManualClock {
 public:
  explicit ManualClock(boost::posix_time::ptime start = boost::posix_time::ptime(
                           boost::gregorian::date(2026, 3, 14), boost::posix_time::hours(9)))
      : state_(std::make_shared<State>(State{start, std::chrono::steady_clock::time_point()})),
        override_(clocks(state_)) {}

  void advance(std::chrono::milliseconds step) {
    state_->wall += boost::posix_time::milliseconds(step.count());
    state_->monotonic += step;
  }
  boost::posix_time::ptime now() const { return state_->wall; }

 private:
  struct State {
    boost::posix_time::ptime wall;
    std::chrono::steady_clock::time_point monotonic;
  };
  static evo::Snapshot_clocks clocks(const std::shared_ptr<State>& state) {
    return evo::Snapshot_clocks([state] { return state->wall; }, [state] { return state->monotonic; });
  }

  std::shared_ptr<State> state_;
  LocalClockOverride override_;
};

}  // namespace plx_test
