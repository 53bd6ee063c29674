/*
 * Runs a main window against a local update service and checks when the window asks that service
 * for a newer version, what it then shows and what it keeps. The fixture points the window at the
 * service through two shared places: the settings name the host, and the check environment
 * supplies the port and certificate file. Checks run on a thread and finish on the event loop, so
 * a test starts one, queues the user's answer and then pumps events. Other tests cover the file
 * named at start, closing the window and the About box.
 */
#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/shell/update_check_thread.hpp"
#include "desktop/test_output.hpp"
#include "support/test_pki.hpp"
#include "support/update_service.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrlQuery>

#include <set>

namespace {

using boost::property_tree::ptree;

class MainWindowUpdates : public plx_test::MainWindowTest {
 protected:
  // The old environment is saved before anything is changed, because TearDown writes it back. The
  // CA file has to be written before pointAt, which copies its path into the endpoint.
  void SetUp() override {
    saved = updateCheckEnvironment();
    ASSERT_TRUE(scratch.isValid());
    const QString crashes = scratch.filePath("crashes");
    QDir().mkpath(crashes);
    QFile::setPermissions(crashes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    updateCheckEnvironment().crashDirectory = crashes.toStdString();
    caFile = pem.write("ca.pem", plx_test::test_pki().ca.certificate);
    pointAt(service.port());
  }
  // The window goes first, while the test's own environment is still in place; only then is the
  // saved one put back.
  void TearDown() override {
    window.reset();
    updateCheckEnvironment() = saved;
    QSettings().remove("updateServiceHost");
  }
  // The stored host decides whether a check starts at all, while the endpoint says where it
  // connects. Removing the setting alone therefore stops checks, even with the endpoint still
  // filled in.
  void pointAt(int port) {
    QSettings().setValue("updateServiceHost", "127.0.0.1");
    updateCheckEnvironment().endpoint =
        net::Update_endpoint{"127.0.0.1", {port}, caFile, std::chrono::milliseconds(10000)};
  }
  // Runs the interface until the window has handled its threaded check.
  void finishCheck() {
    QDeadlineTimer deadline(30000);
    // updateThread is cleared from the event loop, so merely sleeping here would never see it
    // become null. The deadline ends the wait after 30 seconds, and the assertion below then
    // reports it.
    while (window->updateThread && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window->updateThread, nullptr);
  }

  // The reply the service gives. The message shows version_string, so the user reads 1.24.1 and
  // not 1241, and the single instance type becomes the window's current product.
  static ptree offer() {
    ptree a;
    a.put("latest.version", "1241");
    a.put("latest.version_string", "1.24.1");
    a.put("latest.download_url", "https://downloads.example.test/plexadyne.deb");
    a.put("ec2_info_description.title", "Cloud title");
    ptree type;
    type.put("name", "Large");
    a.add_child("ec2_instance_types.item", type);
    return a;
  }

  UpdateCheckEnvironment saved;
  QTemporaryDir scratch;
  plx_test::Pem_directory pem;
  std::string caFile;
  // Constructed with the fixture, so its port is already known when SetUp calls pointAt.
  plx_test::Update_service service{offer()};
};

TEST_F(MainWindowUpdates, TheCloudKeysAndTheLastReplySurviveANewWindow) {
  MainWindow& first = makeWindow();
  CloudState::assignKeys(*first.cloudSettings, "AKIDEXAMPLE", "s3cr3t");
  first.saveCloudSettings();
  first.saveLastUpdate(offer());
  const auto store = first.cloudSettings->secret_store;
  window.reset();
  // Hands the first window's secret store to the window made next, so that the secret key saved
  // through the one can be read by the other.
  MainWindow::secretStoreSource = [store] { return store; };

  MainWindow& second = makeWindow();
  EXPECT_EQ(CloudState::accessKey(*second.cloudSettings), "AKIDEXAMPLE");
  EXPECT_EQ(CloudState::secretKey(*second.cloudSettings), "s3cr3t");
  EXPECT_EQ(second.lastUpdateInfo->get<std::string>("latest.version"), "1241");
  EXPECT_EQ(QSettings().value("ClientInfo/lastCloudAccessId").toString(), "AKIDEXAMPLE");
}

// The argument tells the two kinds of check apart: false is the menu, true a quiet check. Message
// counts add up over the test: 1 after the first menu check, still 1 after the quiet one, 2 after
// the second menu check.
TEST_F(MainWindowUpdates, ADeclinedOfferSilencesQuietChecksButNotTheMenu) {
  MainWindow& w = makeWindow();
  // Queued before the check starts, since the message appears while finishCheck pumps events.
  prompt.queueAnswer(QMessageBox::Cancel);
  w.checkForUpdates(false);
  w.checkForUpdates(false);  // a second request while one is pending starts nothing
  finishCheck();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_TRUE(prompt.messages[0].shown.text.contains("Version 1.24.1<br>"));
  EXPECT_TRUE(w.updateDeclined);
  EXPECT_EQ(service.received_trees().size(), 1u);
  // The reply was kept and its cloud offer taken.
  EXPECT_EQ(w.lastUpdateInfo->get<std::string>("latest.version"), "1241");
  EXPECT_EQ(CloudState::descriptionTitle(*w.cloudSettings), "Cloud title");
  EXPECT_EQ(CloudState::currentProduct(*w.cloudSettings).get<std::string>("name"), "Large");

  w.checkForUpdates(true);
  finishCheck();
  EXPECT_EQ(prompt.messages.size(), 1u);

  prompt.queueAnswer(QMessageBox::Cancel);
  w.checkForUpdates(false);
  finishCheck();
  EXPECT_EQ(prompt.messages.size(), 2u);
}

TEST_F(MainWindowUpdates, WithoutAnUpdateServiceNothingIsAskedAndTheMenuSaysSo) {
  QSettings().remove("updateServiceHost");
  MainWindow& w = makeWindow();
  EXPECT_EQ(w.checkUpdatesAction->statusTip(), "No update service is set");
  w.checkForUpdates(true);
  EXPECT_EQ(w.updateThread, nullptr);
  EXPECT_TRUE(prompt.messages.empty());
  w.checkForUpdates(false);
  EXPECT_EQ(w.updateThread, nullptr);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith("No update service is set"));
  // The check made at exit has to respect the missing host too; the empty request list below
  // covers it together with both calls above.
  w.runExitUpdateCheck();
  EXPECT_TRUE(service.received_trees().empty());

