// The cloud tab on the main window's form, against our EC2 stand-in: the state line, the
// product buttons, the listing refresh and the wait, turning the cloud on and off, the keys
// typed into the tab and the cloud log. Boxes and dialogs are answered by the scripted prompt;
// the wait threads run on a clock that moves when they sleep and a probe that always answers.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/cloud_register_wizard.hpp"
#include "desktop/cloud/cloud_test_support.hpp"
#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/scripted_prompt.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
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

// Builds a server entry from just a type, a state code and a state name. It has no id and no
// security group, so it suits the state line, which is worked out from the type and the state, but
// not code that sorts servers by group.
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
  // The line counts cores, not servers: two running c1.xlarge at 8 cores each give "16 online". In
  // the mixed row the state code wins over the name, so the c1.medium with code 272 counts as 2
  // crashed although it is named "running". The pending c1.xlarge gives 8 loading, and the
  // terminated m1.small adds nothing. A wait with no servers requested and none listed still reads
  // as loading, without counts.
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
  // add_child appends even when the key exists, so the repeated "item" entries stay side by side
  // in the order they were added. put_child would overwrite the first one and leave a log of one
  // event.
  const auto add = [&](ptree event) { log.add_child("item", event); };
  ptree stop;
  stop.put("type", "stop");
  stop.put("message", "Shutdown the cloud");
  stop.put("local_time", "2014-Jun-15 10:00:00");
  add(stop);
  // Builds a session that starts at 08:00:00 and ends at the given time. Stops at 09:30:00 and
  // 09:00:01 both bill as 2 hours, while exactly 09:00:00 stays at 1 hour, so a single second past
  // the hour counts as a full one. The product name carries angle brackets to show that it is
  // escaped in the description.
  const auto session = [&](const char* stopTime, const char* purpose) {
    ptree s;
    s.put("type", "cloud_session");
    s.put("start_time", "2014-Jun-15 08:00:00");
    s.put("product.name", "Large <8>");
    // A null purpose leaves the node out altogether, while "" stores an empty one. Both must give
    // a description without parentheses, so the cases below use one of each.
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
  // One row for the header, one for the stop event and one for the session. An empty log still
  // yields the header row, as the check above shows.
  EXPECT_EQ(cloudLogTable(log).count("<tr>"), 3);
}

// The tab on a real form, with the hooks a window would give.
struct FormTab {
  // The tab's hooks capture this object and reach into these members. They must therefore outlive
  // the tab, which the destructor ensures by deleting the tab in its body, before any member is
  // destroyed.
  Loopback_cloud cloud;
  ScriptedPrompt prompt;
  QMainWindow window;
  Ui_MainWindow ui;
  bool active = true;
  bool searching = false;
  // Time in milliseconds as the tab sees it when it judges how old a running listing is. It stands
  // still until a test sets it, so the age limit can be tried to the millisecond.
  std::atomic<long long> clockMs{0};
  int saves = 0;
  int stopSignals = 0;
  int stopAlls = 0;
  // Simulated wall clock of the wait threads, in milliseconds since the epoch. Their own sleep
  // advances it, while tests and hooks may touch it from other threads, hence the atomic.
  std::atomic<long long> waitClock{1'700'000'000'000};
  // Read afresh at each probe, so changing it also affects a wait that is already running. While
  // it is false, a server that EC2 reports as running still never counts as reachable.
  std::atomic<bool> probeAnswers{true};
  CloudTab* tab = nullptr;

  // The argument is the number of servers the default product asks for. At 8 cores a server, the
  // default of 2 gives a 16-core cloud and FormTab(1) an 8-core one, which is why the expected
  // confirmation texts differ between tests.
  explicit FormTab(int instances = 2) : cloud(instances) {
    ui.setupUi(&window);
    CloudTab::Hooks hooks;
    // The tab and the test work on the same record, so what a test writes there is what the tab
    // shows and what the tab stores is what the test checks. Access goes through the record's
    // lock, because listing and wait threads run beside the test.
    hooks.record = [this] { return cloud.record; };
    hooks.saveCloudSettings = [this] { ++saves; };
    hooks.anySearchRunning = [this] { return searching; };
    hooks.signalStopRunningSearches = [this] { ++stopSignals; };
    hooks.stopAllSearches = [this] { ++stopAlls; };
    hooks.isActiveWindow = [this] { return active; };
    hooks.listingClock = [this] { return clockMs.load(); };
    // Called to make the time and probe functions for a wait. Every set refers back to the same
    // clock and probe flag in this object, so successive waits share one simulated time line.
    hooks.waitSeams = [this] {
      WaitForCloudSeams seams;
      seams.clock = [this] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(waitClock.load()));
      };
      // Moves the simulated clock by the full requested time but blocks for just 200 microseconds.
      // Minutes of waiting pass in moments, and the short real sleep still lets the main thread
      // run its timers and take results instead of being starved by a spinning loop.
      seams.sleep = [this](std::chrono::milliseconds d) {
        waitClock += d.count();
        QThread::usleep(200);
      };
      seams.probe = [this](const std::string&, int, const std::function<bool()>&) {
        return probeAnswers.load();
      };
      return seams;
    };
    // The form must already have its widgets, so setupUi comes first, and the hooks must be filled
    // in before they are handed over.
    tab = new CloudTab(ui, &window, hooks);
    tab->setupCloudView();
  }
  ~FormTab() { delete tab; }
  // A copy would carry hooks that still point at the first object, and both would delete the same
  // tab.
  FormTab(const FormTab&) = delete;
  FormTab& operator=(const FormTab&) = delete;

  // Clearing current_product along with the list drops the old selection, which could otherwise
  // name a product no longer listed. The tests then rely on the first product being the selected
  // one.
  void setProducts(std::vector<ptree> products) {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products = std::move(products);
    cloud.record->current_product = ptree();
  }
  // Needs a listing in progress. Waiting for the thread alone is not enough: its result reaches
  // the tab through an event queued to this thread, so processEvents has to follow. A failed
  // ASSERT here leaves this helper but not the calling test, which goes on with the failure
  // recorded.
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
  // Returns a copy made under the lock, so it can be read afterwards without holding it. With an
  // empty log it is an empty tree, and get with a default then gives "" instead of throwing.
  ptree lastEvent() const {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    return cloud.record->log.empty() ? ptree() : cloud.record->log.back().second;
  }
};

