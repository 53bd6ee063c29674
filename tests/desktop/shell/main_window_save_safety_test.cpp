// The user's work is never thrown away by a save that did not happen: a save that fails (a
// full disk, a read-only folder) or whose Save As dialog is cancelled keeps the window, the
// project and its changes, whatever asked for it (Close, New, Open, the legacy import), and
// the box says why. Also: the project's name reaches the file, and the recovery file that a
// session's end leaves is offered at the next start, still tied to the file it came from.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "utility/temp_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using plx_test::MainWindowTest;

int fsyncNoSpace(int) {
  errno = ENOSPC;
  return -1;
}

// A small tmpfs of the test's own, when this process may mount one.
class OwnTmpfs {
 public:
  explicit OwnTmpfs(const QString& where) : path_(where) {
    QDir().mkpath(path_);
    mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, "size=256k,mode=0777") == 0;
  }
  ~OwnTmpfs() {
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every free block, as a full disk has none.
  void fill() {
    QFile filler(QDir(path_).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  bool makeReadOnly() {
    return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") == 0;
  }

 private:
  QString path_;
  bool mounted_ = false;
};

class MainWindowSaveSafety : public MainWindowTest {
 protected:
  MainWindowSaveSafety() {
    QSettings().setValue(QStringLiteral("checkForUpdates"), false);
    makeWindow();
    window->show();
  }
  ~MainWindowSaveSafety() override { hv::set_fsync_function(nullptr); }

  QString path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

// How a save is made to fail, and the words the box must hold.
struct Failure {
  const char* name;
  std::function<QString(OwnTmpfs&)> arm;  // the project's file name; null: not possible here
  const char* cause;
};

TEST_F(MainWindowSaveSafety, ASaveThatDidNotHappenKeepsTheWindowTheProjectAndItsChanges) {
  const QString other = path(QStringLiteral("other.qpj"));
  ASSERT_TRUE(window->projectModel->project->save_to_path(other.toStdString()));

  const Failure failures[] = {
      {"full disk",
       [this](OwnTmpfs& fs) {
         if (!fs.mounted()) {
           // Without a mount of its own the test fails the save where a full disk shows last.
           hv::set_fsync_function(fsyncNoSpace);
           return path(QStringLiteral("full.qpj"));
         }
         fs.fill();
         return path(QStringLiteral("mnt/full.qpj"));
       },
       "No space left on device"},
      {"read-only folder",
       [this](OwnTmpfs& fs) {
         const QString file = path(QStringLiteral("mnt/kept.qpj"));
         if (!fs.mounted()) return QString();
         EXPECT_TRUE(window->projectModel->project->save_to_path(file.toStdString()));
         if (!fs.makeReadOnly()) return QString();
         return file;
       },
       "cannot be written: Plexadyne saves through a temporary file beside the project (Read-only file system)"},
      {"cancelled Save As", [](OwnTmpfs&) { return QStringLiteral(""); }, nullptr},
  };
  struct Command {
    const char* name;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"Close", [this] { EXPECT_FALSE(window->close()); }},
      {"New", [this] { window->newProject(); }},
      {"Open", [&, this] { EXPECT_FALSE(window->openProject(other)); }},
      {"Import legacy", [this] { EXPECT_FALSE(window->importGP4(path(QStringLiteral("old.gp4")))); }},
  };
  for (const Failure& f : failures) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      OwnTmpfs fs(path(QStringLiteral("mnt")));
      window->newProject();
      QString file = f.arm(fs);
      if (file.isNull()) {
        std::printf("[ SKIPPED  ] %s: no tmpfs could be mounted here\n", f.name);
        continue;
      }
      window->projectModel->projectFileName = file;
      window->projectModel->flagModified();
      const auto project = window->projectModel->project;
      prompt.messages.clear();

      prompt.queueAnswer(QMessageBox::Save);
      c.run();

      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->projectModel->project, project);
      EXPECT_EQ(window->projectModel->projectFileName, file);
      EXPECT_TRUE(window->projectModel->isModified());
      ASSERT_GE(prompt.messages.size(), 1u);
      EXPECT_EQ(prompt.messages[0].shown.title, "Save changes?");
      if (f.cause) {
        ASSERT_EQ(prompt.messages.size(), 2u);
        const QString text = prompt.messages[1].shown.text;
        EXPECT_EQ(prompt.messages[1].shown.title, "Error Writing File");
        EXPECT_TRUE(text.startsWith(QStringLiteral("Could not write to this file: ") + file)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(f.cause))) << text.toStdString();
      } else {
        // The dialog was asked and cancelled; nothing else was shown.
        EXPECT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.fileChoices.back().caption, "Save Project File");
      }
      hv::set_fsync_function(nullptr);
    }
  }
  // Once the save works, Close goes on.
  window->projectModel->projectFileName = path(QStringLiteral("saved.qpj"));
  window->projectModel->flagModified();
  prompt.queueAnswer(QMessageBox::Save);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("saved.qpj"))));
}

