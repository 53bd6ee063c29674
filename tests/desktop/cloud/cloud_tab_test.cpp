// The cloud tab on the main window's form, against our EC2 stand-in: the state line, the
// product buttons, the listing refresh and the wait, turning the cloud on and off, the keys
// typed into the tab and the cloud log. Boxes and dialogs are answered by the scripted prompt;
// the wait threads run on a clock that moves when they sleep and a probe that always answers.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/cloud_register_wizard.hpp"
#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/scripted_prompt.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plx_test::cloud_instance;
using plx_test::cloud_product;
using plx_test::Loopback_cloud;
using plx_test::ScriptedPrompt;
using ptree = boost::property_tree::ptree;

ptree listed(const char* type, int code, const char* name) {
  ptree i;
  i.put("instanceType", type);
  i.put("instanceState.code", code);
  i.put("instanceState.name", name);
  return i;
}

TEST(CloudStatusText, StateAndCountsFollowTheListAndTheWait) {
  struct Case {
    int requested;
    std::vector<ptree> instances;
    bool waiting;
    const char* html;
  };
  const std::vector<Case> cases = {
      {0, {}, false, "<p style=\"color: DarkRed;\"><b>Cloud is turned off</b></p>"},
      {2, {}, false, "<p style=\"color: Black;\"><b>Cloud is waiting offline (0 online)</b></p>"},
      {2,
       {listed("c1.xlarge", 16, "running"), listed("c1.xlarge", 16, "running")},
       false,
       "<p style=\"color: DarkGreen;\"><b>Cloud is online (16 online)</b></p>"},
      {2,
       {listed("c1.medium", 272, "running"), listed("c1.xlarge", 0, "pending"),
        listed("m1.small", 48, "terminated")},
       false,
       "<p style=\"color: Olive;\"><b>Cloud is loading (2 crashed, 8 loading, 0 online)</b></p>"},
      {0, {}, true, "<p style=\"color: Olive;\"><b>Cloud is loading</b></p>"},
      {1, {listed("t1", 80, "stopped")}, false,
       "<p style=\"color: Black;\"><b>Cloud is waiting offline (0 online, 1 stopped)</b></p>"},
  };
  for (const Case& c : cases) {
    ptree product;
    product.put("instances", c.requested);
    EXPECT_EQ(cloudStatusText(product, c.instances, c.waiting).toStdString(), c.html);
  }
}

TEST(CloudLog, SessionsInWholeHoursRoundedUp) {
  ptree log;
  const auto add = [&](ptree event) { log.add_child("item", event); };
  ptree stop;
  stop.put("type", "stop");
  stop.put("message", "Shutdown the cloud");
  stop.put("local_time", "2014-Jun-15 10:00:00");
  add(stop);
  const auto session = [&](const char* stopTime, const char* purpose) {
    ptree s;
    s.put("type", "cloud_session");
    s.put("start_time", "2014-Jun-15 08:00:00");
    s.put("product.name", "Large <8>");
    if (purpose) s.put("purpose", purpose);
    s.put("stop_time", stopTime);
    s.put("local_time", stopTime);
    return s;
  };
  EXPECT_EQ(cloudLogDescription(session("2014-Jun-15 09:30:00", nullptr)),
            "<b>Used Large &lt;8&gt; cloud for 2 hours</b>");
  EXPECT_EQ(cloudLogDescription(session("2014-Jun-15 09:00:00", "fits")),
            "<b>Used Large &lt;8&gt; cloud for 1 hours (fits)</b>");
  EXPECT_EQ(cloudLogDescription(session("2014-Jun-15 09:00:01", "")),
            "<b>Used Large &lt;8&gt; cloud for 2 hours</b>");
  EXPECT_EQ(cloudLogTable(ptree()),
            "<table cellpadding=4 cellspacing=0 border=0 width=\"100%\"><tr><td><b><u>Event "
            "Time</u></b></td><td><b><u>Event Description</u></b></td></tr></table>");
  add(session("2014-Jun-15 09:30:00", nullptr));
  EXPECT_EQ(cloudLogTable(log).count("<tr>"), 3);
}