// Tests of this fixture each get a fresh form with the default two-server product. FormTab is kept
// apart from the gtest base so that plain tests can also build several forms in a loop, with
// another server count.
struct CloudTabTest : ::testing::Test, FormTab {};

// The stand-in's requests in order, a listing marked when filtered and a launch with its counts.
std::vector<std::string> filteredOrNot(const plx_test::Loopback_cloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.ec2.log()) {
    std::string a = r.action;
    if (a == "DescribeInstances") a += plx_test::parameter(r, "Filter.1.Name").empty() ? "" : " (filtered)";
    // The form is maximum/minimum. "2/2" therefore means that exactly two servers were asked for,
    // which EC2 launches together or not at all.
    if (a == "RunInstances") a += " " + plx_test::parameter(r, "MaxCount") + "/" + plx_test::parameter(r, "MinCount");
    out.push_back(a);
  }
  return out;
}

const QString turnOnHeader =
    "<p>The cloud is turning on. This takes approximately 2 to 5 minutes.</p>";

QString confirmationText(const char* cloud) {
  return QStringLiteral("<p>The cloud is currently waiting offline. The selected cloud is:</p>"
                        "<p style=\"text-indent: 32px;\">%1</p><p>Would you like to turn it on "
                        "now?</p>")
      .arg(QLatin1String(cloud));
}

TEST_F(CloudTabTest, ButtonsFollowTheProductsAndTheRunningSearch) {
  ptree local = cloud_product(0);
  // Zero total cores is what turns a product's button into "Local Computer". The others are
  // labelled with servers times 8: 2 gives 16 cores and 4 gives 32.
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
  // Going from three products to two rebuilds the group with ids starting at 0 again, so the last
  // button has id 1. Ids serve as product indexes, and a stale one would select the wrong product.
  EXPECT_EQ(tab->productButtons()->id(tab->productButtons()->buttons().back()), 1);
  for (QAbstractButton* b : tab->productButtons()->buttons()) EXPECT_FALSE(b->isEnabled());
  // Widgets released with deleteLater are destroyed when their deferred delete event is delivered,
  // and no event loop is running here to do it. After this call the grid's count covers just the
  // two current buttons.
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
  // Unlike the title, which is plain text and gets escaped, the description is taken as markup and
  // must arrive with its tags intact.
  EXPECT_EQ(ui.cloudDescriptionText->text(), "<p>Offer <b>now</b></p>");
  EXPECT_EQ(ui.cloudSearchHourLimit->currentText(), " 24 hours ");
  QSettings().setValue("cloudSearchHourLimit", 3);
  tab->updateCloudView();
  // For these entries the index is one less than the hours: 3 hours sits at index 2, and index 5
  // chosen below must be stored as 6. The value kept in the settings is the hours, not the index.
  EXPECT_EQ(ui.cloudSearchHourLimit->currentIndex(), 2);
  ui.cloudSearchHourLimit->setCurrentIndex(5);
  tab->on_cloudSearchHourLimit_currentIndexChanged(5);
  EXPECT_EQ(QSettings().value("cloudSearchHourLimit").toInt(), 6);
}

TEST_F(CloudTabTest, AFinishedListingReplacesTheServersAndDecidesTheRefresh) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  // A running server of another security group. It must not count as active, so the total below is
  // 1 and not 2.
  cloud.ec2.add_instance(cloud_instance("i-9", 16, "", "default"));
  setProducts({cloud_product(2)});
  // Whether the window is active picks the refresh interval: 120000 ms in the background here,
  // then 60000 ms once it is in front. The interval is set when a listing finishes, so a second
  // listing has to complete before the change shows.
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
  // Started by hand so that the check at the end proves the finished listing stopped it, rather
  // than that it never ran.
  tab->cloudListTimer()->start();
  tab->startUpdateCloudServerList();
  finishListing();
  EXPECT_FALSE(tab->cloudListTimer()->isActive());
}

