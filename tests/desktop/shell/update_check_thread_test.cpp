/*
 * Runs the update check against a local service and looks at both ends: what the service received
 * and what is left on this side afterwards. The fixture points the shared check environment and
 * the settings at that service, with a test certificate authority and a crash folder of its own,
 * and puts the environment back at the end. A test fills the settings, the cloud event queue or
 * the crash folder, runs a CheckUpdatesThread to its end, and then reads the thread's result and
 * the trees the service kept.
 */
#include "desktop/shell/update_check_thread.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "support/test_pki.hpp"
#include "support/update_service.hpp"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using boost::property_tree::ptree;

// A failed assertion leaves only this function; the calling test goes on with the failure
// recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Members are built in the order they are declared: `answer` must stay before `service`, which is
// constructed from it. The service is therefore already there when SetUp asks for its port.
class UpdateCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    crashes = scratch.filePath("crashes");
    QDir().mkpath(crashes);
    ::chmod(QFile::encodeName(crashes).constData(), 0700);
    // updateCheckEnvironment() gives access to state shared by the whole process, so a copy is
    // taken before the first change for TearDown to restore.
    saved = updateCheckEnvironment();
    updateCheckEnvironment().crashDirectory = crashes.toStdString();
    // Has to come before pointAt, which copies this path into the endpoint.
    caFile = pem.write("ca.pem", plx_test::test_pki().ca.certificate);
    pointAt(service.port());
    cloud = std::make_shared<evo::Cloud_settings>(std::make_shared<plx_test::MemorySecretStore>());
  }
  void TearDown() override {
    updateCheckEnvironment() = saved;
    QSettings().remove("updateServiceHost");
  }

  // Can be called again within a test to move the check to another port; the next thread started
  // uses it.
  void pointAt(int port) {
    QSettings().setValue("updateServiceHost", "127.0.0.1");
    updateCheckEnvironment().endpoint = net::Update_endpoint{"127.0.0.1", {port}, caFile,
                                                             std::chrono::milliseconds(10000)};
  }
  // Blocks until the thread has ended, and only then reads its result.
  bool check(ClientTableSize table = {}) {
    CheckUpdatesThread thread(cloud, table);
    thread.start();
    thread.wait();
    return thread.succeeded;
  }
  // One report is two files, a description and the dump it names: "100" gives error_100.txt and
  // 100.dmp. That is why a single report counts as 2 in filesInCrashDirectory.
  void writeCrashReport(const char* name) {
    writeFile(QDir(crashes).filePath(QStringLiteral("error_%1.txt").arg(name)),
              QByteArray(R"({"VERSION" : {"version" : "1240"}, "FILENAME" : ")") + name +
                  R"(.dmp", "TIME" : "now"})");
    writeFile(QDir(crashes).filePath(QStringLiteral("%1.dmp").arg(name)), "frame 1\n");
  }
  int filesInCrashDirectory() const { return static_cast<int>(QDir(crashes).entryList(QDir::Files).size()); }

  QTemporaryDir scratch;
  QString crashes;
  UpdateCheckEnvironment saved;
  plx_test::Pem_directory pem;
  std::string caFile;
  ptree answer = [] {
    ptree a;
    a.put("latest.version", "1241");
    return a;
  }();
  plx_test::Update_service service{answer};
  std::shared_ptr<evo::Cloud_settings> cloud;
};

