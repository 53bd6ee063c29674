// The cloud tab as the user meets it in the real main window: the form's buttons reach the
// tab's work, the search side reaches the tab (the searches it asks about and stops, the cloud
// start of a search, the hour limit and the close sequence turning the cloud off), and closing
// the window during a wait for new servers ends within the bound.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "net/client.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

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
  // The listing sequence's server list, as a finished listing leaves it.
  void listRunning(MainWindow& w, const char* id) {
    cloud.ec2.add_instance(plx_test::cloud_instance(id, 16, "127.0.0.2"));
    std::vector<boost::property_tree::ptree> servers(1);
    servers[0].put("instanceId", id);
    servers[0].put("instanceState.code", 16);
    servers[0].put("groupSet.item.groupName", "plexadyne-group");
    CloudState::setServers(*w.cloudSettings, servers);
  }
  std::vector<QString> shownTitles() const {
    std::vector<QString> titles;
    for (const auto& m : prompt.messages) titles.push_back(m.shown.title);
    return titles;
  }
};

const QString shutdownQuestion =
    "<p>The cloud is currently online.</p><p>Do you want to stop all searches and shutdown the "
    "cloud now?</p>";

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

TEST_F(MainWindowCloud, ARunningSearchOfTheProjectLocksTheCloudTypes) {
  MainWindow& w = open();
  const std::shared_ptr<SearchModel> search = w.projectModel->currentSearchModel();
  search->running = true;
  w.updateCloudView();
  for (QAbstractButton* b : w.cloudTab->productButtons()->buttons()) EXPECT_FALSE(b->isEnabled());
  search->running = false;
  w.updateCloudView();
  for (QAbstractButton* b : w.cloudTab->productButtons()->buttons()) EXPECT_TRUE(b->isEnabled());
}

// The turn-off tells the running search to stop before it terminates anything: when the
// termination then fails, the search's client has stopped all the same.
TEST_F(MainWindowCloud, TurningOffTellsTheRunningSearchesToStop) {
  QSettings().setValue("showDataWarnings", false);
  MainWindow& w = open();
  listRunning(w, "i-1");
  const std::shared_ptr<SearchModel> search = w.projectModel->currentSearchModel();
  search->startSearch(QString(), false);  // here, on the example sheet
  ASSERT_TRUE(search->client && search->client->is_running());
  cloud.ec2.refuse("TerminateInstances", 1, "UnauthorizedOperation", "Not you.");
  prompt.queueAnswer(QMessageBox::Yes);
  w.shutdownCloudInstances();
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_EQ(prompt.messages[0].shown.text, shutdownQuestion);
  EXPECT_TRUE(prompt.messages[1].shown.text.startsWith("<p>Could not shutdown the cloud servers."));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !search->client->is_running(); }, 30000));
  search->stopSearch();
}

// A start on a cloud type turns the cloud on first, offering the "always ask" box; declined,
// the start asks whether to search anyway, and No starts nothing.
TEST_F(MainWindowCloud, AStartOnACloudTypeTurnsTheCloudOnFirst) {
  QSettings().setValue("showDataWarnings", false);
  MainWindow& w = open();
  prompt.queueDialog([](QDialog& dialog) {
    EXPECT_NE(dialog.findChild<QCheckBox*>(), nullptr);
    return int(QDialog::Rejected);
  });
  prompt.queueAnswer(QMessageBox::No);
  w.startSearch();
  EXPECT_EQ(prompt.dialogTitles, (std::vector<QString>{"Turn On the Cloud"}));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "Some cloud servers may not be ready. Do you want to attempt to search anyway??");
  EXPECT_FALSE(w.projectModel->currentSearchModel()->isRunning());
  EXPECT_EQ(cloud.count("RunInstances"), 0);
  EXPECT_GE(cloud.count("DescribeInstances"), 1);
}

// A cloud search that reaches the hour limit turns the cloud off through the window.
TEST_F(MainWindowCloud, TheHourLimitOfACloudSearchAsksToTurnTheCloudOff) {
  plx_test::ManualClock clock;
  QSettings().setValue("showDataWarnings", false);
  QSettings().setValue("cloudSearchHourLimit", 1);
  MainWindow& w = open();
  listRunning(w, "i-1");
  const std::shared_ptr<SearchModel> search = w.projectModel->currentSearchModel();
  search->startSearch(QString(), false);
  clock.advance(std::chrono::minutes(61));
  prompt.queueAnswer(QMessageBox::No);
  search->pollResults();
  EXPECT_EQ(shownTitles(), (std::vector<QString>{"Shutdown Cloud"}));
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages[0].shown.text, shutdownQuestion);
  EXPECT_EQ(cloud.actions(), (std::vector<std::string>{"DescribeInstances"}));
  search->stopSearch();
}

// Closing the window with servers active offers to turn the cloud off, unless the option says
// not to.
TEST_F(MainWindowCloud, ClosingWithActiveServersAsksToTurnThemOff) {
  for (const bool ask : {true, false}) {
    SCOPED_TRACE(ask);
    QSettings().setValue("askToShutdownCloud", ask);
    prompt.messages.clear();
    MainWindow& w = open();
    listRunning(w, ask ? "i-1" : "i-2");
    prompt.queueAnswer(QMessageBox::No);
    w.close();
    EXPECT_EQ(shownTitles(), ask ? std::vector<QString>{"Shutdown Cloud"} : std::vector<QString>{});
    window.reset();
  }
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