TEST_F(MainWindowSaveSafety, TheProjectNameTypedOrTakenFromTheFileSurvivesSaveAndReopen) {
  struct Case {
    const char* typed;
    const char* file;
    const char* name;
  };
  const Case cases[] = {{"my experiment", "typed.qpj", "my experiment"}, {"", "from the file.qpj", "from the file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    window->newProject();
    ASSERT_EQ(window->projectNameEdit.text(), "");
    QTest::keyClicks(&window->projectNameEdit, QString::fromUtf8(c.typed));
    prompt.queueFile(path(QLatin1String(c.file)));
    ASSERT_TRUE(window->saveAsProject());
    EXPECT_EQ(window->projectNameEdit.text(), c.name);
    EXPECT_FALSE(window->projectModel->isModified());

    evo::Project stored("", true);
    ASSERT_TRUE(stored.load_from_path(QFile::encodeName(path(QLatin1String(c.file))).toStdString()));
    EXPECT_EQ(stored.name, c.name);
    window->newProject();
    ASSERT_TRUE(window->openProject(path(QLatin1String(c.file))));
    EXPECT_EQ(window->projectNameEdit.text(), c.name);
  }
}

TEST_F(MainWindowSaveSafety, TheEndOfASessionKeepsTheChangesForTheNextStartToOffer) {
  const QString recovery = MainWindow::recoveryFilePath();
  EXPECT_EQ(QFileInfo(recovery).path(), QFileInfo(QSettings().fileName()).path());
  const QString file = path(QStringLiteral("work.qpj"));
  window->projectNameEdit.setText(QStringLiteral("saved name"));
  ASSERT_TRUE(window->saveAsProject(file));
  window->projectNameEdit.setText(QStringLiteral("unsaved name"));
  ASSERT_TRUE(window->projectModel->isModified());

  window->endSession();
  EXPECT_TRUE(prompt.messages.empty());  // nobody is there to answer
  ASSERT_TRUE(QFileInfo::exists(recovery));
  window.reset();

  struct Case {
    QMessageBox::StandardButton answer;
    bool restored;
    bool kept;
  };
  // Asked again when the question itself was broken off (the session ended meanwhile) or
  // answered with Escape (Cancel).
  for (const Case c : {Case{QMessageBox::NoButton, false, true}, Case{QMessageBox::Cancel, false, true},
                       Case{QMessageBox::Yes, true, false}}) {
    SCOPED_TRACE(c.answer);
    makeWindow();
    prompt.messages.clear();
    prompt.queueAnswer(c.answer);
    window->offerRecoveredProject();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].shown.title, "Restore Project");
    EXPECT_TRUE(prompt.messages[0].shown.text.contains(file)) << prompt.messages[0].shown.text.toStdString();
    EXPECT_EQ(QFileInfo::exists(recovery), c.kept);
    if (c.restored) {
      EXPECT_EQ(window->projectNameEdit.text(), "unsaved name");
      EXPECT_EQ(window->projectModel->projectFileName, file);
      EXPECT_TRUE(window->projectModel->isModified());
      EXPECT_EQ(window->windowTitle(), "work[*] - Plexadyne");
      EXPECT_TRUE(window->isWindowModified());
    }
  }
  // Nothing more to offer.
  prompt.messages.clear();
  window->offerRecoveredProject();
  EXPECT_TRUE(prompt.messages.empty());
  window->projectModel->clearModified();
  window->endSession();
  EXPECT_FALSE(QFileInfo::exists(recovery)) << "an unmodified project leaves no recovery file";
}

