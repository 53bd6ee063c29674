// The main window's file commands as a user meets them: New, Open with its routing and its
// failures, Save and Save As, the question whether to save, the automatic save, the recent
// files and the refusal of an import while the sheet is disabled, on real files in a
// temporary folder.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/shell/file_commands.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using plx_test::MainWindowTest;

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
  clock.advance(std::chrono::hours(2));
  window->autoSaveProjecct();
  EXPECT_TRUE(window->projectModel->isModified());

  namedAndModified(QStringLiteral("auto.qpj"));
  ASSERT_TRUE(QFile::remove(file));
  window->autoSaveProjecct();  // the first check that passes: the clock starts
  clock.advance(std::chrono::seconds(600));
  emit window->projectModel->progressChanged();  // what the running search's polls send
  EXPECT_FALSE(QFileInfo::exists(file));
  clock.advance(std::chrono::seconds(1));
  emit window->projectModel->solutionsUpdated();
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_FALSE(window->projectModel->isModified());

  // The next one no sooner than 601 s after that save.
  ASSERT_TRUE(QFile::remove(file));
  window->projectModel->flagModified();
  clock.advance(std::chrono::seconds(600));
  window->autoSaveProjecct();
  EXPECT_FALSE(QFileInfo::exists(file));
  clock.advance(std::chrono::seconds(1));
  window->autoSaveProjecct();
  EXPECT_TRUE(QFileInfo::exists(file));

  // Off: never.
  QSettings().setValue(QStringLiteral("autoSaveProjects"), false);
  ASSERT_TRUE(QFile::remove(file));
  window->projectModel->flagModified();
  clock.advance(std::chrono::hours(1));
  window->autoSaveProjecct();
  EXPECT_FALSE(QFileInfo::exists(file));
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
  clock.advance(std::chrono::seconds(601));
  window->autoSaveProjecct();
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
