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
// beside the project) renames and saves it; then waits to be killed.
TEST(ProjectLockChild, HoldsTheProjectAndSavesWhenAsked) {
  const QString file = qEnvironmentVariable(childVariable);
  if (file.isEmpty()) GTEST_SKIP() << "runs as the child of TwoPrograms";
  plx_test::ScriptedPrompt prompt;
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  MainWindow window;
  ASSERT_TRUE(window.openProject(file));
  std::printf("opened\n");
  std::fflush(stdout);
  const QString folder = QFileInfo(file).path();
  ASSERT_TRUE(appears(QDir(folder).filePath(QStringLiteral("save"))));
  window.projectNameEdit.setText(QStringLiteral("saved by the child"));
  ASSERT_TRUE(window.saveProject());
  touch(QDir(folder).filePath(QStringLiteral("saved")));
  appears(QDir(folder).filePath(QStringLiteral("never")));
}

class TwoPrograms : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "the child runs only its own case";
    makeWindow();
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(TwoPrograms, TheSecondIsToldAsksBeforeReplacingTheFirstsSaveAndOutlivesItsLock) {
  const QString shared = path(QStringLiteral("kepler.qpj"));
  evo::Project original("", true);
  original.name = "original";
  ASSERT_TRUE(original.save_to_path(QFile::encodeName(shared).toStdString()));

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(childVariable), shared);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  plx_test::dieWithTest(child);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProjectLockChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray output;
  ASSERT_TRUE(plx_test::eventually(
      [&] {
        child.waitForReadyRead(50);
        output += child.readAll();
        return output.contains("opened\n") || child.state() == QProcess::NotRunning;
      },
      60s));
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

}  // namespace project_file_lock_test