TEST_F(CloudTabTest, AYoungListingIsKeptAndAnOldOneAbandoned) {
  cloud.ec2.set_slow_start(0, 0ms);
  tab->startUpdateCloudServerList();
  // A QPointer turns null when the thread object is deleted, so it can be kept across the
  // replacement below without dangling.
  QPointer<DescribeInstancesThread> first = tab->listingThread();
  ASSERT_TRUE(first);
  // The listing began at clock 0, so its age is now exactly 120000 ms, which still counts as
  // young. One millisecond more, set further down, is past the limit and brings a new thread.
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
  // One request from the abandoned thread and one from its successor. The call at 120000 ms kept
  // the running listing and so sent nothing.
  EXPECT_EQ(cloud.count("DescribeInstances"), 2);

  // Without keys no request can be signed, so asking for a refresh must leave no thread behind.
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
  // Set before the second start so that the new wait can finish. The replaced one may now end too,
  // but its result must not be taken for the new one's.
  probeAnswers = true;
  tab->startWaitForCloudOnline();
  ASSERT_NE(tab->waitThread(), nullptr);
  EXPECT_NE(tab->waitThread(), first.data());
  // The result belongs to the new wait and stays false until that wait's end has been delivered.
  // The thread is joined below and processEvents then runs the handler, which clears the thread,
  // sets the result and starts a listing.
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
  // The click itself moves the check to button 1 before the tab reacts. After a cancelled wizard
  // the tab has to put it back on the product that is still selected, or the buttons and the
  // record would disagree.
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
  // Setting the text triggers the check, just as typing does. With the secret still empty it ends
  // at the length test, before any credentials could be verified.
  ui.cloudAccessKeyEdit->setText(plx_test::cloud_access_key);
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkRed;\"><b>Secret Access Key is too short.</b></p>");
  ui.cloudSecretKeyEdit->setText("wrong");
  // The edit holds a mask character for each character typed, never the key.
  EXPECT_EQ(ui.cloudSecretKeyEdit->text(), QString(5, QChar(SecretKeyField::maskCharacter)));
  ui.cloudAccessKeyEdit->setText("AKIDUNKNOWN");
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkRed;\"><b>Error, incorrect security keys.</b></p><p>AuthFailure: "
            "AWS was not able to validate the provided access credentials\n</p>");
  // A refused pair must leave no trace, neither in the record nor in the secret store. Otherwise
  // the fields would be locked on keys that do not work.
  EXPECT_FALSE(CloudState::hasKeys(*cloud.record));
  EXPECT_TRUE(cloud.store->secrets().empty());
  // Both keys are padded with blanks or a tab, as pasted text often is. The first edit still pairs
  // a good access key with the secret "wrong"; the second completes a valid pair. The stored
  // values must come out trimmed.
  ui.cloudAccessKeyEdit->setText(QString("  ") + plx_test::cloud_access_key + " ");
  ui.cloudSecretKeyEdit->setText(QString(" ") + plx_test::cloud_secret_key + "\t");
  EXPECT_EQ(ui.cloudKeysValidLabel->text(),
            "<p style=\"color: DarkGreen;\"><b>Success! Credentials verified.</b></p>");
  EXPECT_EQ(CloudState::accessKey(*cloud.record), plx_test::cloud_access_key);
  EXPECT_EQ(CloudState::secretKey(*cloud.record), plx_test::cloud_secret_key);
  EXPECT_GE(saves, 1);
  // Stored: shown as the fixed mask, whatever the key's length, in fields that take no input.
  EXPECT_EQ(ui.cloudSecretKeyEdit->text(), SecretKeyField::storedKeyMask());
  EXPECT_EQ(ui.cloudSecretKeyEdit->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(ui.cloudSecretKeyEdit->isEnabled());
  EXPECT_EQ(ui.cloudAccessKeyEdit->text(), plx_test::cloud_access_key);
}

TEST_F(CloudTabTest, SignOutAskedAndAnsweredOk) {
  tab->updateCloudView();
  // Answers are queued before the action that shows the box, since the call does not return until
  // the box is answered. Cancel comes first to show that the keys survive it.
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
  // The text contains angle brackets on purpose. If the table did not escape them, "<59>" would be
  // read as a tag and would be missing from the plain text checked below. Sixty events also make
  // the start and the end of the table clearly different places.
  for (int i = 0; i < 60; ++i) CloudState::logEvent(*cloud.record, "note", "", "event <" + std::to_string(i) + ">");
  QString shown;
  // Runs while the log dialog is up, inside the button's handler. The dialog may not exist
  // afterwards, so everything is checked here and the text is copied out. The checks are EXPECT
  // with null guards because gtest's ASSERT cannot be used in a function that returns a value.
  prompt.queueDialog([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Cloud Log");
    EXPECT_GE(dialog.minimumWidth(), 500);
    auto* view = dialog.findChild<QTextBrowser*>("cloudLogView");
    EXPECT_TRUE(view && view->isReadOnly());
    if (view) {
      shown = view->toPlainText();
      EXPECT_TRUE(view->textCursor().atEnd());
    }
    auto* label = dialog.findChild<QLabel*>();
    EXPECT_TRUE(label && label->text() ==
                             QStringLiteral("<p>The report below attempts to summarize the cloud "
                                            "activity on this computer and may not be complete. "
                                            "For the precise activity information, log into the "
                                            "<br><a href=\"%1\">Amazon.com Account Activity "
                                            "Page</a>.</p><p>The times values below are "
                                            "approximate.</p>")
                                 .arg(QLatin1String(cloudAccountActivityUrl)));
    return int(QDialog::Rejected);
  });
  tab->on_cloudViewLogButton_clicked();
  EXPECT_TRUE(shown.contains("event <59>"));
  EXPECT_FALSE(shown.contains(plx_test::cloud_access_key));
}

// --- turning on and off -----------------------------------------------------------------

