#pragma once
// The longest time the interface's main loop goes without turning: a zero-interval timer ticks
// whenever the loop turns, and the longest gap between two ticks is what a user meets as a
// frozen window.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace desktop_bench {

class LoopGapMeter {
 public:
  LoopGapMeter() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
      clock_.restart();
    });
    clock_.start();
    timer_.start();
  }
  // Including the gap that runs now.
  double longestMs() {
    longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double longest_ = 0;
};

}  // namespace desktop_bench