// The restored work belongs to the file it was opened from: its first save still asks when
// that file changed in between, and the restored window holds the file's lock. The session's
// end itself leaves no lock behind.
TEST_F(MainWindowSaveSafety, TheRestoredWorksSaveAsksWhenItsFileChangedInBetween) {
  const QString file = path(QStringLiteral("work.qpj"));
  const QString lock = path(QStringLiteral(".~lock.work.qpj#"));
  const auto storedName = [&file] {
    evo::Project stored("", true);
    return stored.load_from_path(QFile::encodeName(file).toStdString()) ? stored.name : std::string("(unreadable)");
  };
  window->projectNameEdit.setText(QStringLiteral("saved name"));
  ASSERT_TRUE(window->saveAsProject(file));
  ASSERT_TRUE(QFileInfo::exists(lock));
  window->projectNameEdit.setText(QStringLiteral("unsaved name"));
  window->endSession();
  EXPECT_FALSE(QFileInfo::exists(lock));
  window.reset();

  evo::Project elsewhere("", true);
  elsewhere.name = "saved elsewhere";
  ASSERT_TRUE(elsewhere.save_to_path(QFile::encodeName(file).toStdString()));
  makeWindow();
  prompt.queueAnswer(QMessageBox::Yes);
  window->offerRecoveredProject();
  ASSERT_EQ(window->projectNameEdit.text(), "unsaved name");
  EXPECT_TRUE(QFileInfo::exists(lock));
  prompt.messages.clear();

  prompt.queueAnswer(QMessageBox::Cancel);
  EXPECT_FALSE(window->saveProject());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "File Changed on Disk");
  EXPECT_EQ(storedName(), "saved elsewhere");
  EXPECT_TRUE(window->projectModel->isModified());
  prompt.queueAnswer(QMessageBox::Yes);
  EXPECT_TRUE(window->saveProject());
  EXPECT_EQ(storedName(), "unsaved name");
  window.reset();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

// The question says what each answer does, and No sets the work aside (where the question
// says) instead of deleting it; it goes only once a save has succeeded.
TEST_F(MainWindowSaveSafety, NoSetsTheRecoveredWorkAsideUntilTheNextSave) {
  const QString recovery = MainWindow::recoveryFilePath();
  const QString aside = MainWindow::setAsideRecoveryFilePath();
  EXPECT_EQ(QFileInfo(aside).path(), QFileInfo(recovery).path());
  window->projectNameEdit.setText(QStringLiteral("unsaved work"));
  window->endSession();
  ASSERT_TRUE(QFileInfo::exists(recovery));
  window.reset();

  makeWindow();
  prompt.queueAnswer(QMessageBox::No);
  window->offerRecoveredProject();
  ASSERT_EQ(prompt.messages.size(), 1u);
  const PromptMessage& asked = prompt.messages[0].shown;
  EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(asked.defaultButton, QMessageBox::Yes);
  for (const char* words : {"Restore: opens the unsaved work", "Set Aside: starts without it and keeps it as",
                            "until the next successful save", "Ask Next Time (Escape): keeps it"})
    EXPECT_TRUE(asked.text.contains(QLatin1String(words))) << words << " in " << asked.text.toStdString();
  EXPECT_TRUE(asked.text.contains(aside)) << asked.text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(recovery));
  ASSERT_TRUE(QFileInfo::exists(aside));
  EXPECT_EQ(window->projectNameEdit.text(), "") << "nothing was restored";
  evo::Project kept("", true);
  ASSERT_TRUE(kept.load_from_path(QFile::encodeName(aside).toStdString()));
  EXPECT_EQ(kept.name, "unsaved work");

  // Not offered again; a failed save keeps it, a successful one lets it go.
  prompt.messages.clear();
  window->offerRecoveredProject();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_FALSE(window->saveAsProject(path(QStringLiteral("no such folder/x.qpj"))));
  EXPECT_TRUE(QFileInfo::exists(aside));
  ASSERT_TRUE(window->saveAsProject(path(QStringLiteral("saved.qpj"))));
  EXPECT_FALSE(QFileInfo::exists(aside));
}

// The real question box, answered by the Escape key: the work stays for the next start.
TEST_F(MainWindowSaveSafety, EscapeAtTheRecoveryQuestionKeepsTheWorkForTheNextStart) {
  const QString recovery = MainWindow::recoveryFilePath();
  window->projectNameEdit.setText(QStringLiteral("unsaved work"));
  window->endSession();
  ASSERT_TRUE(QFileInfo::exists(recovery));
  window.reset();
  makeWindow();

  UserPrompt* scripted = setUserPrompt(nullptr);
  QString shownTitle;
  QList<QString> buttonTexts;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    shownTitle = box->windowTitle();
    for (QAbstractButton* b : box->buttons()) buttonTexts << b->text();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  poll.start(5);
  window->offerRecoveredProject();
  poll.stop();
  setUserPrompt(scripted);

  EXPECT_EQ(shownTitle, "Restore Project");
  EXPECT_TRUE(buttonTexts.contains("Restore") && buttonTexts.contains("Set Aside") &&
              buttonTexts.contains("Ask Next Time"))
      << buttonTexts.join(',').toStdString();
  EXPECT_TRUE(QFileInfo::exists(recovery));
  EXPECT_FALSE(QFileInfo::exists(MainWindow::setAsideRecoveryFilePath()));
  EXPECT_EQ(window->projectNameEdit.text(), "");
  // Still offered.
  prompt.queueAnswer(QMessageBox::Yes);
  window->offerRecoveredProject();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(window->projectNameEdit.text(), "unsaved work");
  EXPECT_FALSE(QFileInfo::exists(recovery));
}

}  // namespace