// The tab on a real form, with the hooks a window would give.
struct CloudTabTest : ::testing::Test {
  Loopback_cloud cloud{2};
  ScriptedPrompt prompt;
  QMainWindow window;
  Ui_MainWindow ui;
  bool active = true;
  bool searching = false;
  std::atomic<long long> clockMs{0};
  int saves = 0;
  int stopSignals = 0;
  int stopAlls = 0;
  std::atomic<long long> waitClock{1'700'000'000'000};
  std::atomic<bool> probeAnswers{true};
  CloudTab* tab = nullptr;

  CloudTabTest() {
    ui.setupUi(&window);
    CloudTab::Hooks hooks;
    hooks.record = [this] { return cloud.record; };
    hooks.saveCloudSettings = [this] { ++saves; };
    hooks.anySearchRunning = [this] { return searching; };
    hooks.signalStopRunningSearches = [this] { ++stopSignals; };
    hooks.stopAllSearches = [this] { ++stopAlls; };
    hooks.isActiveWindow = [this] { return active; };
    hooks.listingClock = [this] { return clockMs.load(); };
    hooks.waitSeams = [this] {
      WaitForCloudSeams seams;
      seams.clock = [this] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(waitClock.load()));
      };
      seams.sleep = [this](std::chrono::milliseconds d) {
        waitClock += d.count();
        QThread::usleep(200);
      };
      seams.probe = [this](const std::string&, int, const std::function<bool()>&) {
        return probeAnswers.load();
      };
      return seams;
    };
    tab = new CloudTab(ui, &window, hooks);
    tab->setupCloudView();
  }
  ~CloudTabTest() override { delete tab; }

  void setProducts(std::vector<ptree> products) {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products = std::move(products);
    cloud.record->current_product = ptree();
  }
  void finishListing() {
    ASSERT_NE(tab->listingThread(), nullptr);
    ASSERT_TRUE(tab->listingThread()->wait(30000UL));
    QCoreApplication::processEvents();
  }
  std::vector<QString> buttonTexts() const {
    std::vector<QString> texts;
    for (QAbstractButton* b : tab->productButtons()->buttons()) texts.push_back(b->text());
    return texts;
  }
};

TEST_F(CloudTabTest, ButtonsFollowTheProductsAndTheRunningSearch) {
  ptree local = cloud_product(0);
  local.put("total_cores", 0);
  setProducts({cloud_product(2), local, cloud_product(4)});
  tab->updateCloudView();
  EXPECT_EQ(buttonTexts(), (std::vector<QString>{"16 cores", "Local\r\nComputer", "32 cores"}));
  EXPECT_TRUE(tab->productButtons()->button(0)->isChecked());
  EXPECT_TRUE(tab->productButtons()->button(0)->font().bold());
  EXPECT_FALSE(tab->productButtons()->button(1)->font().bold());
  EXPECT_EQ(tab->productButtons()->button(0)->size(), QSize(100, 75));
  EXPECT_EQ(ui.cloudPerCorePrice->text(), "$0.10 per core-hour");
  EXPECT_EQ(ui.cloudResetAccountButton->text(), "Sign Out...");
  EXPECT_FALSE(ui.cloudAccessKeyEdit->isEnabled());
  EXPECT_EQ(ui.cloudAccessKeyEdit->text(), plx_test::cloud_access_key);
  EXPECT_TRUE(ui.cloudManualControlButton->isEnabled());
  EXPECT_EQ(ui.cloudManualControlButton->text(), "Turn On...");

  setProducts({cloud_product(2), local});
  searching = true;
  tab->updateCloudView();
  EXPECT_EQ(buttonTexts().size(), 2u);
  EXPECT_EQ(tab->productButtons()->id(tab->productButtons()->buttons().back()), 1);
  for (QAbstractButton* b : tab->productButtons()->buttons()) EXPECT_FALSE(b->isEnabled());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ui.productsGrid->count(), 2);
}