TEST_F(CloudTabTest, TurningOnAnEmptyAccount) {
  setProducts({cloud_product(2)});
  tab->updateCloudView();
  cloud.ec2.set_slow_start(1, 0ms);
  // The state line whenever the wait loop serves events while the wait runs.
  std::vector<QString> linesDuringWait;
  QTimer sampler;
  sampler.setInterval(1);
  // The timer lives on this thread, so it fires only when startCloudInstances serves events in its
  // wait loop. That makes it safe to read the label, and getting samples at all shows that the
  // window stays responsive.
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (tab->waitThread()) linesDuringWait.push_back(ui.cloudStatusText->text());
  });
  sampler.start();
  prompt.queueAnswer(QMessageBox::Yes);
  // Going by the calls in these tests, the first argument makes the call stay until the servers
  // are online, the second asks for confirmation, and the third puts the question in the search
  // dialog with its tick box instead of a Yes/No box.
  EXPECT_TRUE(tab->startCloudInstances(true, true, false));
  sampler.stop();
  // The listing the end of the wait started, if the sequence's own closing one came first.
  if (tab->listingThread()) finishListing();

  const auto actions = filteredOrNot(cloud);
  // Six requests up to the launch, at least one listing by the wait and the two closing ones make
  // nine. The ASSERT also protects the iterator arithmetic below from running past the end.
  ASSERT_GE(actions.size(), 9u);
  // The security group is settled first, because the launch names it. Two filtered listings come
  // before RunInstances, and the number to launch is what is still missing: the product asks for 2
  // and the account has none, so 2.
  EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + 6),
            (std::vector<std::string>{"DescribeSecurityGroups", "CreateSecurityGroup",
                                      "AuthorizeSecurityGroupIngress", "DescribeInstances (filtered)",
                                      "DescribeInstances (filtered)", "RunInstances 2/2"}));
  // The wait's own listings, all filtered; then the sequence's closing listing and the one the
  // end of the wait starts, both unfiltered, in either order.
  for (std::size_t k = 6; k + 2 < actions.size(); ++k)
    EXPECT_EQ(actions[k], "DescribeInstances (filtered)") << k;
  EXPECT_EQ(std::vector<std::string>(actions.end() - 2, actions.end()),
            (std::vector<std::string>{"DescribeInstances", "DescribeInstances"}));

  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Turn On the Cloud");
  EXPECT_EQ(prompt.messages[0].shown.text, confirmationText("16-core cloud ($0.10 per core-hour)"));
  EXPECT_EQ(prompt.messages[0].shown.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(prompt.messages[0].shown.defaultButton, QMessageBox::No);
  EXPECT_EQ(lastEvent().get("type", ""), "start");
  EXPECT_EQ(lastEvent().get("message", ""), "Started cloud type: Loopback");

  // Without a sample the loop below would pass without checking anything.
  ASSERT_FALSE(linesDuringWait.empty());
  for (const QString& line : linesDuringWait)
    EXPECT_TRUE(line.startsWith("<p style=\"color: Olive;\"><b>Cloud is loading")) << line.toStdString();
  EXPECT_EQ(ui.cloudStatusText->text(),
            "<p style=\"color: DarkGreen;\"><b>Cloud is online (16 online)</b></p>");
  ASSERT_EQ(prompt.progresses.size(), 1u);
  EXPECT_EQ(prompt.progresses[0]->setup.title, "Turn On the Cloud");
  // The label begins with a blank paragraph in the place where the progress message appears later.
  EXPECT_EQ(prompt.progresses[0]->setup.label, turnOnHeader + "<p> </p>");
  EXPECT_EQ(prompt.progresses[0]->setup.cancelText, "Cancel");
  EXPECT_EQ(prompt.progresses[0]->setup.maximum, 100);
  EXPECT_EQ(prompt.progresses[0]->setup.modality, Qt::WindowModal);
  EXPECT_EQ(prompt.progresses[0]->parent, &window);
  EXPECT_FALSE(prompt.progresses[0]->open);
  const auto& labels = prompt.progresses[0]->labels;
  // labels keeps the texts set over the dialog's life. The waiting message is searched for
  // anywhere among them, since later ones may have followed it.
  EXPECT_NE(std::find(labels.begin(), labels.end(),
                      turnOnHeader + "<p>Waiting for cores to come online...</p>"),
            labels.end());
}

