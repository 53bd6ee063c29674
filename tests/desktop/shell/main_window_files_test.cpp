// The main window's file commands as a user meets them: New, Open with its routing and its
// failures, Save and Save As, the question whether to save, the automatic save, the recent
// files and the refusal of an import while the sheet is disabled, on real files in a
// temporary folder. Two windows on one file: the lock file that tells the second, and the
// question before a save replaces what the other saved.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/shell/file_commands.hpp"
#include "desktop/support/box_answer.hpp"
#include "desktop/support/child_process.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/support/project_files.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "support/eventually.hpp"
#include "support/gunzip.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plx_test::lockOf;
using plx_test::MainWindowTest;
using plx_test::storedName;

class MainWindowFiles : public MainWindowTest {
 protected:
  MainWindowFiles() {
    forgetLastAutomaticSave();
    makeWindow();
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  void write(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QString cell(int row, int column) const {
    const QAbstractItemModel& sheet = window->projectModel->spreadsheetModel;
    return sheet.data(sheet.index(row, column), Qt::DisplayRole).toString();
  }

  QStringList recentFiles() const { return QSettings().value(QStringLiteral("recentFiles")).toStringList(); }

  // Titles of the boxes shown since the last call.
  QStringList boxTitles() {
    QStringList titles;
    for (const auto& m : prompt.messages) titles << m.shown.title;
    prompt.messages.clear();
    return titles;
  }

  // The project saved under `name` (so that it has a file name), then changed.
  void namedAndModified(const QString& name) {
    ASSERT_TRUE(window->saveAsProject(path(name)));
    window->projectModel->flagModified();
    ASSERT_TRUE(window->projectModel->isModified());
  }

  // Another window on the same settings, as a second instance of the program would have.
  static std::unique_ptr<MainWindow> anotherWindow() {
    auto other = std::make_unique<MainWindow>();
    if (!other->ui->spreadsheet->model()) other->ui->spreadsheet->setModel(&other->projectModel->spreadsheetModel);
    return other;
  }

  static QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // A project named `name` written straight to `file`, as another program would.
  static void writeProjectNamed(const QString& file, const std::string& name) {
    evo::Project project("", true);
    project.name = name;
    ASSERT_TRUE(project.save_to_path(QFile::encodeName(file).toStdString()));
  }

  // The name typed over the project's name in the window's tool bar field.
  static void typeName(MainWindow& w, const QString& name) {
    w.projectNameEdit.selectAll();
    QTest::keyClicks(&w.projectNameEdit, name);
    ASSERT_EQ(w.projectNameEdit.text(), name);
  }

  QTemporaryDir dir;
};

TEST_F(MainWindowFiles, OpenRoutesByTheNameAloneIgnoringCase) {
  // Every file holds delimited text, so only the name decides where it goes.
  struct Case {
    const char* name;
    enum { project, data, legacy } route;
  };
  const Case cases[] = {{"model.QPJ", Case::project},     {"model.qpj.gz", Case::project},
                        {"MODEL.QPJ.GZ", Case::project},  {"model.gz", Case::data},
                        {"model.csv", Case::data},        {"old.GP4", Case::legacy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's import is not to be saved: the question does not come.
    window->projectModel->clearModified();
    window->newProject();
    write(QLatin1String(c.name), "x,y\n1,2\n");
    boxTitles();
    if (c.route == Case::data) prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    const bool opened = window->openProject(path(QLatin1String(c.name)));
    const QStringList boxes = boxTitles();
    switch (c.route) {
      case Case::project:
        EXPECT_FALSE(opened);
        EXPECT_EQ(boxes, QStringList{"Error Reading File"});
        EXPECT_NE(recentFiles().value(0), path(QLatin1String(c.name)));
        break;
      case Case::data:
        EXPECT_TRUE(opened);
        EXPECT_EQ(cell(1, 0), "x");
        EXPECT_EQ(cell(2, 1), "2");
        EXPECT_EQ(recentFiles().value(0), path(QLatin1String(c.name)));
        break;
      case Case::legacy:
        // Not delimited text: the sheet is not touched, but the file is remembered.
        EXPECT_TRUE(opened);
        EXPECT_NE(cell(1, 0), "x");
        EXPECT_EQ(recentFiles().value(0), path(QLatin1String(c.name)));
        break;
    }
  }
}

TEST_F(MainWindowFiles, SaveAsAddsTheSuffixCountsNewNamesAndNamesTheProject) {
  struct Case {
    const char* chosen;
    const char* written;
  };
  const Case cases[] = {{"results", "results.qpj"}, {"results.QPJ", "results.QPJ"}, {"a.txt", "a.txt.qpj"}};
  int projects = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    prompt.queueFile(path(QLatin1String(c.chosen)));
    EXPECT_TRUE(window->saveAsProject());
    EXPECT_TRUE(QFileInfo::exists(path(QLatin1String(c.written))));
    EXPECT_EQ(window->projectModel->projectFileName, path(QLatin1String(c.written)));
    EXPECT_EQ(QSettings().value(QStringLiteral("ClientInfo/projects")).toInt(), ++projects);
    EXPECT_EQ(QSettings().value(QStringLiteral("lastDirectory")).toString(), dir.path());
    EXPECT_EQ(recentFiles().value(0), path(QLatin1String(c.written)));
  }
  ASSERT_EQ(prompt.fileChoices.size(), 3u);
  EXPECT_EQ(prompt.fileChoices[0].kind, FileChoice::Save);
  EXPECT_EQ(prompt.fileChoices[0].caption, "Save Project File");
  EXPECT_EQ(prompt.fileChoices[0].filter, "Plexadyne Project (*.qpj)");
  EXPECT_EQ(prompt.fileChoices[1].directory, dir.path());
  // The empty name field took the first file's complete base name, and kept it.
  EXPECT_EQ(window->projectNameEdit.text(), "results");
  EXPECT_EQ(window->windowTitle(), "a.txt[*] - Plexadyne");

  // Saving under the same name again does not count.
  window->projectModel->flagModified();
  EXPECT_TRUE(window->saveProject());
  EXPECT_EQ(QSettings().value(QStringLiteral("ClientInfo/projects")).toInt(), projects);
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_FALSE(window->saveAction->isEnabled());

  // A cancelled dialog saves nothing.
  const std::size_t choices = prompt.fileChoices.size();
  window->projectModel->projectFileName.clear();
  EXPECT_FALSE(window->saveProject());
  EXPECT_EQ(prompt.fileChoices.size(), choices + 1);
}

TEST_F(MainWindowFiles, ASavedProjectOpensAgainCleanWithItsNameAndTitle) {
  window->projectNameEdit.setText(QStringLiteral("experiment"));
  ASSERT_TRUE(window->saveAsProject(path(QStringLiteral("model.old.qpj"))));
  window->newProject();
  EXPECT_EQ(window->windowTitle(), "Plexadyne[*]");
  EXPECT_TRUE(window->projectModel->projectFileName.isEmpty());

  ASSERT_TRUE(window->openProject(path(QStringLiteral("model.old.qpj"))));
  EXPECT_EQ(window->windowTitle(), "model.old[*] - Plexadyne");
  EXPECT_EQ(window->projectModel->projectFileName, path(QStringLiteral("model.old.qpj")));
  EXPECT_EQ(window->projectModel->project->name, "experiment");
  EXPECT_EQ(window->projectNameEdit.text(), "experiment");
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_EQ(recentFiles().value(0), path(QStringLiteral("model.old.qpj")));
  ASSERT_EQ(prompt.progresses.size(), 1u);
  EXPECT_EQ(prompt.progresses[0]->setup.label, "Loading project...");
  EXPECT_FALSE(prompt.progresses[0]->open);
}

TEST_F(MainWindowFiles, AFailedOpenLeavesTheProjectItsFileAndTheTitle) {
  ASSERT_TRUE(window->saveAsProject(path(QStringLiteral("current.qpj"))));
  const auto before = window->projectModel->project;
  write(QStringLiteral("garbage.qpj"), "this is no project");
  write(QStringLiteral("good.qpj"), "");
  ASSERT_TRUE(window->projectModel->project->save_to_path(path(QStringLiteral("good.qpj")).toStdString()));
  boxTitles();

  struct Case {
    const char* file;
    int cancelAt;  // the prompt presses Cancel at this check (-1: never)
    const char* title;
    const char* text;  // the box's text starts with it
  };
  const Case cases[] = {
      {"missing.qpj", -1, "Error Opening File", "Could not open this file for reading."},
      {"garbage.qpj", -1, "Error Reading File", "Could not interpret this file: "},
      {"good.qpj", 1, "Error Reading File", "Could not interpret this file: Cancelled by user."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    prompt.cancelAtCheck = c.cancelAt;
    EXPECT_FALSE(window->openProject(path(QLatin1String(c.file))));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].shown.title, c.title);
    EXPECT_TRUE(prompt.messages[0].shown.text.startsWith(QLatin1String(c.text)))
        << prompt.messages[0].shown.text.toStdString();
    EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
    prompt.messages.clear();
    EXPECT_EQ(window->projectModel->project, before);
    EXPECT_EQ(window->projectModel->projectFileName, path(QStringLiteral("current.qpj")));
    EXPECT_EQ(window->windowTitle(), "current[*] - Plexadyne");
    // The folder is remembered before the file is tried.
    EXPECT_EQ(QSettings().value(QStringLiteral("lastDirectory")).toString(), dir.path());
  }
  for (const auto& progress : prompt.progresses) EXPECT_FALSE(progress->open);
}

// The README's Kepler data with four searches, saved; its archive taken out of the gzip
// member and cut at 100000 bytes (zcat kepler.qpj | head -c 100000), and the gzip file cut
// in half: both say what happened, not an errno that belongs to something else.
TEST_F(MainWindowFiles, AProjectFileCutShortSaysItIsDamagedOrCutShort) {
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  ASSERT_TRUE(window->importData(QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv")));
  for (int i = 0; i < 3; ++i) window->projectModel->newProjectSearch();
  ASSERT_TRUE(window->saveAsProject(path(QStringLiteral("kepler.qpj"))));
  const QByteArray gzip = contents(path(QStringLiteral("kepler.qpj")));
  const std::string xml = plx_test::gunzip(gzip.toStdString());
  ASSERT_GT(xml.size(), 100000u);
  write(QStringLiteral("kepler-cut.qpj"), QByteArray::fromStdString(xml.substr(0, 100000)));
  write(QStringLiteral("kepler-cut.qpj.gz"), gzip.left(gzip.size() / 2));
  boxTitles();

  struct Case {
    const char* file;
    const char* text;  // the box's text starts with it
  };
  const Case cases[] = {
      {"kepler-cut.qpj", "Could not interpret this file: invalid archive: the data are damaged or cut short"},
      {"kepler-cut.qpj.gz", "Could not interpret this file: invalid archive: the compressed data are damaged or cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(window->openProject(path(QLatin1String(c.file))));
    ASSERT_EQ(prompt.messages.size(), 1u);
    const QString text = prompt.messages[0].shown.text;
    EXPECT_EQ(prompt.messages[0].shown.title, "Error Reading File");
    EXPECT_TRUE(text.startsWith(QLatin1String(c.text))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("No such file"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("input stream error"))) << text.toStdString();
    prompt.messages.clear();
  }
  EXPECT_EQ(window->projectModel->projectFileName, path(QStringLiteral("kepler.qpj")));
}

// Two windows open one project; each changes it and saves, the first one first. The first
// save goes ahead; the second finds the file changed since its window opened it and asks,
// and each answer does what it says.
TEST_F(MainWindowFiles, TheLaterOfTwoWindowsSavingOneFileAsksAndEachAnswerDoesWhatItSays) {
  const QString shared = path(QStringLiteral("shared.qpj"));
  const QString elsewhere = path(QStringLiteral("elsewhere.qpj"));
  struct Case {
    QMessageBox::StandardButton answer;
    const char* name;
    const char* sharedHolds;  // the project name in the shared file afterwards
    bool saved;               // the second window's project is clean
    const char* secondFile;   // the second window's file afterwards
  };
  const Case cases[] = {
      {QMessageBox::Yes, "Overwrite", "second", true, "shared.qpj"},
      {QMessageBox::No, "Save As", "first", true, "elsewhere.qpj"},
      {QMessageBox::Cancel, "Cancel", "first", false, "shared.qpj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(elsewhere);
    writeProjectNamed(shared, "original");
    ASSERT_TRUE(window->openProject(shared));
    std::unique_ptr<MainWindow> second = anotherWindow();
    ASSERT_TRUE(second->openProject(shared));
    EXPECT_EQ(boxTitles(), QStringList{"Project Open Elsewhere"});

    typeName(*window, QStringLiteral("first"));
    window->saveAction->trigger();
    ASSERT_TRUE(window->waitForSaves());
    EXPECT_TRUE(boxTitles().isEmpty()) << "nothing changed under the first window";
    EXPECT_EQ(storedName(shared), "first");
    EXPECT_FALSE(window->projectModel->isModified());

    typeName(*second, QStringLiteral("second"));
    prompt.queueAnswer(c.answer);
    if (c.answer == QMessageBox::No) prompt.queueFile(elsewhere);
    second->saveAction->trigger();
    ASSERT_TRUE(second->waitForSaves());
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& asked = prompt.messages[0].shown;
    EXPECT_EQ(prompt.messages[0].parent, second.get());
    EXPECT_EQ(asked.title, "File Changed on Disk");
    EXPECT_EQ(asked.icon, QMessageBox::Warning);
    EXPECT_TRUE(asked.text.startsWith(shared + QStringLiteral(" has changed on disk since this window opened or "
                                                                "last saved it")))
        << asked.text.toStdString();
    for (const char* words : {"Overwrite: replaces the file with this project; the changes saved there are lost.",
                              "Save As: saves this project under another name and leaves the file as it is.",
                              "Cancel: saves nothing; the project here stays unsaved."})
      EXPECT_TRUE(asked.text.contains(QLatin1String(words))) << words;
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    prompt.messages.clear();

    EXPECT_EQ(storedName(shared), c.sharedHolds);
    EXPECT_EQ(second->projectModel->isModified(), !c.saved);
    EXPECT_EQ(second->isWindowModified(), !c.saved);
    EXPECT_EQ(second->projectModel->projectFileName, path(QLatin1String(c.secondFile)));
    EXPECT_EQ(QFileInfo::exists(elsewhere), c.answer == QMessageBox::No);
    if (c.answer == QMessageBox::No) {
      EXPECT_EQ(storedName(elsewhere), "second");
    }

    // What a window wrote or agreed to replace itself is not asked about again; the other
    // window now finds its file changed under it.
    if (c.answer == QMessageBox::Yes) {
      typeName(*second, QStringLiteral("second again"));
      second->saveAction->trigger();
      ASSERT_TRUE(second->waitForSaves());
      EXPECT_TRUE(boxTitles().isEmpty());
      EXPECT_EQ(storedName(shared), "second again");
      typeName(*window, QStringLiteral("first again"));
      prompt.queueAnswer(QMessageBox::Cancel);
      EXPECT_FALSE(window->saveProject());
      EXPECT_EQ(boxTitles(), QStringList{"File Changed on Disk"});
      EXPECT_EQ(storedName(shared), "second again");
      EXPECT_TRUE(window->projectModel->isModified());
    }
    second->projectModel->clearModified();
    second.reset();
    window->projectModel->clearModified();
    boxTitles();
  }
}

// The project's file renamed or deleted from outside while it is open: Save through the menu asks
// before it writes at the old name, names the file and what happened to it, and each answer
// does what it says; nothing is written at the old name unasked.
TEST_F(MainWindowFiles, ASaveAfterTheFileWasMovedOrRemovedAsksWhereToSave) {
  struct Case {
    const char* name;
    bool rename;  // renamed, or else deleted
    QMessageBox::StandardButton answer;
    bool atOldName;     // a project is at the old name afterwards
    bool windowChosen;  // the window's file afterwards is the one chosen in Save As
    bool saved;         // the project is clean afterwards
  };
  const Case cases[] = {
      {"renamed, Save Here Anyway", true, QMessageBox::Yes, true, false, true},
      {"renamed, Save As", true, QMessageBox::No, false, true, true},
      {"renamed, Cancel", true, QMessageBox::Cancel, false, false, false},
      {"deleted, Save Here Anyway", false, QMessageBox::Yes, true, false, true},
      {"deleted, Save As", false, QMessageBox::No, false, true, true},
      {"deleted, Cancel", false, QMessageBox::Cancel, false, false, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of their own: the window still remembers the last case's file as it left it.
    const QString n = QString::number(++index);
    const QString file = path(QStringLiteral("moved%1.qpj").arg(n));
    const QString renamed = path(QStringLiteral("renamed%1.qpj").arg(n));
    const QString chosen = path(QStringLiteral("chosen%1.qpj").arg(n));
    typeName(*window, QStringLiteral("before"));
    ASSERT_TRUE(window->saveAsProject(file));
    const std::string edited = std::string("after ") + c.name;
    typeName(*window, QString::fromStdString(edited));
    if (c.rename)
      ASSERT_TRUE(QFile::rename(file, renamed));
    else
      ASSERT_TRUE(QFile::remove(file));

    prompt.queueAnswer(c.answer);
    if (c.answer == QMessageBox::No) prompt.queueFile(chosen);
    window->saveAction->trigger();
    ASSERT_TRUE(window->waitForSaves());
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& asked = prompt.messages[0].shown;
    EXPECT_EQ(asked.title, "File Moved or Removed");
    EXPECT_EQ(asked.icon, QMessageBox::Warning);
    EXPECT_TRUE(asked.text.startsWith(
        file + QStringLiteral(" has been moved, renamed or removed since this window opened or last saved it.")))
        << asked.text.toStdString();
    for (const char* words : {"Save Here Anyway: writes this project under that name again.",
                              "Save As: saves this project under another name and leaves the file as it is.",
                              "Cancel: saves nothing; the project here stays unsaved."})
      EXPECT_TRUE(asked.text.contains(QLatin1String(words))) << words;
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No) << "the default writes nothing at the old name";
    prompt.messages.clear();

    EXPECT_EQ(QFileInfo::exists(file), c.atOldName);
    if (c.atOldName) {
      EXPECT_EQ(storedName(file), edited);
    }
    if (c.rename) {
      EXPECT_EQ(storedName(renamed), "before") << "the moved file stays as it was";
    }
    EXPECT_EQ(QFileInfo::exists(chosen), c.answer == QMessageBox::No);
    if (c.answer == QMessageBox::No) {
      EXPECT_EQ(storedName(chosen), edited);
    }
    EXPECT_EQ(window->projectModel->projectFileName, c.windowChosen ? chosen : file);
    EXPECT_EQ(window->projectModel->isModified(), !c.saved);

    // Once saved, the next save has nothing to ask; after Cancel it asks again.
    if (!c.saved) prompt.queueAnswer(QMessageBox::Cancel);
    window->projectModel->flagModified();
    window->saveAction->trigger();
    ASSERT_TRUE(window->waitForSaves());
    EXPECT_EQ(boxTitles(), c.saved ? QStringList() : QStringList{"File Moved or Removed"});
    window->projectModel->clearModified();
  }
}

// Window A has bench.qpj open; window B has two.qpj open and saves it as bench.qpj through
// File, Save As. B is told who has bench.qpj open before anything is replaced, in the words
// of the open, and each answer does what it says. Once B has saved onto bench.qpj it lets go
// of two.qpj's lock, its own, and takes bench.qpj's as soon as A ends, so that a third window
// opening bench.qpj is told.
TEST_F(MainWindowFiles, SaveAsOntoAProjectAnotherWindowHasOpenAsksFirstAndThenHoldsItsLock) {
  QSettings().setValue(QStringLiteral("checkForUpdates"), false);
  const QString bench = path(QStringLiteral("bench.qpj"));
  const QString two = path(QStringLiteral("two.qpj"));
  const QString other = path(QStringLiteral("other.qpj"));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  struct Case {
    QMessageBox::StandardButton answer;
    const char* name;
    const char* benchHolds;  // the project name in bench.qpj afterwards
    const char* bFile;       // B's file afterwards
  };
  const Case cases[] = {
      {QMessageBox::Yes, "Replace", "two", "bench.qpj"},
      {QMessageBox::No, "Save As", "bench", "other.qpj"},
      {QMessageBox::Cancel, "Cancel", "bench", "two.qpj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(other);
    writeProjectNamed(bench, "bench");
    writeProjectNamed(two, "two");
    if (!window) makeWindow();
    ASSERT_TRUE(window->openProject(bench));
    const QByteArray aLock = contents(lockOf(bench));
    ASSERT_FALSE(aLock.isEmpty());
    std::unique_ptr<MainWindow> b = anotherWindow();
    ASSERT_TRUE(b->openProject(two));
    EXPECT_TRUE(boxTitles().isEmpty());
    const QByteArray bLock = contents(lockOf(two));
    ASSERT_FALSE(bLock.isEmpty());
    const QByteArray benchBefore = contents(bench);

    prompt.queueFile(bench);
    prompt.queueAnswer(c.answer);
    if (c.answer == QMessageBox::No) prompt.queueFile(other);
    b->saveAsAction->trigger();
    ASSERT_TRUE(b->waitForSaves());
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& asked = prompt.messages[0].shown;
    EXPECT_EQ(prompt.messages[0].parent, b.get());
    EXPECT_EQ(asked.title, "Project Open Elsewhere");
    EXPECT_EQ(asked.icon, QMessageBox::Warning);
    for (const QString& words :
         {bench + QStringLiteral(" is also open in another Plexadyne window ("),
          QStringLiteral(" on %1, process %2, since ").arg(QString::fromUtf8(host)).arg(::getpid()),
          QStringLiteral("Replace: replaces the file with this project"),
          QStringLiteral("Save As: saves this project under another name and leaves the file as it is."),
          QStringLiteral("Cancel: saves nothing; the project here stays unsaved.")})
      EXPECT_TRUE(asked.text.contains(words)) << words.toStdString() << " in " << asked.text.toStdString();
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    prompt.messages.clear();

    EXPECT_EQ(storedName(bench), c.benchHolds);
    if (c.answer != QMessageBox::Yes) {
      EXPECT_EQ(contents(bench), benchBefore);
    }
    EXPECT_EQ(b->projectModel->projectFileName, path(QLatin1String(c.bFile)));
    EXPECT_EQ(contents(lockOf(bench)), aLock) << "A's lock is A's";
    // B's own lock of the file it left goes; the lock of the file it holds now is B's.
    EXPECT_EQ(QFileInfo::exists(lockOf(two)), c.answer == QMessageBox::Cancel);
    if (c.answer == QMessageBox::No) {
      EXPECT_EQ(storedName(other), "two");
      EXPECT_TRUE(contents(lockOf(other)).startsWith("plexadyne project lock 1\n"));
    }

    // A ends; B, which has bench.qpj open now, takes its lock, and a third window is told.
    window.reset();
    if (c.answer == QMessageBox::Yes) {
      ASSERT_TRUE(plx_test::eventually(
          [&] {
            QCoreApplication::processEvents();
            return QFileInfo::exists(lockOf(bench));
          },
          std::chrono::seconds(60)));
      std::unique_ptr<MainWindow> third = anotherWindow();
      ASSERT_TRUE(third->openProject(bench));
      ASSERT_EQ(prompt.messages.size(), 1u);
      EXPECT_EQ(prompt.messages[0].parent, third.get());
      EXPECT_EQ(prompt.messages[0].shown.title, "Project Open Elsewhere");
      prompt.messages.clear();
      EXPECT_TRUE(third->close());
      third.reset();
      EXPECT_TRUE(QFileInfo::exists(lockOf(bench))) << "the third window takes nothing from B";
    } else {
      EXPECT_FALSE(QFileInfo::exists(lockOf(bench)));
    }
    b->projectModel->clearModified();
    EXPECT_TRUE(b->close());
    b.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".~lock")),
              QStringList());
    boxTitles();
  }

  // A window that has a project open whose lock another window holds leaves that lock where
  // it is when it saves the project elsewhere.
  makeWindow();
  ASSERT_TRUE(window->openProject(two));
  const QByteArray held = contents(lockOf(two));
  std::unique_ptr<MainWindow> b = anotherWindow();
  ASSERT_TRUE(b->openProject(two));
  EXPECT_EQ(boxTitles(), QStringList{"Project Open Elsewhere"});
  ASSERT_TRUE(b->saveAsProject(other));
  EXPECT_TRUE(boxTitles().isEmpty());
  EXPECT_EQ(contents(lockOf(two)), held);
  EXPECT_TRUE(contents(lockOf(other)).startsWith("plexadyne project lock 1\n"));
}

// The questions before a save replaces a file, as the real message box shows them, their
// pictures written for a person to look at: the file changed on disk since this window had
// it, and the file another window has open. Their Cancel buttons save nothing.
TEST_F(MainWindowFiles, TheQuestionsBeforeASaveReplacesAFileAsTheBoxShowsThem) {
  const QString shared = path(QStringLiteral("kepler.qpj"));
  std::unique_ptr<MainWindow> other;
  struct Case {
    const char* title;
    const char* picture;
    const char* replaceButton;
    // Makes the question come; answers the window that asks and the save it runs.
    std::function<std::pair<MainWindow*, std::function<bool()>>()> arm;
  };
  const Case cases[] = {
      {"File Changed on Disk", "changed_on_disk_question.png", "Overwrite",
       [&]() -> std::pair<MainWindow*, std::function<bool()>> {
         writeProjectNamed(shared, "kepler");
         EXPECT_TRUE(window->openProject(shared));
         typeName(*window, QStringLiteral("kepler, refitted"));
         writeProjectNamed(shared, "kepler, saved in another window");
         return {window.get(), [this] { return window->saveProject(); }};
       }},
      {"File Moved or Removed", "moved_or_removed_question.png", "Save Here Anyway",
       [&]() -> std::pair<MainWindow*, std::function<bool()>> {
         writeProjectNamed(shared, "kepler");
         EXPECT_TRUE(window->openProject(shared));
         typeName(*window, QStringLiteral("kepler, refitted"));
         EXPECT_TRUE(QFile::rename(shared, path(QStringLiteral("kepler, renamed.qpj"))));
         return {window.get(), [this] { return window->saveProject(); }};
       }},
      {"Project Open Elsewhere", "save_as_open_elsewhere_question.png", "Replace",
       [&]() -> std::pair<MainWindow*, std::function<bool()>> {
         writeProjectNamed(shared, "kepler");
         EXPECT_TRUE(window->openProject(shared));
         other = anotherWindow();
         return {other.get(), [&] { return other->saveAsProject(shared); }};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto [asker, save] = c.arm();
    asker->resize(900, 600);
    asker->show();
    const QByteArray before = contents(shared);
    const bool modified = asker->projectModel->isModified();

    UserPrompt* scripted = setUserPrompt(nullptr);
    plx_test::BoxAnswer box;
    box.picture = QDir(plx_test::testOutputDirectory()).filePath(QLatin1String(c.picture));
    QFile::remove(box.picture);
    box.answerWith(QMessageBox::Cancel);
    const bool saved = save();
    setUserPrompt(scripted);

    EXPECT_FALSE(saved);
    EXPECT_EQ(box.shown, 1);
    EXPECT_TRUE(box.pictured) << box.picture.toStdString();
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    QStringList buttons{"Cancel", QLatin1String(c.replaceButton), "Save As..."};
    buttons.sort();
    box.buttonTexts.sort();
    EXPECT_EQ(box.buttonTexts, buttons);
    EXPECT_EQ(box.defaultButton, QMessageBox::No);
    EXPECT_EQ(contents(shared), before);
    EXPECT_EQ(asker->projectModel->isModified(), modified);
    window->projectModel->clearModified();
    other.reset();
  }
}

// The window that opens a project holds its lock file; a second window is told who holds it
// and opens the project all the same. Only the holder's lock goes, and every normal end of
// the holding (Close, New, Save As elsewhere, the window's end, the session's end) takes it.
TEST_F(MainWindowFiles, TheOpenProjectsLockTellsASecondWindowAndGoesWithTheHolding) {
  QSettings().setValue(QStringLiteral("checkForUpdates"), false);
  const QString shared = path(QStringLiteral("shared.qpj"));
  const QString lock = lockOf(shared);
  writeProjectNamed(shared, "original");

  struct End {
    const char* name;
    std::function<void()> run;
  };
  const End ends[] = {
      {"Close", [this] { EXPECT_TRUE(window->close()); }},
      {"New", [this] { window->newProject(); }},
      {"Save As elsewhere",
       [this] {
         ASSERT_TRUE(window->saveAsProject(path(QStringLiteral("moved.qpj"))));
         EXPECT_TRUE(QFileInfo::exists(lockOf(path(QStringLiteral("moved.qpj")))));
         window->newProject();
         EXPECT_FALSE(QFileInfo::exists(lockOf(path(QStringLiteral("moved.qpj")))));
       }},
      {"the window's end", [this] { window.reset(); }},
      {"the session's end", [this] { window->endSession(); }},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    if (!window) makeWindow();
    ASSERT_TRUE(window->openProject(shared));
    EXPECT_TRUE(boxTitles().isEmpty());
    const QByteArray held = contents(lock);
    ASSERT_TRUE(held.startsWith("plexadyne project lock 1\n")) << held.toStdString();
    EXPECT_TRUE(held.contains("\npid=" + QByteArray::number(::getpid()) + "\n")) << held.toStdString();

    std::unique_ptr<MainWindow> second = anotherWindow();
    ASSERT_TRUE(second->openProject(shared));
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& told = prompt.messages[0].shown;
    EXPECT_EQ(prompt.messages[0].parent, second.get());
    EXPECT_EQ(told.title, "Project Open Elsewhere");
    EXPECT_EQ(told.icon, QMessageBox::Information);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const QString& words : {shared + QStringLiteral(" is also open in another Plexadyne window ("),
                                 QStringLiteral(" on %1, process %2, since ").arg(QString::fromUtf8(host)).arg(::getpid()),
                                 QStringLiteral("It opens here as well.")})
      EXPECT_TRUE(told.text.contains(words)) << words.toStdString() << " in " << told.text.toStdString();
    prompt.messages.clear();
    EXPECT_EQ(second->projectModel->projectFileName, shared);
    EXPECT_EQ(storedName(shared), "original");
    EXPECT_EQ(contents(lock), held) << "the second window takes nothing from the first";

    // The second window's close leaves the first one's lock.
    EXPECT_TRUE(second->close());
    second.reset();
    EXPECT_EQ(contents(lock), held);

    end.run();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_TRUE(boxTitles().isEmpty());
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".~lock")),
            QStringList());
}

}  // namespace

namespace main_window_files_test {

// What stands under a lock's name, as the test left it: its kind, inode, size and times, and
// its bytes or the target of a link.
struct Entry {
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  QByteArray bytes;

