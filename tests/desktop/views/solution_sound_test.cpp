// The sound of improved results: the 100 ms rule on the interface's clock, the option that
// silences it and the file looked up once.

#include "desktop/views/solution_sound.hpp"

#include "desktop/support/manual_clock.hpp"
#include "desktop/views/counting_player.hpp"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

using plx_test::CountingPlayer;

class SolutionSoundTest : public ::testing::Test {
 protected:
  SolutionSoundTest() {
    file = dir.filePath("ding.wav");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("RIFF");
    QSettings().setValue("solutionUpdatedSound", file);
    solutionSound().setPlayerMaker([this](const QString& path) {
      ++made;
      madeFor = path;
      return std::make_unique<CountingPlayer>(plays);
    });
  }
  ~SolutionSoundTest() override { solutionSound().setPlayerMaker(nullptr); }

  plx_test::ManualClock clock;
  QTemporaryDir dir;
  QString file;
  int plays = 0;
  int made = 0;
  QString madeFor;
};

TEST_F(SolutionSoundTest, plays_at_most_once_within_100_ms) {
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 1);
  clock.advance(60ms);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 1);
  clock.advance(60ms);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 2);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(madeFor, file);
}

TEST_F(SolutionSoundTest, the_option_silences_it_and_a_missing_file_is_never_played) {
  QSettings().setValue("enableSounds", false);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 0);
  QSettings().setValue("enableSounds", true);
  clock.advance(200ms);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 1);

  // The file is looked up once per run: removing it later changes nothing, and a sound whose
  // file was missing at the first look stays silent.
  QFile::remove(file);
  clock.advance(200ms);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 2);
  solutionSound().setPlayerMaker([this](const QString&) { return std::make_unique<CountingPlayer>(plays); });
  clock.advance(200ms);
  solutionSound().solutionsImproved();
  EXPECT_EQ(plays, 2);
}

}  // namespace