TEST_F(CloudTabTest, FourRequestedOneRunningOnePending) {
  setProducts({cloud_product(4)});
  cloud.ec2.add_group("plexadyne-group", "Plexadyne Cloud Server Group");
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  plx_test::Ec2_instance pending = cloud_instance("i-2", 0);
  // Enough listings to keep this server pending for the whole test. It must count towards the four
  // requested although it is not online: 4 less 1 running less 1 pending leaves 2 to launch.
  pending.pending_listings = 1000;
  cloud.ec2.add_instance(pending);
  const QString text = confirmationText("32-core cloud ($0.10 per core-hour)");
  // No: nothing launched.
  prompt.queueAnswer(QMessageBox::No);
  EXPECT_FALSE(tab->startCloudInstances(true, true, false));
  EXPECT_EQ(cloud.count("RunInstances"), 0);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text, text);
  // Starting a search: the dialog instead. Cancel stores nothing and launches nothing; OK with
  // the box unticked stores false.
  const auto answer = [&](bool untick, int result) {
    // The callback runs after answer has returned, so its two parameters are captured by value; by
    // reference they would dangle. The confirmation text belongs to the test body and may be
    // captured by reference.
    prompt.queueDialog([&, untick, result](QDialog& dialog) {
      auto* label = dialog.findChild<QLabel*>();
      EXPECT_TRUE(label && label->text() == text);
      auto* ask = dialog.findChild<QCheckBox*>();
      EXPECT_TRUE(ask && ask->text() == "Always ask before starting a search" && ask->isChecked());
      EXPECT_EQ(dialog.windowTitle(), "Turn On the Cloud");
      if (ask && untick) ask->setChecked(false);
      return result;
    });
  };
  // The box is unticked and the dialog then cancelled, which shows that the choice is stored on
  // acceptance and not when the tick changes.
  answer(true, QDialog::Rejected);
  EXPECT_FALSE(tab->startCloudInstances(false, true, true));
  EXPECT_FALSE(QSettings().contains("confirmCloudStart"));
  EXPECT_EQ(cloud.count("RunInstances"), 0);
  answer(true, QDialog::Accepted);
  EXPECT_TRUE(tab->startCloudInstances(false, true, true));
  // The default of true makes a missing setting fail the check, so this passes only if false was
  // really written.
  EXPECT_EQ(QSettings().value("confirmCloudStart", true).toBool(), false);
  std::vector<std::string> counts;
  for (const auto& r : cloud.ec2.log())
    if (r.action == "RunInstances") counts.push_back(plx_test::parameter(r, "MaxCount"));
  // A single launch, for two servers, over three calls to startCloudInstances: the refused
  // question and the cancelled dialog sent none.
  EXPECT_EQ(counts, (std::vector<std::string>{"2"}));
  EXPECT_NE(tab->waitThread(), nullptr);
  tab->updateCloudView();
  // Just the servers already known are counted, i-1 with 8 cores online and i-2 with 8 loading.
  // The two launched a moment ago are not in this list yet, or the loading figure would be 24.
  EXPECT_EQ(ui.cloudStatusText->text(),
            "<p style=\"color: Olive;\"><b>Cloud is loading (8 loading, 8 online)</b></p>");
}

TEST_F(CloudTabTest, AProductWithoutServersHasNothingToStart) {
  setProducts({cloud_product(0)});
  // Nothing to start counts as success, so a caller such as a local search can go on. It comes
  // before the confirmation, the progress dialog and any request.
  EXPECT_TRUE(tab->startCloudInstances(true, true, false));
  EXPECT_TRUE(prompt.progresses.empty());
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_TRUE(cloud.ec2.log().empty());
}

// Cancel while the new servers are awaited: false, and the servers and their wait go on.
TEST_F(CloudTabTest, CancelDuringTheWaitLeavesTheServersAndTheWaitRunning) {
  setProducts({cloud_product(1)});
  probeAnswers = false;
  QTimer canceller;
  canceller.setInterval(5);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    // Cancels only once the wait thread exists, that is, after the launch. Cancelling earlier
    // would test a different step, with no server left running to look at.
    if (tab->waitThread() && !prompt.progresses.empty()) prompt.progresses[0]->canceled = true;
  });
  canceller.start();
  EXPECT_FALSE(tab->startCloudInstances(true, false, false));
  ASSERT_NE(tab->waitThread(), nullptr);
  EXPECT_FALSE(tab->waitThread()->stopRequested());
  EXPECT_EQ(cloud.ec2.instances().size(), 1u);
  EXPECT_EQ(cloud.count("TerminateInstances"), 0);
  EXPECT_TRUE(prompt.messages.empty());
}

// A start of another product still awaited: the new start waits for it first, and a cancel
// meanwhile asks that wait to stop.
TEST_F(CloudTabTest, AStartWaitsForThePreviousStartOfAnotherProduct) {
  ptree other = cloud_product(1);
  // The differing image id is what makes this another product whose servers are separate from the
  // first one's.
  other.put("ami_id", "ami-other");
  setProducts({cloud_product(1), other});
  probeAnswers = false;  // the first start's wait never ends by itself
  // Returns without staying for the servers, so the first product's wait is still running when the
  // second start begins.
  EXPECT_TRUE(tab->startCloudInstances(false, false, false));
  QPointer<WaitForCloudOnlineThread> first = tab->waitThread();
  ASSERT_TRUE(first);
  CloudState::selectProduct(*cloud.record, 1);
  tab->updateCloudView();  // its button checked, as the user's click leaves it
  const QString waiting = turnOnHeader + "<p>Waiting for previous cloud start to complete:<br>";
  // Cancels once the dialog says it waits; a start that never comes to say so is cancelled
  // after 10 s and fails the test instead of waiting for ever.
  QElapsedTimer since;
  since.start();
  bool sawWaiting = false;
  QTimer canceller;
  canceller.setInterval(5);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    // The first start made the dialog at index 0, so the second one's is at index 1 and may not
    // exist yet when the timer fires.
    if (prompt.progresses.size() < 2) return;
    const auto& labels = prompt.progresses[1]->labels;
    // Once the message has been seen the flag stays set, even if a later label replaces it. Just
    // the beginning is compared, because the text after the line break is the other wait's own
    // status.
    sawWaiting = sawWaiting || (!labels.empty() && labels.back().startsWith(waiting));
    if (sawWaiting || since.elapsed() > 10000) prompt.progresses[1]->canceled = true;
  });
  canceller.start();
  EXPECT_FALSE(tab->startCloudInstances(true, false, false));
  EXPECT_TRUE(sawWaiting);
  // The cancel asks the earlier wait to stop but does not delete it. This must hold before the
  // pointer is used in the next check.
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->stopRequested());
  // Nothing was looked for or launched for the second product.
  EXPECT_EQ(cloud.ec2.instances().size(), 1u);
  for (const auto& r : cloud.ec2.log())
    EXPECT_NE(plx_test::parameter(r, "Filter.1.Value.1"), "ami-other");
}