  bool operator==(const Entry& o) const {
    return exists == o.exists && mode == o.mode && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && bytes == o.bytes;
  }
};

Entry entryAt(const QString& name) {
  Entry entry;
  const QByteArray path = QFile::encodeName(name);
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return entry;
  entry.exists = true;
  entry.mode = info.st_mode;
  entry.inode = info.st_ino;
  entry.size = info.st_size;
  entry.modified = info.st_mtim;
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    if (n > 0) entry.bytes = QByteArray(target, static_cast<int>(n));
  } else if (S_ISREG(info.st_mode)) {
    QFile file(name);
    if (file.open(QIODevice::ReadOnly)) entry.bytes = file.readAll();
  } else if (S_ISDIR(info.st_mode)) {
    entry.bytes = QDir(name).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join('/').toUtf8();
  }
  return entry;
}

// When the process started, as its lock names it: the 22nd field of its stat line.
QByteArray startOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return QByteArray();
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 19 ? fields[19] : QByteArray();
}

// Unblocks a pipe that someone waits on for longer than a minute (by opening both its ends
// once), so that a program that waits on one fails the test rather than hangs it.
class PipeWatch {
 public:
  explicit PipeWatch(const QString& pipe) : path_(QFile::encodeName(pipe)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_.wait_for(lock, std::chrono::minutes(1), [this] { return finished_; })) return;
      unblocked_ = true;
      const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
  }
  ~PipeWatch() { stop(); }
  // Whether someone had to be let go.
  bool stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return unblocked_;
  }

 private:
  QByteArray path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool unblocked_ = false;
  std::thread thread_;
};