TEST_F(CloudTabTest, TitleIsEscapedAndHourLimitIsStoredOnlyFromTheUser) {
  {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->description_title = "Fast & <cheap>";
    cloud.record->description_text = "<p>Offer <b>now</b></p>";
  }
  QSettings().setValue("cloudSearchHourLimit", 24);
  tab->updateCloudView();
  EXPECT_EQ(ui.cloudDescriptionTitle->text(),
            "<span style=\"font-size:18px; font-weight:600;\">Fast &amp; &lt;cheap&gt;</span>");
  EXPECT_EQ(ui.cloudDescriptionText->text(), "<p>Offer <b>now</b></p>");
  EXPECT_EQ(ui.cloudSearchHourLimit->currentText(), " 24 hours ");
  QSettings().setValue("cloudSearchHourLimit", 3);
  tab->updateCloudView();
  EXPECT_EQ(ui.cloudSearchHourLimit->currentIndex(), 2);
  ui.cloudSearchHourLimit->setCurrentIndex(5);
  tab->on_cloudSearchHourLimit_currentIndexChanged(5);
  EXPECT_EQ(QSettings().value("cloudSearchHourLimit").toInt(), 6);
}

TEST_F(CloudTabTest, AFinishedListingReplacesTheServersAndDecidesTheRefresh) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  cloud.ec2.add_instance(cloud_instance("i-9", 16, "", "default"));
  setProducts({cloud_product(2)});
  active = false;
  tab->startUpdateCloudServerList();
  finishListing();
  EXPECT_EQ(tab->listingThread(), nullptr);
  EXPECT_EQ(CloudState::activeInstanceCount(*cloud.record), 1);
  EXPECT_GE(saves, 1);
  EXPECT_TRUE(tab->cloudListTimer()->isActive());
  EXPECT_EQ(tab->cloudListTimer()->interval(), 120000);
  EXPECT_EQ(ui.cloudManualControlButton->text(), "Turn Off...");

  active = true;
  tab->startUpdateCloudServerList();
  finishListing();
  EXPECT_EQ(tab->cloudListTimer()->interval(), 60000);

}

TEST_F(CloudTabTest, ARefreshOfNothingActiveStopsTheTimer) {
  setProducts({cloud_product(0)});
  tab->cloudListTimer()->start();
  tab->startUpdateCloudServerList();
  finishListing();
  EXPECT_FALSE(tab->cloudListTimer()->isActive());
}

TEST_F(CloudTabTest, AYoungListingIsKeptAndAnOldOneAbandoned) {
  cloud.ec2.set_slow_start(0, 0ms);
  tab->startUpdateCloudServerList();
  QPointer<DescribeInstancesThread> first = tab->listingThread();
  ASSERT_TRUE(first);
  clockMs = 120000;
  tab->startUpdateCloudServerList();
  EXPECT_EQ(tab->listingThread(), first.data());
  // Finished, but its result not yet taken: a tick past 120000 ms abandons it all the same,
  // and its queued result is never used.
  first->wait(30000UL);
  clockMs = 120001;
  tab->startUpdateCloudServerList();
  ASSERT_NE(tab->listingThread(), nullptr);
  EXPECT_NE(tab->listingThread(), first.data());
  finishListing();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(cloud.count("DescribeInstances"), 2);

  CloudState::clearAccount(*cloud.record);
  tab->startUpdateCloudServerList();
  EXPECT_EQ(tab->listingThread(), nullptr);
}