// Each step's failure, made by the stand-in: the one box it shows (kind and whole text, titled
// "Turn On the Cloud", with only OK), the result, whether servers were launched and whether the
// account wizard followed. Texts from the service are shown escaped.
TEST(CloudTurnOnFailures, EachStepsFailureShowsItsBox) {
  // Gives a step that refuses the nth request of one action. Both values are captured by copy,
  // because the returned function outlives this call. For DescribeInstances in a start, 1 and 2
  // are the listings before the launch and 3 is the first one of the wait, so the number picks the
  // stage that fails.
  const auto refuse = [](const char* action, int nth) {
    return [=](FormTab& t) { t.cloud.ec2.refuse(action, nth, "Unavailable", "Try <later> & again."); };
  };
  const QString reason = "<p>Unavailable: Try &lt;later&gt; &amp; again.\n</p>";
  const QString connection = " Check your connection and try again.</p>";
  struct Case {
    const char* where;
    std::function<void(FormTab&)> arrange;
    QMessageBox::Icon icon;
    QString text;
    bool result;
    bool launched;
    bool wizard;
    // Needed by the one case whose wait would otherwise go on without end. The default lets the
    // other rows leave it out.
    bool stopTheWait = false;
  };
  const std::vector<Case> cases = {
      {"group exists, rule cannot be set",
       [&](FormTab& t) {
         t.cloud.ec2.add_group("plexadyne-group", "Plexadyne Cloud Server Group");
         // refuse only builds the step, so it has to be called with the form at once. With the
         // group already there, failing to set the rule is just a warning and the start goes on to
         // launch; for a newly created group the same refusal is an error that ends it.
         refuse("AuthorizeSecurityGroupIngress", 1)(t);
       },
       QMessageBox::Warning, "<p>Could not set Amazon.com security group.</p>" + reason, true, true,
       false},
      {"group cannot be created", refuse("CreateSecurityGroup", 1), QMessageBox::Critical,
       "<p>Could not create Amazon.com security group." + connection + reason, false, false, false},
      {"new group, rule cannot be set", refuse("AuthorizeSecurityGroupIngress", 1),
       QMessageBox::Critical, "<p>Could not set Amazon.com security group." + connection + reason,
       false, false, false},
      {"first listing fails", refuse("DescribeInstances", 1), QMessageBox::Critical,
       "<p>Could not update the current cloud server list." + connection + reason, false, false,
       false},
      {"second listing fails", refuse("DescribeInstances", 2), QMessageBox::Critical,
       "<p>Could not update the current cloud server list. Check your connection and try "
       "again.</p>" + reason,
       false, false, false},
      {"launch refused, subscription required",
       [](FormTab& t) { t.cloud.ec2.require_subscription("ami-plx", "prod-x"); },
       QMessageBox::Information,
       "<p>It looks like you have created a cloud account, but have not yet enabled the Plexadyne "
       "Cloud Service.</p><p>Follow the directions on the next window to fix.</p>",
       false, false, true},
      {"launch fails otherwise", refuse("RunInstances", 1), QMessageBox::Critical,
       "<p>Could not launch the cloud servers." + connection + reason, false, false, false},
      {"wait ended without every server",
       [&](FormTab& t) {
         // The wait's first listing fails, and its server never runs until the wait is
         // stopped.
         refuse("DescribeInstances", 3)(t);
         t.cloud.ec2.set_slow_start(1000, 0ms);
       },
       QMessageBox::Warning,
       "<p>Warning: An error occurred while waiting for the cloud to start.</p>" + reason +
           "<p>The current operation will attempt to continue, but you may need to stop and "
           "retry.</p>",
       true, true, false, true},
      {"a product without its image",
       [](FormTab& t) {
         ptree product = cloud_product(1);
         // Reading the missing node throws from the property tree, and the exception's own text,
         // "No such node (ami_id)", is shown as the reason. No server may have been launched by
         // then.
         product.erase("ami_id");
         t.setProducts({product});
       },
       QMessageBox::Critical, "<p>Could not launch the cloud servers." + connection +
           "<p>No such node (ami_id)</p>",
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A new form and service for each case, so request counts start at one again and the first
    // recorded message belongs to this case.
    FormTab t(1);
    c.arrange(t);
    // Stops a wait whose servers do not turn on, as the exit would.
    QTimer stopper;
    stopper.setInterval(20);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      // Waits for the status to speak of servers turning on, so the stop does not cut the wait
      // short before it has got going. The failure of its first listing must be kept and reported
      // when it ends.
      if (c.stopTheWait && t.tab->waitThread() &&
          t.tab->waitThread()->statusText().contains("turn on"))
        t.tab->waitThread()->requestStop();
    });
    stopper.start();
    // Confirmation is off, so no question is recorded and the single message checked below has to
    // be the failure's.
    EXPECT_EQ(t.tab->startCloudInstances(true, false, false), c.result);
    ASSERT_EQ(t.prompt.messages.size(), 1u);
    const PromptMessage& shown = t.prompt.messages[0].shown;
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.title, "Turn On the Cloud");
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.buttons, QMessageBox::Ok);
    EXPECT_EQ(!t.cloud.ec2.instances().empty(), c.launched);
    EXPECT_EQ(t.prompt.dialogTitles.size(), c.wizard ? 1u : 0u);
  }
}