TEST_F(UpdateCheck, TheServiceReceivesTheClientInformationAndAnswers) {
  QSettings().setValue("ClientInfo/startUps", 5);
  QSettings().setValue("ClientInfo/searchHours", 1.5);
  CloudState::assignKeys(*cloud, "AKIDEXAMPLE", "s3cr3t");
  // Starts from an empty queue, so that the tree sent must have no user.cloud_events, as checked
  // below.
  cloud->log_queue.clear();
  {
    CheckUpdatesThread thread(cloud, ClientTableSize{12, 3});
    thread.start();
    thread.wait();
    ASSERT_TRUE(thread.succeeded) << thread.log.text();
    EXPECT_EQ(thread.updateInformation.get<std::string>("latest.version"), "1241");
  }
  ASSERT_EQ(service.received_trees().size(), 1u);
  const ptree sent = service.received_trees()[0];
  // Read after the check has ended. The test sets neither the uuid nor the install date itself, so
  // the rows compare what was sent with what the store holds now.
  const QSettings settings;
  const std::pair<const char*, std::string> rows[] = {
      {"plexadyne.application", "plexadyne"},
      {"plexadyne.version", "1240"},
      {"plexadyne.build", "9367"},
      {"plexadyne.architecture", "64"},
      {"system.platform", "Linux"},
      {"system.uuid", settings.value("ClientInfo/uuid").toString().toStdString()},
      {"plexadyne.install_date", settings.value("ClientInfo/installDate").toString().toStdString()},
      {"usage.start_ups", "5"},
      {"usage.search_hours", "1.5"},
      {"usage.projects", "0"},
      {"usage.current_data_rows", "12"},
      {"usage.current_data_cols", "3"},
      {"user.cloud_search_time_limit", "24"},
      {"user.last_cloud_type", ""},
  };
  // The default tells a missing entry from an empty one: user.last_cloud_type is expected to be
  // there and empty.
  for (const auto& [path, value] : rows) EXPECT_EQ(sent.get<std::string>(path, "(missing)"), value) << path;
  // A uuid in its usual form without braces: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(settings.value("ClientInfo/uuid").toString().size(), 36);
  EXPECT_FALSE(settings.value("ClientInfo/installDate").toString().isEmpty());
  // The groups in the order their first entries were added, and nothing else at the top.
  std::vector<std::string> top;
  for (const auto& child : sent) top.push_back(child.first);
  EXPECT_EQ(top, (std::vector<std::string>{"plexadyne", "user", "system", "usage"}));
  // The sizes fix the number of entries in each group, including those not listed above, so adding
  // an entry to the report means changing the count here.
  EXPECT_EQ(sent.get_child("user").size(), 13u);
  EXPECT_EQ(sent.get_child("system").size(), 6u);
  EXPECT_EQ(sent.get_child("usage").size(), 14u);
  EXPECT_FALSE(sent.get_child_optional("user.cloud_events"));
  EXPECT_FALSE(sent.get_child_optional("errors"));
  // The secret key assigned above must not appear in the archive as the service received it.
  EXPECT_EQ(service.received_archives()[0].find("s3cr3t"), std::string::npos);
}

TEST_F(UpdateCheck, EventsAndCrashReportsStayUntilACheckGetsThrough) {
  CloudState::logEvent(*cloud, "enable", "yes", "");
  writeCrashReport("100");
  // The length is recorded rather than taken to be 1, since the test depends only on its staying
  // the same.
  const int queued = static_cast<int>(cloud->log_queue.size());
  ASSERT_GT(queued, 0);

  // Nothing listens on this port, so the check fails, and neither the queue nor the two crash
  // files may be touched.
  pointAt(plx_test::closed_port());
  EXPECT_FALSE(check());
  EXPECT_EQ(static_cast<int>(cloud->log_queue.size()), queued);
  EXPECT_EQ(filesInCrashDirectory(), 2);

  CloudState::logEvent(*cloud, "disable", "", "");  // queued meanwhile: sent after the older one
  pointAt(service.port());
  EXPECT_TRUE(check());
  EXPECT_TRUE(cloud->log_queue.empty());
  EXPECT_EQ(filesInCrashDirectory(), 0);
  const ptree sent = service.received_trees().back();
  const ptree& events = sent.get_child("user.cloud_events");
  // The events from before the failed check and the one added since, each sent once: the failed
  // attempt neither lost nor doubled any.
  ASSERT_EQ(static_cast<int>(events.size()), queued + 1);
  EXPECT_EQ(events.front().second.get<std::string>("type"), "enable");
  EXPECT_EQ(events.back().second.get<std::string>("type"), "disable");
  ASSERT_TRUE(sent.get_child_optional("errors"));
  // The dump file's content travels inside the report, so the files can go once the check has
  // succeeded.
  EXPECT_EQ(sent.get_child("errors").front().second.get<std::string>("error_dump"), "frame 1\n");
}

}  // namespace