TEST_F(CloudTabTest, ANewWaitReplacesARunningOneAndItsResultStartsAListing) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  setProducts({cloud_product(1)});
  probeAnswers = false;  // the first wait never ends by itself
  tab->startWaitForCloudOnline();
  QPointer<WaitForCloudOnlineThread> first = tab->waitThread();
  ASSERT_TRUE(first);
  EXPECT_TRUE(ui.cloudStatusText->text().contains("Cloud is loading"));
  probeAnswers = true;
  tab->startWaitForCloudOnline();
  ASSERT_NE(tab->waitThread(), nullptr);
  EXPECT_NE(tab->waitThread(), first.data());
  EXPECT_FALSE(tab->waitResult());
  ASSERT_TRUE(tab->waitThread()->wait(30000UL));
  QCoreApplication::processEvents();
  EXPECT_EQ(tab->waitThread(), nullptr);
  EXPECT_TRUE(tab->waitResult());
  EXPECT_NE(tab->listingThread(), nullptr);
  finishListing();
}

TEST_F(CloudTabTest, ClickingAProduct) {
  ptree registered = cloud_product(2, "code-a");
  setProducts({cloud_product(2), cloud_product(4, "code-b")});
  tab->updateCloudView();
  // The selected one: nothing happens.
  tab->productButtons()->button(0)->click();
  EXPECT_EQ(saves, 0);
  // Keys and an unregistered code: the wizard; cancelled, nothing changes.
  tab->productButtons()->button(1)->click();
  EXPECT_EQ(prompt.dialogTitles, (std::vector<QString>{"Enable the Cloud"}));
  EXPECT_EQ(CloudState::currentProductIndex(*cloud.record), 0);
  EXPECT_TRUE(tab->productButtons()->button(0)->isChecked());
  EXPECT_EQ(saves, 0);
  // Without keys: only selected and saved.
  CloudState::clearAccount(*cloud.record);
  tab->productButtons()->button(1)->click();
  EXPECT_EQ(CloudState::currentProductIndex(*cloud.record), 1);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(prompt.dialogTitles.size(), 1u);
}

// --- the keys on the tab ----------------------------------------------------------------

TEST_F(CloudTabTest, KeysTypedIntoTheTabAreCheckedAndStoredOnlyWhenGood) {
  CloudState::clearAccount(*cloud.record);
  tab->updateCloudView();
  ui.cloudAccessKeyEdit->setText(plx_test::cloud_access_key);
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkRed;\"><b>Secret Access Key is too short.</b></p>");
  ui.cloudSecretKeyEdit->setText("wrong");
  ui.cloudAccessKeyEdit->setText("AKIDUNKNOWN");
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkRed;\"><b>Error, incorrect security keys.</b></p><p>AuthFailure: "
            "AWS was not able to validate the provided access credentials\n</p>");
  EXPECT_FALSE(CloudState::hasKeys(*cloud.record));
  ui.cloudAccessKeyEdit->setText(QString("  ") + plx_test::cloud_access_key + " ");
  ui.cloudSecretKeyEdit->setText(QString(" ") + plx_test::cloud_secret_key + "\t");
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkGreen;\"><b>Success! Credentials verified.</b></p>");
  EXPECT_EQ(CloudState::accessKey(*cloud.record), plx_test::cloud_access_key);
  EXPECT_EQ(CloudState::secretKey(*cloud.record), plx_test::cloud_secret_key);
  EXPECT_GE(saves, 1);
}

TEST_F(CloudTabTest, SignOutAskedAndAnsweredOk) {
  tab->updateCloudView();
  prompt.queueAnswer(QMessageBox::Cancel);
  tab->on_cloudResetAccountButton_clicked();
  EXPECT_TRUE(CloudState::hasKeys(*cloud.record));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Reset Account Information");
  prompt.queueAnswer(QMessageBox::Ok);
  tab->on_cloudResetAccountButton_clicked();
  EXPECT_FALSE(CloudState::hasKeys(*cloud.record));
  EXPECT_EQ(ui.cloudAccessKeyEdit->text(), "");
  EXPECT_TRUE(ui.cloudAccessKeyEdit->isEnabled());
  EXPECT_EQ(ui.cloudResetAccountButton->text(), "Create New Account...");
  EXPECT_TRUE(cloud.store->secrets().empty());
}

