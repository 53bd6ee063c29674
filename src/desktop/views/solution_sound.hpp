#pragma once
// The sound the results tab plays when a refresh finds new solutions among old ones. The file
// is the option "solutionUpdatedSound" (default "solution_updated.wav"), looked up once per
// run; the player is made on first use. One per process, interface thread only.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The sound file the option "solutionUpdatedSound" names (default "solution_updated.wav"),
// and whether it is there to be played.
QString solutionSoundFile();
bool solutionSoundFileExists();

class SoundPlayer {
 public:
  virtual ~SoundPlayer();
  virtual void play() = 0;
};

// Makes the player of a sound file: the program's plays it through the toolkit's sound effect.
using SoundPlayerMaker = std::function<std::unique_ptr<SoundPlayer>(const QString& file)>;

class SolutionSound {
 public:
  // Plays the sound unless it played less than 100 ms ago (by the interface's monotonic clock)
  // or the option "enableSounds" is off.
  void solutionsImproved();

  // Replaces the maker and forgets the file and player, so that the next sound looks them up
  // again.
  void setPlayerMaker(SoundPlayerMaker maker);

 private:
  SoundPlayerMaker maker_;
  std::optional<std::chrono::steady_clock::time_point> lastPlayed_;
  bool fileChecked_ = false;
  QString file_;
  bool fileExists_ = false;
  std::unique_ptr<SoundPlayer> player_;
};

SolutionSound& solutionSound();
