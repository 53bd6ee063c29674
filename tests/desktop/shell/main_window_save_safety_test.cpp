// The user's work is never thrown away by a save that did not happen: a save that fails (a
// full disk, a read-only folder) or whose Save As dialog is cancelled keeps the window, the
// project and its changes, whatever asked for it (Close, New, Open, the legacy import), and
// the box says why. Also: the project's name reaches the file, and the recovery file that a
// session's end leaves is offered at the next start.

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
  // Asked again when the question itself was broken off (the session ended meanwhile).
  for (const Case c : {Case{QMessageBox::NoButton, false, true}, Case{QMessageBox::Yes, true, false}}) {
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
      EXPECT_EQ(window->windowTitle(), "work - Plexadyne");
    }
  }
  // Nothing more to offer.
  prompt.messages.clear();
  window->offerRecoveredProject();
  EXPECT_TRUE(prompt.messages.empty());

  // No: the kept work is given up. An unmodified project leaves no recovery file.
  window->endSession();
  EXPECT_TRUE(QFileInfo::exists(recovery));
  prompt.queueAnswer(QMessageBox::No);
  window->offerRecoveredProject();
  EXPECT_FALSE(QFileInfo::exists(recovery));
  window->projectModel->clearModified();
  window->endSession();
  EXPECT_FALSE(QFileInfo::exists(recovery));
}

}  // namespace