// The service names the condition OptInRequired and words its message in more than one way: one
// without "Subscription" takes the same road, the information box and then the wizard.
TEST_F(CloudTabTest, OptInRequiredWithoutTheWordSubscriptionLeadsToTheWizard) {
  setProducts({cloud_product(1)});
  cloud.ec2.refuse("RunInstances", 1, "OptInRequired",
                   "You are not subscribed to this service. Please go to "
                   "http://aws.amazon.com/marketplace to subscribe and try again.",
                   401);
  std::size_t boxesBeforeWizard = 0;
  prompt.queueDialog([&](QDialog&) {
    // Records how many boxes had been shown at the moment the wizard opened. A count taken after
    // the call could not tell which of the two came first.
    boxesBeforeWizard = prompt.messages.size();
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(tab->startCloudInstances(true, false, false));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Information);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "<p>It looks like you have created a cloud account, but have not yet enabled the "
            "Plexadyne Cloud Service.</p><p>Follow the directions on the next window to fix.</p>");
  EXPECT_EQ(prompt.dialogTitles, (std::vector<QString>{"Enable the Cloud"}));
  EXPECT_EQ(boxesBeforeWizard, 1u);
  EXPECT_TRUE(cloud.ec2.instances().empty());
  EXPECT_EQ(tab->waitThread(), nullptr);
}

// A second start meets the rule the first one set: in either wording of the service, no
// "Could not set Amazon.com security group." box.
TEST(CloudTurnOnAgain, TheExistingRuleRaisesNoWarning) {
  using Form = plx_test::Ec2_stand_in::Duplicate_form;
  for (const Form form : {Form::rule_already_exists, Form::permission_already_authorized}) {
    FormTab t(1);
    t.cloud.ec2.set_duplicate_form(form);
    // No is enough here: the group and its rule are set before the question is asked, so both
    // starts reach the rule without launching anything.
    t.prompt.queueAnswer(QMessageBox::No);
    EXPECT_FALSE(t.tab->startCloudInstances(true, true, false));
    t.prompt.queueAnswer(QMessageBox::No);
    EXPECT_FALSE(t.tab->startCloudInstances(true, true, false));
    std::vector<int> ruleStatuses;
    for (const auto& r : t.cloud.ec2.log())
      if (r.action == "AuthorizeSecurityGroupIngress") ruleStatuses.push_back(r.status);
    // The first start sets the rule and gets 200. The second asks for the same rule and is refused
    // with 400, which must be taken as the rule being in place. The two messages counted next are
    // then the two confirmations, with no warning between them.
    EXPECT_EQ(ruleStatuses, (std::vector<int>{200, 400}));
    ASSERT_EQ(t.prompt.messages.size(), 2u);
    for (const auto& m : t.prompt.messages)
      EXPECT_EQ(m.shown.text, confirmationText("8-core cloud ($0.10 per core-hour)"));
  }
}

TEST(CloudShutdownIds, TheGroupsInstancesThatMayStillRun) {
  using plx_test::instance;
  // Codes 0, 16 and 272 are kept, and so is a server without a code, since it may still be running
  // and costing money. Codes 80, 48 and 32 mean stopped, terminated and shutting down. A server of
  // another group is left alone, and an entry without an id cannot be named in a request.
  const std::vector<ptree> listed = {
      instance("i-pending", "0"),   instance("i-running", "16"),
      instance("i-crashed", "272"), instance("i-nocode", nullptr),
      instance("i-stopped", "80"),  instance("i-gone", "48"),
      instance("i-down", "32"),     instance("i-other", "16", "default"),
      instance("", "16"),
  };
  EXPECT_EQ(cloudInstancesToTerminate(listed),
            (std::vector<std::string>{"i-pending", "i-running", "i-crashed", "i-nocode"}));
}

TEST_F(CloudTabTest, ShutdownAsksThenTerminatesTheGroupsServers) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  cloud.ec2.add_instance(cloud_instance("i-2", 16, "127.0.0.3"));
  cloud.ec2.add_instance(cloud_instance("i-3", 80));
  cloud.ec2.add_instance(cloud_instance("i-4", 48));
  cloud.ec2.add_instance(cloud_instance("i-5", 16, "", "default"));
  cloud.ec2.add_instance(cloud_instance("i-6", 272));
  // No: the searches go on and nothing is terminated.
  prompt.queueAnswer(QMessageBox::No);
  tab->shutdownCloudInstances();
  EXPECT_EQ(cloud.actions(), (std::vector<std::string>{"DescribeInstances"}));
  EXPECT_EQ(stopSignals, 0);
  prompt.queueAnswer(QMessageBox::Yes);
  tab->shutdownCloudInstances();
  ASSERT_EQ(prompt.messages.size(), 2u);
  for (const auto& m : prompt.messages) {
    EXPECT_EQ(m.shown.title, "Shutdown Cloud");
    EXPECT_EQ(m.shown.text,
              "<p>The cloud is currently online.</p><p>Do you want to stop all searches and "
              "shutdown the cloud now?</p>");
    EXPECT_EQ(m.shown.defaultButton, QMessageBox::No);
  }
  // Index 0 is the listing of the call answered No and 1 that of the second call. The termination
  // at 2 and the closing listing at 3 follow only from Yes.
  const auto log = cloud.ec2.log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2].action, "TerminateInstances");
  std::vector<std::string> ids;
  for (const auto& [name, value] : log[2].parameters)
    if (name.rfind("InstanceId.", 0) == 0) ids.push_back(name + "=" + value);
  // The numbering is by position in the request and has no gaps, although i-3, i-4 and i-5 were
  // passed over: stopped, terminated and of another group.
  EXPECT_EQ(ids, (std::vector<std::string>{"InstanceId.1=i-1", "InstanceId.2=i-2", "InstanceId.3=i-6"}));
  EXPECT_EQ(log[3].action, "DescribeInstances");
  EXPECT_TRUE(plx_test::parameter(log[3], "Filter.1.Name").empty());
  // The searches are told to stop when the user agrees, before the servers are terminated.
  // stopAllSearches runs once as well, and as the failure test below shows, only after the
  // termination went through.
  EXPECT_EQ(stopSignals, 1);
  EXPECT_EQ(stopAlls, 1);
  if (tab->listingThread()) finishListing();
}