TEST_F(CloudTabTest, TheLogDialogShowsTheTableScrolledToTheEnd) {
  for (int i = 0; i < 60; ++i) CloudState::logEvent(*cloud.record, "note", "", "event <" + std::to_string(i) + ">");
  QString shown;
  prompt.queueDialog([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Cloud Log");
    EXPECT_GE(dialog.minimumWidth(), 500);
    auto* view = dialog.findChild<QTextBrowser*>("cloudLogView");
    EXPECT_TRUE(view && view->isReadOnly());
    if (view) shown = view->toPlainText();
    return int(QDialog::Rejected);
  });
  tab->on_cloudViewLogButton_clicked();
  EXPECT_TRUE(shown.contains("event <59>"));
  EXPECT_FALSE(shown.contains(plx_test::cloud_access_key));
}

// --- turning on and off -----------------------------------------------------------------

std::vector<std::string> filteredOrNot(const plx_test::Loopback_cloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.ec2.log()) {
    std::string a = r.action;
    if (a == "DescribeInstances") a += plx_test::parameter(r, "Filter.1.Name").empty() ? "" : " (filtered)";
    if (a == "RunInstances") a += " " + plx_test::parameter(r, "MaxCount") + "/" + plx_test::parameter(r, "MinCount");
    out.push_back(a);
  }
  return out;
}

TEST_F(CloudTabTest, TurningOnAnEmptyAccount) {
  setProducts({cloud_product(2)});
  tab->updateCloudView();
  cloud.ec2.set_slow_start(1, 0ms);
  prompt.queueAnswer(QMessageBox::Yes);
  EXPECT_TRUE(tab->startCloudInstances(true, true, false));
  const auto actions = filteredOrNot(cloud);
  ASSERT_GE(actions.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + 6),
            (std::vector<std::string>{"DescribeSecurityGroups", "CreateSecurityGroup",
                                      "AuthorizeSecurityGroupIngress", "DescribeInstances (filtered)",
                                      "DescribeInstances (filtered)", "RunInstances 2/2"}));
  // The wait's filtered listings, then the closing unfiltered ones.
  EXPECT_EQ(actions[6], "DescribeInstances (filtered)");
  EXPECT_EQ(cloud.count("RunInstances"), 1);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Turn On the Cloud");
  EXPECT_TRUE(prompt.messages[0].shown.text.contains("<p style=\"text-indent: 32px;\">16-core cloud ($0.10 per core-hour)</p>"));
  ptree last;
  {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    last = cloud.record->log.back().second;
  }
  EXPECT_EQ(last.get("type", ""), "start");
  EXPECT_EQ(last.get("message", ""), "Started cloud type: Loopback");
  // The closing listing of the sequence, unfiltered.
  EXPECT_EQ(actions.back(), "DescribeInstances");
  if (tab->listingThread()) finishListing();
  EXPECT_EQ(prompt.progresses.size(), 1u);
  EXPECT_EQ(prompt.progresses[0]->setup.title, "Turn On the Cloud");
}

