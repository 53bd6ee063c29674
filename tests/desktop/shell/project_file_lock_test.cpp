// Two running programs on one project file: the second is told who holds it and opens it all
// the same, a save over what the other saved asks first, and the lock a killed program leaves
// behind is taken as stale. The other program is this test binary run again as a child.

#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/support/child_process.hpp"
#include "desktop/support/project_files.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "support/eventually.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace project_file_lock_test {

using namespace std::chrono_literals;
using plx_test::lockOf;
using plx_test::storedName;

// The project file the child opens; set only in the child's environment.
constexpr const char* childVariable = "PLX_PROJECT_LOCK_CHILD";

void touch(const QString& file) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Waits, serving events, until `file` exists; false after a generous minute.
bool appears(const QString& file) {
  return plx_test::eventually(
      [&] {
        QCoreApplication::processEvents();
        return QFileInfo::exists(file);
      },
      60s);
}

// Runs only inside the child: opens the project, and when the parent asks (a file "save"
// beside the project) renames and saves it; a file "quit" ends it as a user's close would,
// else it waits to be killed.
TEST(ProjectLockChild, HoldsTheProjectAndSavesWhenAsked) {
  const QString file = qEnvironmentVariable(childVariable);
  if (file.isEmpty()) GTEST_SKIP() << "runs as the child of TwoPrograms";
  plx_test::ScriptedPrompt prompt;
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  QSettings().setValue(QStringLiteral("checkForUpdates"), false);
  MainWindow window;
  ASSERT_TRUE(window.openProject(file));
  std::printf("opened\n");
  std::fflush(stdout);
  const QString folder = QFileInfo(file).path();
  const QString save = QDir(folder).filePath(QStringLiteral("save"));
  const QString quit = QDir(folder).filePath(QStringLiteral("quit"));
  ASSERT_TRUE(plx_test::eventually(
      [&] {
        QCoreApplication::processEvents();
        return QFileInfo::exists(save) || QFileInfo::exists(quit);
      },
      60s));
  if (QFileInfo::exists(save)) {
    window.projectNameEdit.setText(QStringLiteral("saved by the child"));
    ASSERT_TRUE(window.saveProject());
    touch(QDir(folder).filePath(QStringLiteral("saved")));
    appears(quit);
  }
  window.projectModel->clearModified();
  EXPECT_TRUE(window.close());
}

class TwoPrograms : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "the child runs only its own case";
    QSettings().setValue(QStringLiteral("checkForUpdates"), false);
    makeWindow();
  }
  QString path(const QString& name) const { return dir.filePath(name); }

  // This test binary run again as a child that holds `file` open; empty output when it did
  // not get as far as that.
  QByteArray startChildHolding(QProcess& child, const QString& file) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    plx_test::dieWithTest(child);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProjectLockChild.*")});
    if (!child.waitForStarted(10000)) return QByteArray();
    QByteArray output;
    plx_test::eventually(
        [&] {
          child.waitForReadyRead(50);
          output += child.readAll();
          return output.contains("opened\n") || child.state() == QProcess::NotRunning;
        },
        60s);
    return output;
  }

  QTemporaryDir dir;
};

