// Closing the window while a wait for new servers runs: the cloud tab's exit step stops and
// joins its threads, so the program ends normally. Without it, destroying a running QThread
// aborts the process, so the check runs in a child process: this test binary again, running
// only the child case below.

#include "desktop/cloud/cloud_tab.hpp"
#include "desktop/support/child_process.hpp"

#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/shell/main_window_form.hpp"

#include <QCoreApplication>
#include <QMainWindow>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace cloud_exit_test {

using namespace std::chrono_literals;

constexpr const char* childVariable = "PLX_CLOUD_EXIT_CHILD";

// Runs only inside the child: a window with its cloud tab, a wait against a server that never
// answers, then the window's close and destruction.
TEST(CloudExitChild, WindowClosesDuringAWait) {
  if (qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "runs as the child of CloudExitSlow";
  plx_test::Loopback_cloud cloud;
  cloud.ec2.add_instance(plx_test::cloud_instance("i-1", 16, "127.0.0.2"));
  auto window = std::make_unique<QMainWindow>();
  Ui_MainWindow ui;
  ui.setupUi(window.get());
  CloudTab::Hooks hooks;
  hooks.record = [&] { return cloud.record; };
  hooks.waitSeams = [] {
    WaitForCloudSeams seams = defaultWaitForCloudSeams();
    seams.probe = [](const std::string&, int, const std::function<bool()>& stop) {
      while (!stop()) QThread::msleep(50);  // a server that never answers
      return false;
    };
    return seams;
  };
  auto* tab = new CloudTab(ui, window.get(), hooks);
  tab->setupCloudView();
  tab->startWaitForCloudOnline();
  tab->startUpdateCloudServerList();
  QThread::msleep(6000);  // into the booting phase, inside a probe
  window->close();
  tab->shutDownThreads();  // what the window's close runs
  window.reset();
}

TEST(CloudExitSlow, AProgramClosingItsWindowDuringAWaitExitsNormally) {
  if (!qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "the child runs only its own case";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(childVariable, "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const auto start = std::chrono::steady_clock::now();
  plx_test::dieWithTest(child);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=CloudExitChild.*")});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(child.waitForFinished(90000)) << child.readAll().toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAll().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

}  // namespace cloud_exit_test