TEST_F(CloudTabTest, FourRequestedOneRunningOnePending) {
  setProducts({cloud_product(4)});
  cloud.ec2.add_group("plexadyne-group", "Plexadyne Cloud Server Group");
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  plx_test::Ec2_instance pending = cloud_instance("i-2", 0);
  pending.pending_listings = 1000;
  cloud.ec2.add_instance(pending);
  // No: nothing launched.
  prompt.queueAnswer(QMessageBox::No);
  EXPECT_FALSE(tab->startCloudInstances(true, true, false));
  EXPECT_EQ(cloud.count("RunInstances"), 0);
  EXPECT_TRUE(prompt.messages.back().shown.text.contains(
      "<p style=\"text-indent: 32px;\">32-core cloud ($0.10 per core-hour)</p>"));
  // Starting a search: the dialog's box unticked and OK.
  prompt.queueDialog([](QDialog& dialog) {
    auto* ask = dialog.findChild<QCheckBox*>();
    EXPECT_TRUE(ask && ask->text() == "Always ask before starting a search" && ask->isChecked());
    if (ask) ask->setChecked(false);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(tab->startCloudInstances(false, true, true));
  EXPECT_EQ(QSettings().value("confirmCloudStart", true).toBool(), false);
  const auto log = cloud.ec2.log();
  std::string maxCount;
  for (const auto& r : log)
    if (r.action == "RunInstances") maxCount = plx_test::parameter(r, "MaxCount");
  EXPECT_EQ(maxCount, "2");
  EXPECT_NE(tab->waitThread(), nullptr);
  tab->updateCloudView();
  EXPECT_TRUE(ui.cloudStatusText->text().contains("Cloud is loading"));
}

TEST_F(CloudTabTest, OptInRequiredLeadsToTheWizard) {
  {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products = {cloud_product(1)};
  }
  cloud.ec2.require_subscription("ami-plx", "prod-x");
  prompt.queueAnswer(QMessageBox::Yes);
  EXPECT_FALSE(tab->startCloudInstances(true, true, false));
  ASSERT_GE(prompt.messages.size(), 2u);
  EXPECT_EQ(prompt.messages.back().shown.icon, QMessageBox::Information);
  EXPECT_TRUE(prompt.messages.back().shown.text.startsWith("<p>It looks like you have created a cloud account"));
  EXPECT_EQ(prompt.dialogTitles, (std::vector<QString>{"Enable the Cloud"}));

  // A second start meets the rule that exists, in the current wording: no warning.
  cloud.ec2.set_duplicate_form(plx_test::Ec2_stand_in::Duplicate_form::rule_already_exists);
  prompt.messages.clear();
  prompt.queueAnswer(QMessageBox::No);
  EXPECT_FALSE(tab->startCloudInstances(true, true, false));
  for (const auto& m : prompt.messages) EXPECT_FALSE(m.shown.text.contains("security group"));
}

TEST_F(CloudTabTest, ShutdownAsksThenTerminatesTheGroupsServers) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  cloud.ec2.add_instance(cloud_instance("i-2", 16, "127.0.0.3"));
  cloud.ec2.add_instance(cloud_instance("i-3", 80));
  cloud.ec2.add_instance(cloud_instance("i-4", 48));
  cloud.ec2.add_instance(cloud_instance("i-5", 16, "", "default"));
  prompt.queueAnswer(QMessageBox::Yes);
  tab->shutdownCloudInstances();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Shutdown Cloud");
  EXPECT_EQ(prompt.messages[0].shown.text,
            "<p>The cloud is currently online.</p><p>Do you want to stop all searches and "
            "shutdown the cloud now?</p>");
  const auto log = cloud.ec2.log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1].action, "TerminateInstances");
  EXPECT_EQ(plx_test::parameter(log[1], "InstanceId.1"), "i-1");
  EXPECT_EQ(plx_test::parameter(log[1], "InstanceId.2"), "i-2");
  EXPECT_EQ(plx_test::parameter(log[1], "InstanceId.3"), "");
  EXPECT_EQ(log[2].action, "DescribeInstances");
  EXPECT_EQ(stopSignals, 1);
  EXPECT_EQ(stopAlls, 1);
  if (tab->listingThread()) finishListing();
}

TEST_F(CloudTabTest, ShutdownWithNothingOfTheGroupAsksNothing) {
  cloud.ec2.add_instance(cloud_instance("i-5", 16, "", "default"));
  tab->shutdownCloudInstances();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(cloud.actions(), (std::vector<std::string>{"DescribeInstances"}));
}

// --- the exit -----------------------------------------------------------------------------

TEST_F(CloudTabTest, ShuttingDownEndsAWaitOnAServerThatNeverAnswers) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  setProducts({cloud_product(1)});
  probeAnswers = false;
  tab->startWaitForCloudOnline();
  tab->startUpdateCloudServerList();
  ASSERT_NE(tab->waitThread(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  tab->shutDownThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(tab->waitThread(), nullptr);
  EXPECT_EQ(tab->listingThread(), nullptr);
}

}  // namespace