TEST_F(TwoPrograms, TheSecondIsToldAsksBeforeReplacingTheFirstsSaveAndOutlivesItsLock) {
  const QString shared = path(QStringLiteral("kepler.qpj"));
  evo::Project original("", true);
  original.name = "original";
  ASSERT_TRUE(original.save_to_path(QFile::encodeName(shared).toStdString()));

  QProcess child;
  const QByteArray output = startChildHolding(child, shared);
  ASSERT_TRUE(output.contains("opened\n")) << output.toStdString();
  const QString childPid = QString::number(child.processId());

  // The child holds the file: this window is told so, and opens it.
  ASSERT_TRUE(window->openProject(shared));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Project Open Elsewhere");
  EXPECT_TRUE(prompt.messages[0].shown.text.contains(QStringLiteral(", process ") + childPid + QStringLiteral(", since ")))
      << prompt.messages[0].shown.text.toStdString();
  prompt.messages.clear();
  EXPECT_EQ(window->projectModel->projectFileName, shared);

  // The child saves first; this window's save then asks, and Cancel leaves the child's file.
  touch(path(QStringLiteral("save")));
  ASSERT_TRUE(appears(path(QStringLiteral("saved")))) << child.readAll().toStdString();
  EXPECT_EQ(storedName(shared), "saved by the child");
  window->projectNameEdit.setText(QStringLiteral("saved by the parent"));
  prompt.queueAnswer(QMessageBox::Cancel);
  window->saveAction->trigger();
  ASSERT_TRUE(window->waitForSaves());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "File Changed on Disk");
  prompt.messages.clear();
  EXPECT_EQ(storedName(shared), "saved by the child");
  EXPECT_TRUE(window->projectModel->isModified());

  // Killed, the child leaves its lock; it is stale and this window takes it over unasked.
  const QByteArray left = [&] {
    QFile lock(lockOf(shared));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray();
  }();
  EXPECT_TRUE(left.contains("\npid=" + childPid.toLatin1() + "\n")) << left.toStdString();
  child.kill();
  ASSERT_TRUE(child.waitForFinished(30000));
  prompt.queueAnswer(QMessageBox::Discard);
  ASSERT_TRUE(window->openProject(shared));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Save changes?");
  QFile lock(lockOf(shared));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  EXPECT_TRUE(lock.readAll().contains("\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
  window.reset();
  EXPECT_FALSE(QFileInfo::exists(lockOf(shared)));
}

// The other program has bench.qpj open; this one has two.qpj open and saves it as bench.qpj
// through File, Save As. It is told who has bench.qpj open before anything is replaced, and
// replaces it only when told to. It then lets go of two.qpj's lock, its own, and takes
// bench.qpj's as soon as the other program lets go of it, so that a third window opening
// bench.qpj is told.
TEST_F(TwoPrograms, SaveAsOntoAProjectTheOtherHasOpenAsksAndThenHoldsItOnceTheOtherEnds) {
  const QString bench = path(QStringLiteral("bench.qpj"));
  const QString two = path(QStringLiteral("two.qpj"));
  for (const QString& file : {bench, two}) {
    evo::Project project("", true);
    project.name = QFileInfo(file).completeBaseName().toStdString();
    ASSERT_TRUE(project.save_to_path(QFile::encodeName(file).toStdString()));
  }
  QProcess child;
  const QByteArray output = startChildHolding(child, bench);
  ASSERT_TRUE(output.contains("opened\n")) << output.toStdString();
  const QString childPid = QString::number(child.processId());
  const QByteArray childsLock = [&] {
    QFile lock(lockOf(bench));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray();
  }();
  ASSERT_TRUE(childsLock.contains("\npid=" + childPid.toLatin1() + "\n")) << childsLock.toStdString();

  ASSERT_TRUE(window->openProject(two));
  ASSERT_TRUE(prompt.messages.empty());
  ASSERT_TRUE(QFileInfo::exists(lockOf(two)));
  prompt.queueFile(bench);
  prompt.queueAnswer(QMessageBox::Yes);
  window->saveAsAction->trigger();
  ASSERT_TRUE(window->waitForSaves());
  ASSERT_EQ(prompt.messages.size(), 1u);
  const PromptMessage& asked = prompt.messages[0].shown;
  EXPECT_EQ(asked.title, "Project Open Elsewhere");
  EXPECT_TRUE(asked.text.startsWith(bench + QStringLiteral(" is also open in another Plexadyne window (")))
      << asked.text.toStdString();
  EXPECT_TRUE(asked.text.contains(QStringLiteral(", process ") + childPid + QStringLiteral(", since ")))
      << asked.text.toStdString();
  prompt.messages.clear();

  EXPECT_EQ(storedName(bench), "two");
  EXPECT_EQ(window->projectModel->projectFileName, bench);
  EXPECT_FALSE(QFileInfo::exists(lockOf(two))) << "this window's own lock of the file it left";
  QFile held(lockOf(bench));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  EXPECT_EQ(held.readAll(), childsLock) << "the other program's lock is its own";
  held.close();

  // The other program ends as a user closes it; its lock goes, and this window takes it.
  touch(path(QStringLiteral("quit")));
  ASSERT_TRUE(child.waitForFinished(60000)) << child.readAll().toStdString();
  const QByteArray mine = "\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\n";
  ASSERT_TRUE(plx_test::eventually(
      [&] {
        QCoreApplication::processEvents();
        QFile lock(lockOf(bench));
        return lock.open(QIODevice::ReadOnly) && lock.readAll().contains(mine);
      },
      60s));

  MainWindow third;
  ASSERT_TRUE(third.openProject(bench));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].parent, &third);
  EXPECT_EQ(prompt.messages[0].shown.title, "Project Open Elsewhere");
  EXPECT_TRUE(prompt.messages[0].shown.text.contains(QStringLiteral(", process %1, since ").arg(QCoreApplication::applicationPid())))
      << prompt.messages[0].shown.text.toStdString();
}

}  // namespace project_file_lock_test