// A folder no new file can be made in, for whoever runs the test: no write permission and,
// for root, whom permissions do not stop, the immutable flag. Undone at the end.
class ClosedFolder {
 public:
  explicit ClosedFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
    ::chmod(path_.constData(), 0555);
    if (refuses()) return;
    const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  ~ClosedFolder() {
    if (immutable_) {
      const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    ::chmod(path_.constData(), 0755);
  }
  // Whether a new file is refused there now.
  bool refuses() const {
    const QByteArray probe = path_ + "/probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
  }

 private:
  QByteArray path_;
  bool immutable_ = false;
};

}  // namespace main_window_files_test

namespace {

using main_window_files_test::ClosedFolder;
using main_window_files_test::Entry;
using main_window_files_test::entryAt;
using main_window_files_test::PipeWatch;
using main_window_files_test::startOf;

// Whatever stands under the lock's name: a lock of this program the window may take over (its
// holder gone, its start time missing or not the running process's, or a live process that
// runs another program), one that is held (by a live window of this program here, on another
// host), or no lock at all (a file in another format, a
// directory, a pipe, a link to a file or to nothing) or a folder that takes no lock. What is
// no lock is neither followed, replaced nor removed, and the window says quietly, once, in
// the status bar, that the project is not locked.
TEST_F(MainWindowFiles, EveryKindOfThingUnderTheLocksNameIsTakenOverToldOrSaidInTheStatusBar) {
  char hostBuffer[256] = {};
  ::gethostname(hostBuffer, sizeof hostBuffer - 1);
  const QByteArray host(hostBuffer);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  QProcess live;
  plx_test::dieWithTest(live);
  live.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(live.waitForStarted(10000));
  const QByteArray liveStart = startOf(live.processId());
  ASSERT_FALSE(liveStart.isEmpty());
  ASSERT_FALSE(startOf(1).isEmpty()) << "process 1's start time is what a forger would copy";
  const auto lockText = [](const QByteArray& on, qint64 pid, const QByteArray& start) {
    return "plexadyne project lock 1\nhost=" + on + "\npid=" + QByteArray::number(pid) + "\nstart=" + start +
           "\nuser=someone\nsince=2026-12-24 08:00:00\ntoken=left-behind\n";
  };
  const QString lockName = QStringLiteral(".~lock.bench.qpj#");
  const QString ending = QStringLiteral(", a second window will not be told");

  enum class Then { takenOver, told, notLocked };
  struct Case {
    const char* name;
    // Puts the thing under the lock's name `lock` in `folder`; false when it cannot be made here.
    std::function<bool(const QString& folder, const QString& lock)> make;
    Then then;
    QString note;  // the status bar's words; the folder's path stands for %1
  };
  const auto writeLock = [](const QByteArray& text) {
    return [text](const QString&, const QString& lock) {
      QFile file(lock);
      return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
  };
  const Case cases[] = {
      {"its process is gone", writeLock(lockText(host, ended, "12345")), Then::takenOver, {}},
      {"process 1 with no start time", writeLock(lockText(host, 1, "")), Then::takenOver, {}},
      {"its process id was taken since", writeLock(lockText(host, ::getpid(), "1")), Then::takenOver, {}},
      {"a process id that is process 1 once cut to 32 bits", writeLock(lockText(host, (qint64(1) << 32) + 1, "12345")),
       Then::takenOver, {}},
      {"process 1 with its real start time", writeLock(lockText(host, 1, startOf(1))), Then::takenOver, {}},
      {"a live process of another program here", writeLock(lockText(host, live.processId(), liveStart)),
       Then::takenOver, {}},
      {"a live window of this program here", writeLock(lockText(host, ::getpid(), startOf(::getpid()))), Then::told,
       {}},
      {"another host", writeLock(lockText("elsewhere.invalid", 4242, "12345")), Then::told, {}},
      {"a file of another kind", writeLock("my own notes\n"), Then::notLocked,
       lockName + QStringLiteral(" is not a Plexadyne lock file")},
      {"a large file", writeLock(QByteArray(1 << 20, 'x')), Then::notLocked,
       lockName + QStringLiteral(" is not a Plexadyne lock file")},
      {"a directory",
       [](const QString&, const QString& lock) {
         return QDir().mkdir(lock) && QFile(QDir(lock).filePath(QStringLiteral("inside"))).open(QIODevice::WriteOnly);
       },
       Then::notLocked, lockName + QStringLiteral(" is a directory")},
      {"a named pipe",
       [](const QString&, const QString& lock) { return ::mkfifo(QFile::encodeName(lock).constData(), 0644) == 0; },
       Then::notLocked, lockName + QStringLiteral(" is a named pipe")},
      {"a link to a file",
       [](const QString& folder, const QString& lock) {
         QFile victim(QDir(folder).filePath(QStringLiteral("victim")));
         return victim.open(QIODevice::WriteOnly) && victim.write("kept\n") == 5 && QFile::link(victim.fileName(), lock);
       },
       Then::notLocked, lockName + QStringLiteral(" is a link")},
      {"a link to nothing",
       [](const QString& folder, const QString& lock) {
         return QFile::link(QDir(folder).filePath(QStringLiteral("victim")), lock);
       },
       Then::notLocked, lockName + QStringLiteral(" is a link")},
      {"a folder that takes no new file", [](const QString&, const QString&) { return true; }, Then::notLocked,
       QStringLiteral("the folder %1 cannot be written (")},
  };
  int pictured = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = path(QString::fromLatin1(c.name));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bench = QDir(folder).filePath(QStringLiteral("bench.qpj"));
    const QString lock = lockOf(bench);
    writeProjectNamed(bench, "bench");
    ASSERT_TRUE(c.make(folder, lock));
    std::optional<ClosedFolder> closed;
    if (c.note.startsWith(QLatin1String("the folder"))) {
      closed.emplace(folder);
      if (!closed->refuses()) {
        // Root on a file system without the immutable flag: nothing refuses it a file.
        closed.reset();
        std::fprintf(stderr, "No folder that refuses new files can be made here; the case is left out.\n");
        continue;
      }
    }
    const Entry before = entryAt(lock);
    const Entry victimBefore = entryAt(QDir(folder).filePath(QStringLiteral("victim")));
    std::optional<PipeWatch> watch;
    if (S_ISFIFO(before.mode)) watch.emplace(lock);

    ASSERT_TRUE(window->openProject(bench));
    if (watch) {
      EXPECT_FALSE(watch->stop()) << "the window waited on the pipe";
    }
    EXPECT_EQ(window->projectModel->projectFileName, bench);
    const auto* note = window->ui->statusBar->findChild<QLabel*>(QStringLiteral("projectLockNote"));
    switch (c.then) {
      case Then::takenOver:
        EXPECT_TRUE(boxTitles().isEmpty());
        EXPECT_TRUE(contents(lock).contains("\npid=" + QByteArray::number(::getpid()) + "\n"))
            << contents(lock).toStdString();
        EXPECT_FALSE(contents(lock).contains("left-behind"));
        EXPECT_TRUE(note == nullptr || note->isHidden());
        break;
      case Then::told:
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_EQ(prompt.messages[0].shown.title, "Project Open Elsewhere");
        EXPECT_TRUE(prompt.messages[0].shown.text.contains(" since 2026-12-24 08:00:00)"))
            << prompt.messages[0].shown.text.toStdString();
        prompt.messages.clear();
        EXPECT_EQ(entryAt(lock), before);
        EXPECT_TRUE(note == nullptr || note->isHidden());
        break;
      case Then::notLocked: {
        EXPECT_TRUE(boxTitles().isEmpty()) << "said quietly";
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isHidden());
        EXPECT_FALSE(window->ui->statusBar->isHidden());
        const QString words =
            QStringLiteral("Not locked: ") + (c.note.contains(QLatin1String("%1")) ? c.note.arg(folder) : c.note);
        EXPECT_TRUE(note->text().startsWith(words) && note->text().endsWith(ending))
            << note->text().toStdString() << "\nnot: " << words.toStdString() << "..." << ending.toStdString();
        EXPECT_EQ(window->ui->statusBar->findChildren<QLabel*>(QStringLiteral("projectLockNote")).size(), 1);
        if (pictured++ == 0) {
          window->resize(900, 600);
          window->show();
          QCoreApplication::processEvents();
          EXPECT_TRUE(window->grab().save(
              QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("project_not_locked_status_bar.png"))));
        }
        // Once: a save says nothing more.
        typeName(*window, QStringLiteral("bench, changed"));
        if (!closed) {
          ASSERT_TRUE(window->saveProject());
          EXPECT_TRUE(boxTitles().isEmpty());
        }
        EXPECT_EQ(entryAt(lock), before);
        break;
      }
    }
    EXPECT_EQ(entryAt(QDir(folder).filePath(QStringLiteral("victim"))), victimBefore) << "the link was followed";