TEST_F(CloudTabTest, ShutdownWithNothingOfTheGroupAsksNothing) {
  cloud.ec2.add_instance(cloud_instance("i-5", 16, "", "default"));
  cloud.ec2.add_instance(cloud_instance("i-3", 80));
  tab->shutdownCloudInstances();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(cloud.actions(), (std::vector<std::string>{"DescribeInstances"}));
}

TEST_F(CloudTabTest, ShutdownWithoutKeysRegistersTheSecondProductFirst) {
  CloudState::clearAccount(*cloud.record);
  setProducts({cloud_product(0), cloud_product(2, "code-b")});
  tab->shutdownCloudInstances();  // the wizard, cancelled
  EXPECT_EQ(prompt.dialogTitles, (std::vector<QString>{"Enable the Cloud"}));
  // The first product asks for no servers and cannot be registered for a cloud, so the second is
  // selected. The selection stays even though the wizard was cancelled, and without keys no
  // request goes out.
  EXPECT_EQ(CloudState::currentProductIndex(*cloud.record), 1);
  EXPECT_TRUE(cloud.ec2.log().empty());
}

// A failed shutdown says what failed, then how to end the servers by hand.
TEST_F(CloudTabTest, ShutdownFailuresEndWithTheManualHint) {
  const QString hint = QStringLiteral(
                           "<p>You can also shutdown instances manually through Amazon.com by "
                           "using the AWS Management Console</p><p><a href=\"%1\">AWS Management "
                           "Console</a></p><p><a href=\"%2cloud-shutdown\">How to Shutdown Cloud "
                           "Servers</a></p>")
                           .arg(QLatin1String(cloudInstanceConsoleUrl), QLatin1String(helpBaseUrl));
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  // Both refusals hit the first request of their kind. The first shutdown fails at its listing and
  // never gets to terminate, so the refusal for TerminateInstances is still pending when the
  // second shutdown lists successfully and goes on.
  cloud.ec2.refuse("DescribeInstances", 1, "Unavailable", "Try <later>.");
  cloud.ec2.refuse("TerminateInstances", 1, "UnauthorizedOperation", "Not you.");
  tab->shutdownCloudInstances();  // the listing fails
  prompt.queueAnswer(QMessageBox::Yes);
  tab->shutdownCloudInstances();  // the termination fails
  // The listing's error, the question answered Yes and the termination's error. Index 1 is the
  // question, which is why the checks go from 0 to 2.
  ASSERT_EQ(prompt.messages.size(), 3u);
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
  EXPECT_EQ(prompt.messages[0].shown.title, "Shutdown Cloud");
  EXPECT_EQ(prompt.messages[0].shown.text,
            "<p>Could not update the current cloud server list. Check your connection and try "
            "again.</p><p>Unavailable: Try &lt;later&gt;.\n</p>" + hint);
  EXPECT_EQ(prompt.messages[2].shown.icon, QMessageBox::Critical);
  EXPECT_EQ(prompt.messages[2].shown.text,
            "<p>Could not shutdown the cloud servers. Check your connection and try again.</p><p>"
            "UnauthorizedOperation: Not you.\n</p>" + hint);
  EXPECT_EQ(prompt.messages[2].shown.buttons, QMessageBox::Ok);
  // The searches were told to stop before the termination failed; nothing more followed.
  EXPECT_EQ(stopSignals, 1);
  EXPECT_EQ(stopAlls, 0);
  EXPECT_EQ(cloud.ec2.instances()[0].code, 16);
}

// --- the exit -----------------------------------------------------------------------------

TEST_F(CloudTabTest, ShuttingDownEndsAWaitOnAServerThatNeverAnswers) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  setProducts({cloud_product(1)});
  probeAnswers = false;
  tab->startWaitForCloudOnline();
  tab->startUpdateCloudServerList();
  ASSERT_NE(tab->waitThread(), nullptr);
  // Real time is measured here, because the wait's own clock is simulated and jumps ahead at every
  // sleep.
  const auto start = std::chrono::steady_clock::now();
  // Must end both threads even though the probe never succeeds, so it cannot simply wait for them
  // to finish their work. Afterwards the tab holds neither, which lets it be destroyed without a
  // thread still using its hooks.
  tab->shutDownThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(tab->waitThread(), nullptr);
  EXPECT_EQ(tab->listingThread(), nullptr);
}

}  // namespace
