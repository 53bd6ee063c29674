/*
 * Plays one sound effect for improved solutions, no more often than every 100 ms. A call checks
 * the time, then the option, then the file, and makes the player only when all three allow it.
 * File and player are kept until the maker is replaced.
 */
#include "desktop/views/solution_sound.hpp"

#include "desktop/shell/local_clock.hpp"
#include "evo/settings/search_progress.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSoundEffect>
#include <QUrl>

SoundPlayer::~SoundPlayer() = default;

namespace {

// The effect belongs to the application, so that it is gone before the toolkit is; this
// wrapper may outlive both.
class EffectPlayer : public SoundPlayer {
 public:
  explicit EffectPlayer(const QString& file) : effect_(new QSoundEffect(QCoreApplication::instance())) {
    effect_->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  }
  void play() override {
    if (effect_) effect_->play();
  }

 private:
  // Turns null when the application deletes the effect, so that a later play() does nothing.
  QPointer<QSoundEffect> effect_;
};

std::unique_ptr<SoundPlayer> makeEffectPlayer(const QString& file) { return std::make_unique<EffectPlayer>(file); }

}  // namespace

QString solutionSoundFile() {
  return QSettings().value(QStringLiteral("solutionUpdatedSound"), QStringLiteral("solution_updated.wav")).toString();
}

bool solutionSoundFileExists() { return QFileInfo::exists(solutionSoundFile()); }

void SolutionSound::solutionsImproved() {
  const auto now = localClocks().monotonic();
  if (lastPlayed_ && now - *lastPlayed_ <= std::chrono::milliseconds(100)) return;
  // Noted before the option is read: a call that stays silent also holds off the next 100 ms.
  lastPlayed_ = now;
  const QSettings store;
  if (!store.value(QStringLiteral("enableSounds"), true).toBool()) return;
  if (!fileChecked_) {
    fileChecked_ = true;
    file_ = solutionSoundFile();
    fileExists_ = QFileInfo::exists(file_);
  }
  if (!fileExists_) return;
  // Without a maker, or after an empty one was set, the sound effect's player is used.
  if (!player_) player_ = maker_ ? maker_(file_) : makeEffectPlayer(file_);
  if (player_) player_->play();
}

void SolutionSound::setPlayerMaker(SoundPlayerMaker maker) {
  maker_ = std::move(maker);
  lastPlayed_.reset();
  fileChecked_ = false;
  file_.clear();
  fileExists_ = false;
  player_.reset();
}

SolutionSound& solutionSound() {
  static SolutionSound sound;
  return sound;
}
