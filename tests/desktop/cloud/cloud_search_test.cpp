// A search on the loopback cloud, as the user runs one, from turning the cloud on to turning it
// off: the EC2 stand-in launches "instances" whose search servers (plexadyne-server on
// 127.0.0.2:443 and 127.0.0.3:443) start when they turn running and stop when they are
// terminated; the real main window turns them on, waits for them with the program's own probe,
// runs a search of a 100-row project on them and shuts them down. Real time throughout, so the
// suite is slow; every wait has its bound.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "net/probe.hpp"
#include "evo/settings/results.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The search servers of the stand-in's instances, by instance id: started when an instance
// turns running, stopped (SIGTERM) when it is terminated, as the servers' image does.
class Instance_servers {
public:
  void start(const plx_test::Ec2_instance& instance) {
    // As the servers' image does: the instance's user data is the list of clients it serves.
    auto server = std::make_unique<plx_test::Loopback_search_server>(instance.ip_address, instance.user_data);
    std::lock_guard<std::mutex> lock(mutex_);
    servers_[instance.id] = std::move(server);
  }
  void stop(const plx_test::Ec2_instance& instance) {
    plx_test::Loopback_search_server* server = find(instance.id);
    if (server == nullptr) return;
    const int status = server->process().stop(SIGTERM);
    std::lock_guard<std::mutex> lock(mutex_);
    exits_[instance.id] = status;
  }
  plx_test::Loopback_search_server* find(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = servers_.find(id);
    return found == servers_.end() ? nullptr : found->second.get();
  }
  std::map<std::string, int> exits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exits_;
  }

private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<plx_test::Loopback_search_server>> servers_;
  std::map<std::string, int> exits_;
};

struct CloudSearchSlow : plx_test::MainWindowTest {
  // Taken first; let go once the servers and the cloud have gone.
  plx_test::Loopback_443_lock addresses;
  // Before the cloud: the stand-in may call the servers' hooks until it has gone.
  Instance_servers servers;
  plx_test::Loopback_cloud cloud{2};
};

TEST_F(CloudSearchSlow, ASearchRunsOnTheLoopbackCloudFromTurnOnToTurnOff) {
  for (const char* address : {"127.0.0.2", "127.0.0.3"})
    if (!plx_test::can_bind(address, 443))
      GTEST_SKIP() << "binding " << address << ":443 needs root";
  cloud.ec2.set_slow_start(0, 0ms);
  cloud.ec2.on_running([this](const plx_test::Ec2_instance& i) { servers.start(i); });
  cloud.ec2.on_terminated([this](const plx_test::Ec2_instance& i) { servers.stop(i); });
  plx_test::pin_test_server_fingerprint();
  QSettings store;
  store.setValue("checkForUpdates", false);
  store.setValue("showDataWarnings", false);
  store.setValue("confirmCloudStart", false);

  MainWindow& w = makeWindow();
  std::string table = ",\nx,y\n";
  for (int i = 0; i < 100; ++i) {
    const double x = -2.0 + 0.04 * i;
    table += std::to_string(x) + "," + std::to_string(x * x - x) + "\n";
  }
  w.projectModel->setProject(plx_test::projectOf({table}), QString());
  w.projectModel->updateExpressionModels();
  CloudState::assignKeys(*w.cloudSettings, plx_test::cloud_access_key, plx_test::cloud_secret_key);
  {
    std::lock_guard<std::recursive_mutex> lock(w.cloudSettings->lock);
    w.cloudSettings->products = {plx_test::cloud_product(2)};
  }
  w.updateCloudView();
  // The wait's phases at a few seconds each instead of the program's quarter of a minute: the
  // servers are up as soon as their instances run.
  w.cloudTab->setWaitSeams([] {
    WaitForCloudSeams seams = defaultWaitForCloudSeams();
    seams.listingInterval = 2s;
    seams.probeInterval = 1s;
    seams.settlingTime = 2s;
    return seams;
  });

  // Turn on, answering Yes: two instances launched, both servers probed by the wait.
  prompt.queueAnswer(QMessageBox::Yes);
  w.ui->cloudManualControlButton->click();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Turn On the Cloud");
  EXPECT_EQ(w.cloudTab->waitThread(), nullptr);
  EXPECT_TRUE(w.cloudTab->waitResult()) << w.cloudTab->waitMessage().toStdString();
  const std::vector<plx_test::Ec2_instance> launched = cloud.ec2.instances();
  ASSERT_EQ(launched.size(), 2u);
  std::vector<std::string> addresses;
  for (const auto& instance : launched) {
    addresses.push_back(instance.ip_address);
    plx_test::Loopback_search_server* server = servers.find(instance.id);
    ASSERT_NE(server, nullptr) << instance.id;
    ASSERT_TRUE(server->listening()) << server->process().output();
    EXPECT_TRUE(server->process().wait_for_output("Connection from", 10s)) << server->process().output();
  }
  EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  // They serve this desktop alone: its fingerprint went with the launch, and a client without
  // its identity is refused at the handshake.
  EXPECT_EQ(launched[0].user_data, desktopClientIdentity().fingerprint + "\n");
  net::Peer_trust stranger = searchServerTrust();
  stranger.identity_file.clear();
  EXPECT_FALSE(net::probeCloudServer("127.0.0.2", 443, stranger));
  EXPECT_TRUE(servers.find(launched[0].id)->process().wait_for_output("Refused client ", 10s))
      << servers.find(launched[0].id)->process().output();

  // The search, started as Run starts it: no question, the cloud found online, the search on
  // the last server with the other as its fail-over host.
  prompt.messages.clear();
  const long launches = cloud.count("RunInstances");
  w.startSearch();
  // The window's project owns it; the test's reference goes before the window does.
  const std::shared_ptr<SearchModel> search = w.projectModel->currentSearchModel();
  ASSERT_TRUE(search->isRunning());
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(cloud.count("RunInstances"), launches);
  plx_test::Server_process& last = servers.find(launched[1].id)->process();
  EXPECT_TRUE(last.wait_for_output("Hosts received: [127.0.0.2:443], participant 1 of 1", 30s))
      << last.output();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !search->results->solutions.front.empty(); }, 30000))
      << last.output();

  // Turn off, answering Yes: both instances terminated, their servers ended, the cloud offline.
  prompt.queueAnswer(QMessageBox::Yes);
  w.ui->cloudManualControlButton->click();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Shutdown Cloud");
  std::vector<std::string> terminated;
  for (const auto& request : cloud.ec2.log())
    if (request.action == "TerminateInstances")
      for (const char* n : {"InstanceId.1", "InstanceId.2", "InstanceId.3"})
        terminated.push_back(plx_test::parameter(request, n));
  EXPECT_EQ(terminated, (std::vector<std::string>{launched[0].id, launched[1].id, ""}));
  const auto exits = servers.exits();
  EXPECT_EQ(exits.size(), 2u);
  for (const auto& [id, status] : exits) EXPECT_NE(status, -1) << id;
  EXPECT_FALSE(search->isRunning());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w.ui->cloudStatusText->text().contains("Cloud is waiting offline"); }, 30000))
      << w.ui->cloudStatusText->text().toStdString();
  std::vector<std::string> types;
  {
    std::lock_guard<std::recursive_mutex> lock(w.cloudSettings->lock);
    for (const auto& event : w.cloudSettings->log) types.push_back(event.second.get("type", ""));
  }
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(types.end() - 2, types.end()),
            (std::vector<std::string>{"stop", "cloud_session"}));
}

}  // namespace