  // A host of blanks is no host either.
  QSettings().setValue("updateServiceHost", "  ");
  w.checkForUpdates(false);
  EXPECT_EQ(w.updateThread, nullptr);
  EXPECT_TRUE(service.received_trees().empty());
}

TEST_F(MainWindowUpdates, AFailedCheckTellsOnlyTheMenuAndRetryStartsAgain) {
  MainWindow& w = makeWindow();
  pointAt(plx_test::closed_port());
  w.checkForUpdates(true);
  finishCheck();
  EXPECT_TRUE(prompt.messages.empty());

  prompt.queueAnswer(QMessageBox::Retry);
  w.checkForUpdates(false);
  // finishCheck would not do here: Retry starts a new check at once, so updateThread is set again.
  // The wait is for the first message instead.
  QDeadlineTimer deadline(30000);
  while (prompt.messages.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
  EXPECT_FALSE(prompt.messages[0].shown.detailedText.isEmpty());
  EXPECT_NE(w.updateThread, nullptr);  // the retry's check is under way
  // The retried check fails as well, and its message needs an answer before finishCheck lets it
  // appear. Together with the silent quiet check that makes two messages.
  prompt.queueAnswer(QMessageBox::Cancel);
  finishCheck();
  EXPECT_EQ(prompt.messages.size(), 2u);
}

TEST_F(MainWindowUpdates, TheWelcomeStepOpensTheFirstKnownFileAndChecksOnlyWhenAllowed) {
  QTemporaryDir files;
  // Creates an empty file, because welcomeFileArgument passes over paths that do not exist.
  const auto make = [&](const char* name) {
    QFile file(files.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return files.filePath(name);
  };
  const QString model = make("model.qpj");
  const QString data = make("data.CSV");
  const QString notes = make("notes.txt.old");
  const QString other = make("picture.png");
  const QString missing = files.filePath("gone.qpj");
  struct Case {
    QStringList arguments;
    QString opened;
  };
  // In the fourth row gone.qpj is missing and picture.png is of no known kind, so data.CSV is
  // taken, which also shows that the suffix may be in capitals. Quotes around a path are stripped,
  // and a quote alone names nothing.
  const Case cases[] = {
      {{"plexadyne", model}, model},
      {{"plexadyne", "\"" + model + "\""}, model},
      {{"plexadyne", model, data}, model},
      {{"plexadyne", missing, other, data}, data},
      {{"plexadyne", notes}, notes},
      {{"plexadyne", other, missing}, QString()},
      {{model}, QString()},  // the program itself is not an argument
      {{"plexadyne", "\""}, QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainWindow::welcomeFileArgument(c.arguments), c.opened) << c.arguments.join(' ').toStdString();

  QSettings().setValue("checkForUpdates", false);
  MainWindow& w = makeWindow();
  w.showWelcomeMessage();
  EXPECT_EQ(w.updateThread, nullptr);
  // Gives anything the welcome step may have posted a chance to run before connections are
  // counted.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(service.accepted(), 0);
}

TEST_F(MainWindowUpdates, TheCloseSequenceReachesTheUpdateServiceOnlyWhenAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "checkForUpdates on" : "checkForUpdates off");
    QSettings().setValue("checkForUpdates", allowed);
    // The service counts connections over both rounds, so each round looks at the difference: 0
    // with checks off, 1 with them on.
    const int before = service.accepted();
    MainWindow& w = makeWindow();
    w.show();
    EXPECT_TRUE(w.close());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(service.accepted() - before, allowed ? 1 : 0);
    EXPECT_TRUE(QSettings().contains("MainWindow/geometry"));
    window.reset();
  }
}

TEST_F(MainWindowUpdates, TheAboutBoxDescribesTheInstallation) {
  MainWindow& w = makeWindow();
  QString table;
  QString contact;
  QImage picture;
  // Runs while the About box is open. The texts and the picture are copied out here, so the checks
  // after showAbout do not need the dialog to exist any more.
  prompt.queueDialog([&](QDialog& dialog) {
    dialog.show();
    table = dialog.findChild<QLabel*>("installationTable")->text();
    contact = dialog.findChild<QLabel*>("contactLinks")->text();
    picture = dialog.grab().toImage();
    return int(QDialog::Rejected);
  });
  w.showAbout();
  EXPECT_TRUE(table.contains("<tr><td>Version:          </td><td>1.24.0 (build 9367)</td></tr>\n"));
  EXPECT_TRUE(table.contains("<tr><td>Architecture:     </td><td>64 bit</td></tr>\n"));
  EXPECT_TRUE(table.contains("<tr><td>Operating System: </td><td>Linux </td></tr>\n"));
  EXPECT_TRUE(table.startsWith("<table cellspacing=0 cellpadding=0 border=0>"));
  // Only the shipped help: no mail address or discussion group exists to link to.
  EXPECT_TRUE(contact.contains("Browse the Plexadyne help"));
  EXPECT_TRUE(contact.contains("href=\"help:/\""));
  EXPECT_FALSE(contact.contains("mailto:"));
  EXPECT_FALSE(contact.contains("forum"));

  ASSERT_GE(picture.width(), 500);
  ASSERT_GE(picture.height(), 375);
  // A blank picture would have a single colour. Sampling each fifth pixel both ways still gives at
  // least 100 by 75 points at the smallest size accepted above.
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 5)
    for (int x = 0; x < picture.width(); x += 5) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 1u);
  picture.save(QDir(plx_test::testOutputDirectory()).filePath("about_box.png"));
}

}  // namespace
