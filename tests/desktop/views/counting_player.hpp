#pragma once
// A sound player for the tests of the results tab: it counts its plays instead of playing,
// since the test machines have no audio device.

#include "desktop/views/solution_sound.hpp"

namespace plx_test {

class CountingPlayer : public SoundPlayer {
 public:
  explicit CountingPlayer(int& plays) : plays_(plays) {}
  void play() override { ++plays_; }

 private:
  int& plays_;
};

}  // namespace plx_test
