// The cloud tab as the user meets it in the real main window: the form's buttons reach the
// tab's work, and closing the window during a wait for new servers ends within the bound.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/shell/main_window_fixture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

struct MainWindowCloud : plx_test::MainWindowTest {
  plx_test::Loopback_cloud cloud;
  MainWindow& open() {
    QSettings().setValue("checkForUpdates", false);
    MainWindow& w = makeWindow();
    CloudState::assignKeys(*w.cloudSettings, plx_test::cloud_access_key, plx_test::cloud_secret_key);
    {
      std::lock_guard<std::recursive_mutex> lock(w.cloudSettings->lock);
      w.cloudSettings->products = {plx_test::cloud_product(1)};
    }
    w.updateCloudView();
    return w;
  }
};

TEST_F(MainWindowCloud, TheFormsButtonsReachTheTab) {
  MainWindow& w = open();
  ASSERT_NE(w.cloudTab, nullptr);
  EXPECT_EQ(w.ui->cloudStatusText->text(),
            "<p style=\"color: Black;\"><b>Cloud is waiting offline (0 online)</b></p>");
  prompt.queueAnswer(QMessageBox::No);
  w.ui->cloudManualControlButton->click();  // Turn On..., declined
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().shown.title, "Turn On the Cloud");
  EXPECT_EQ(cloud.count("RunInstances"), 0);
  w.ui->cloudSearchHourLimit->setCurrentIndex(5);
  EXPECT_EQ(QSettings().value("cloudSearchHourLimit").toInt(), 6);
}

TEST_F(MainWindowCloud, ClosingDuringAWaitEndsWithinTheBound) {
  MainWindow& w = open();
  cloud.ec2.add_instance(plx_test::cloud_instance("i-1", 16, "127.0.0.2"));
  w.cloudTab->startWaitForCloudOnline();
  ASSERT_NE(w.cloudTab->waitThread(), nullptr);
  QThread::msleep(500);
  const auto start = std::chrono::steady_clock::now();
  w.close();
  window.reset();  // a running QThread destroyed here would end the test program
  EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
}

}  // namespace