    window->projectModel->clearModified();
    window->newProject();
    EXPECT_TRUE(note == nullptr || note->isHidden()) << "the note goes with the project";
    // The bar was shown for the note alone: the user's choice of a hidden bar stands.
    EXPECT_TRUE(window->ui->statusBar->isHidden());
    // The window's own lock goes; what was not its own stays as it was.
    if (c.then == Then::takenOver)
      EXPECT_FALSE(entryAt(lock).exists);
    else
      EXPECT_EQ(entryAt(lock), before);
    closed.reset();
  }
  live.kill();
  live.waitForFinished(30000);
}

TEST_F(MainWindowFiles, TheSaveQuestionSavesDiscardsOrCancels) {
  struct Case {
    QMessageBox::StandardButton answer;
    bool goesOn;
    bool saved;
  };
  for (const Case& c : {Case{QMessageBox::Cancel, false, false}, Case{QMessageBox::Discard, true, false},
                        Case{QMessageBox::Save, true, true}}) {
    SCOPED_TRACE(c.answer);
    QFile::remove(path(QStringLiteral("asked.qpj")));
    window->projectModel->projectFileName = path(QStringLiteral("asked.qpj"));
    window->projectModel->flagModified();
    prompt.queueAnswer(c.answer);
    EXPECT_EQ(window->maybeSave(), c.goesOn);
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& shown = prompt.messages[0].shown;
    EXPECT_EQ(shown.title, "Save changes?");
    EXPECT_EQ(shown.text, "Save changes in the current project?");
    EXPECT_EQ(shown.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(shown.defaultButton, QMessageBox::Save);
    EXPECT_EQ(QFileInfo::exists(path(QStringLiteral("asked.qpj"))), c.saved);
    prompt.messages.clear();
  }
  // Unmodified: no question.
  window->projectModel->clearModified();
  EXPECT_TRUE(window->maybeSave());
  EXPECT_TRUE(prompt.messages.empty());

  // Save for an unnamed project whose dialog is cancelled saved nothing: New stops.
  window->projectModel->projectFileName.clear();
  window->projectModel->flagModified();
  const auto before = window->projectModel->project;
  prompt.queueAnswer(QMessageBox::Save);
  window->newProject();
  EXPECT_EQ(window->projectModel->project, before);
  EXPECT_TRUE(window->projectModel->isModified());
}

TEST_F(MainWindowFiles, TheAutomaticSaveWaitsMoreThanTenMinutesAndOnlyForANamedProject) {
  plx_test::ManualClock clock;
  QSettings().setValue(QStringLiteral("autoSaveProjects"), true);
  const QString file = path(QStringLiteral("auto.qpj"));

  // Unnamed: never.
  window->projectModel->flagModified();
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  clock.advance(std::chrono::hours(2));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_TRUE(window->projectModel->isModified());

  // Each save is seen by the name the file holds; the file stays where it is, so that no
  // question about a moved file comes.
  namedAndModified(QStringLiteral("auto.qpj"));
  typeName(*window, QStringLiteral("first"));
  window->autoSaveProjecct();  // the first check that passes: the clock starts
  ASSERT_TRUE(window->waitForSaves());
  clock.advance(std::chrono::seconds(600));
  emit window->projectModel->progressChanged();  // what the running search's polls send
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(storedName(file), "auto");
  clock.advance(std::chrono::seconds(1));
  emit window->projectModel->solutionsUpdated();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(storedName(file), "first");
  EXPECT_FALSE(window->projectModel->isModified());

  // The next one no sooner than 601 s after that save.
  typeName(*window, QStringLiteral("second"));
  ASSERT_TRUE(window->projectModel->isModified());
  clock.advance(std::chrono::seconds(600));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(storedName(file), "first");
  clock.advance(std::chrono::seconds(1));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(storedName(file), "second");

  // Off: never.
  QSettings().setValue(QStringLiteral("autoSaveProjects"), false);
  typeName(*window, QStringLiteral("third"));
  clock.advance(std::chrono::hours(1));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(storedName(file), "second");
  EXPECT_TRUE(boxTitles().isEmpty());
}

// The automatic save of a project whose file was renamed or removed asks as Save does, and a
// Cancel writes nothing at the old name.
TEST_F(MainWindowFiles, TheAutomaticSaveAsksBeforeWritingAMovedFileAgain) {
  plx_test::ManualClock clock;
  QSettings().setValue(QStringLiteral("autoSaveProjects"), true);
  const QString file = path(QStringLiteral("auto.qpj"));
  namedAndModified(QStringLiteral("auto.qpj"));
  ASSERT_TRUE(QFile::rename(file, path(QStringLiteral("kept.qpj"))));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  clock.advance(std::chrono::seconds(601));
  prompt.queueAnswer(QMessageBox::Cancel);
  emit window->projectModel->progressChanged();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(boxTitles(), QStringList{"File Moved or Removed"});
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_TRUE(window->projectModel->isModified());
}

// The automatic save over a file changed on disk asks as a save does, and a Cancel leaves the
// file as the other program wrote it.
TEST_F(MainWindowFiles, TheAutomaticSaveAsksBeforeReplacingAFileChangedOnDisk) {
  plx_test::ManualClock clock;
  QSettings().setValue(QStringLiteral("autoSaveProjects"), true);
  const QString file = path(QStringLiteral("auto.qpj"));
  namedAndModified(QStringLiteral("auto.qpj"));
  writeProjectNamed(file, "saved elsewhere");
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  clock.advance(std::chrono::seconds(601));
  prompt.queueAnswer(QMessageBox::Cancel);
  emit window->projectModel->progressChanged();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(boxTitles(), QStringList{"File Changed on Disk"});
  EXPECT_EQ(storedName(file), "saved elsewhere");
  EXPECT_TRUE(window->projectModel->isModified());

  // Overwrite: the next one saves, and the one after it does not ask again.
  clock.advance(std::chrono::seconds(601));
  prompt.queueAnswer(QMessageBox::Yes);
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_EQ(boxTitles(), QStringList{"File Changed on Disk"});
  EXPECT_EQ(storedName(file), "auto");
  EXPECT_FALSE(window->projectModel->isModified());
  window->projectModel->flagModified();
  clock.advance(std::chrono::seconds(601));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  EXPECT_TRUE(boxTitles().isEmpty());
  EXPECT_FALSE(window->projectModel->isModified());
}

// Answers every box, but first lets the window poll again, as the box's own event loop does
// while the search runs on.
class PollingPrompt : public plx_test::ScriptedPrompt {
 public:
  std::function<void()> poll;
  QMessageBox::StandardButton showMessage(QWidget* parent, const PromptMessage& message) override {
    if (poll && ++polls < 5) poll();
    return ScriptedPrompt::showMessage(parent, message);
  }
  int polls = 0;
};

TEST_F(MainWindowFiles, AFailingAutomaticSaveShowsOneBoxNotOnePerPoll) {
  plx_test::ManualClock clock;
  QSettings().setValue(QStringLiteral("autoSaveProjects"), true);
  QTemporaryDir gone;
  window->projectModel->projectFileName = QDir(gone.path()).filePath(QStringLiteral("lost.qpj"));
  window->projectModel->flagModified();
  ASSERT_TRUE(gone.remove());  // tests run as root: a removed folder is what makes a save fail

  PollingPrompt polling;
  polling.poll = [this] { window->autoSaveProjecct(); };
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  clock.advance(std::chrono::seconds(601));
  window->autoSaveProjecct();
  ASSERT_TRUE(window->waitForSaves());
  ASSERT_EQ(polling.messages.size(), 1u);
  EXPECT_EQ(polling.messages[0].shown.title, "Error Writing File");
  EXPECT_TRUE(polling.messages[0].shown.text.startsWith("Could not write to this file: "));
  EXPECT_TRUE(window->projectModel->isModified());
}

TEST_F(MainWindowFiles, NamesOutsideLatin1AreWrittenAsTheyAreAndOpenAgain) {
  for (const QString& name : {QStringLiteral("café.qpj"), QStringLiteral("报告.qpj")}) {
    SCOPED_TRACE(name.toStdString());
    window->projectNameEdit.setText(name);
    ASSERT_TRUE(window->saveAsProject(path(name)));
    EXPECT_TRUE(QFileInfo::exists(path(name)));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("??.qpj"))));
    window->newProject();
    ASSERT_TRUE(window->openProject(path(name)));
    EXPECT_EQ(window->projectNameEdit.text(), name);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(MainWindowFiles, RecentFilesKeepAHundredShowTenAndDisableMissingOnes) {
  write(QStringLiteral("kept.csv"), "1,2\n3,4\n");
  for (int i = 0; i < 104; ++i) window->addRecentFile(path(QStringLiteral("f%1.csv").arg(i)));
  window->addRecentFile(path(QStringLiteral("kept.csv")));
  const QStringList list = recentFiles();
  ASSERT_EQ(list.size(), 100);
  EXPECT_EQ(list.first(), path(QStringLiteral("kept.csv")));
  EXPECT_EQ(list.last(), path(QStringLiteral("f5.csv")));
  QAction* first = window->recentFileActions[0];
  EXPECT_EQ(first->text(), "kept.csv");
  EXPECT_EQ(first->toolTip(), path(QStringLiteral("kept.csv")));
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->isEnabled());
  EXPECT_EQ(window->recentFileActions[9]->text(), "f95.csv");
  EXPECT_FALSE(window->recentFileActions[9]->isEnabled());

  // The same name again moves to the front; another spelling of the same path is another entry.
  window->addRecentFile(path(QStringLiteral("f100.csv")));
  window->addRecentFile(dir.path() + QStringLiteral("//f100.csv"));
  EXPECT_EQ(recentFiles().mid(0, 3), (QStringList{dir.path() + QStringLiteral("//f100.csv"),
                                                  path(QStringLiteral("f100.csv")), path(QStringLiteral("kept.csv"))}));
  EXPECT_EQ(recentFiles().count(path(QStringLiteral("f100.csv"))), 1);

  // Choosing an entry opens it.
  window->updateRecentFiles();
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  window->recentFileActions[2]->trigger();
  EXPECT_EQ(recentFiles().first(), path(QStringLiteral("kept.csv")));
  EXPECT_EQ(cell(2, 0), "1");

  // Fewer than ten: the rest are hidden.
  QSettings().setValue(QStringLiteral("recentFiles"), QStringList{path(QStringLiteral("kept.csv"))});
  window->updateRecentFiles();
  EXPECT_TRUE(window->recentFileActions[0]->isVisible());
  EXPECT_FALSE(window->recentFileActions[1]->isVisible());
}

TEST_F(MainWindowFiles, NothingIsImportedWhileTheSheetIsDisabled) {
  write(QStringLiteral("data.csv"), "1,2\n");
  window->ui->spreadsheet->setEnabled(false);
  EXPECT_FALSE(window->importData(path(QStringLiteral("data.csv"))));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Import Data");
  EXPECT_EQ(prompt.messages[0].shown.text,
            "Cannot import data right now. Try stopping the current search, or adding a new dataset to the project.");
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Information);
  EXPECT_NE(cell(2, 0), "1");
  EXPECT_TRUE(prompt.fileChoices.empty());

  // Through Open the refused file still heads the recent files, and Open answers true.
  prompt.messages.clear();
  EXPECT_TRUE(window->openProject(path(QStringLiteral("data.csv"))));
  EXPECT_EQ(boxTitles(), QStringList{"Import Data"});
  EXPECT_EQ(recentFiles().value(0), path(QStringLiteral("data.csv")));
  EXPECT_NE(cell(2, 0), "1");
}

}  // namespace
