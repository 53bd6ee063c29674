// The cloud's worker threads against our EC2 stand-in: the listing with its termination of
// crashed servers, and the wait for new servers through its phases, driven by a clock that
// moves only when the thread sleeps and by a probe of the test's own.

#include "desktop/cloud/cloud_threads.hpp"

#include "desktop/cloud/ec2_fixture.hpp"

#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plx_test::cloud_instance;
using plx_test::cloud_product;
using plx_test::Loopback_cloud;
using ptree = boost::property_tree::ptree;

bool finishes(QThread& thread, std::chrono::milliseconds within) {
  return thread.wait(static_cast<unsigned long>(within.count()));
}

// --- the listing ------------------------------------------------------------------------

TEST(DescribeInstancesThread, TerminatesOnlyCrashedGroupServersAndPublishesTheWholeList) {
  Loopback_cloud cloud;
  cloud.ec2.add_instance(cloud_instance("i-1", 272));
  cloud.ec2.add_instance(cloud_instance("i-2", 16));
  cloud.ec2.add_instance(cloud_instance("i-3", 272, "", "default"));
  // "useHttpsEc2Requests" is not set: the stand-in listens for TLS only.
  ASSERT_FALSE(QSettings().contains(QStringLiteral("useHttpsEc2Requests")));

  DescribeInstancesThread thread(cloud.record, nullptr);
  thread.start();
  ASSERT_TRUE(finishes(thread, 30s));

  std::vector<std::string> ids;
  for (const ptree& i : thread.instances()) ids.push_back(i.get("instanceId", ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"i-1", "i-2", "i-3"}));
  const auto log = cloud.ec2.log();
  ASSERT_EQ(cloud.actions(), (std::vector<std::string>{"DescribeInstances", "TerminateInstances"}));
  EXPECT_EQ(log[0].verdict, "accepted");
  EXPECT_EQ(plx_test::parameter(log[1], "InstanceId.1"), "i-1");
  EXPECT_EQ(plx_test::parameter(log[1], "InstanceId.2"), "");
}

TEST(DescribeInstancesThread, RejectedKeysPublishAnEmptyListAndTerminateNothing) {
  Loopback_cloud cloud;
  cloud.ec2.add_instance(cloud_instance("i-1", 272));
  CloudState::assignKeys(*cloud.record, "AKIDUNKNOWN", "wrong");

  DescribeInstancesThread thread(cloud.record, nullptr);
  thread.start();
  ASSERT_TRUE(finishes(thread, 30s));
  EXPECT_TRUE(thread.instances().empty());
  EXPECT_EQ(cloud.count("TerminateInstances"), 0);
  EXPECT_EQ(cloud.count("DescribeInstances"), 1);
}

// --- the wait ---------------------------------------------------------------------------

// Time that passes only when the thread sleeps; each sleep runs the test's hook first.
struct SteppedTime {
  std::atomic<long long> ms{1'700'000'000'000};
  std::function<void(SteppedTime&)> onSleep;
  std::mutex mutex;
  std::vector<std::string> probed;
  std::function<bool(const std::string&)> answers = [](const std::string&) { return true; };

  long long elapsedMs(long long since) const { return ms - since; }

  WaitForCloudSeams seams() {
    WaitForCloudSeams s;
    s.clock = [this] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms.load()));
    };
    s.sleep = [this](std::chrono::milliseconds d) {
      if (onSleep) onSleep(*this);
      ms += d.count();
    };
    s.probe = [this](const std::string& host, int port, const std::function<bool()>&) {
      std::lock_guard<std::mutex> lock(mutex);
      probed.push_back(host + ":" + std::to_string(port));
      return answers(host);
    };
    s.probePort = 4430;
    return s;
  }
};

struct WaitThreadTest : ::testing::Test {
  Loopback_cloud cloud;
  SteppedTime time;
  void useProduct(int instances) {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products = {cloud_product(instances)};
  }
};

TEST_F(WaitThreadTest, PassesThroughThePhasesAndSucceeds) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  const long long start = time.ms;
  std::vector<QString> statuses;
  std::vector<double> progress;
  WaitForCloudOnlineThread* observed = nullptr;
  time.onSleep = [&](SteppedTime&) {
    if (statuses.empty() || statuses.back() != observed->statusText())
      statuses.push_back(observed->statusText());
    progress.push_back(observed->progress());
  };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  observed = &thread;
  thread.start();
  ASSERT_TRUE(finishes(thread, 60s));

  EXPECT_EQ(statuses, (std::vector<QString>{"Waiting for the cloud cores to boot...",
                                            "Initializing the cloud network..."}));
  EXPECT_TRUE(thread.succeeded());
  EXPECT_EQ(thread.errorText(), "");
  EXPECT_EQ(time.probed, (std::vector<std::string>{"127.0.0.2:4430"}));
  // Five seconds before the first probe, then ten of settling.
  EXPECT_EQ(time.elapsedMs(start) / 1000, 15);
  EXPECT_NEAR(thread.progress(), 1.0, 1e-12);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(thread.elapsed(), boost::posix_time::seconds(15));
}

TEST_F(WaitThreadTest, TurningOnProgressFollowsRunningPendingAndTime) {
  useProduct(4);
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  cloud.ec2.add_instance(cloud_instance("i-2", 16, "127.0.0.3"));
  plx_test::Ec2_instance pending = cloud_instance("i-3", 0);
  pending.pending_listings = 1000;
  cloud.ec2.add_instance(pending);
  const long long start = time.ms;
  double at90 = -1;
  WaitForCloudOnlineThread* observed = nullptr;
  time.onSleep = [&](SteppedTime& t) {
    if (t.elapsedMs(start) == 90'100) {  // the sleep after the one that reached 90 s
      at90 = observed->progress();
      observed->requestStop();
    }
  };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  observed = &thread;
  thread.start();
  ASSERT_TRUE(finishes(thread, 60s));
  EXPECT_NEAR(at90, 0.1 * 0.75 + 0.15 * 0.5 + 0.5 * 90 / 180, 1e-12);
  EXPECT_NEAR(at90, 0.4, 1e-12);
  // One listing about every 15 s: at 0, 15, ..., 90.
  EXPECT_EQ(cloud.count("DescribeInstances"), 7 + 1);
  EXPECT_FALSE(thread.succeeded());
  EXPECT_TRUE(time.probed.empty());
}

TEST_F(WaitThreadTest, AProductWithoutImageEndsAtOnceWithTheMessage) {
  {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products.front().erase("ami_id");
  }
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  thread.start();
  ASSERT_TRUE(finishes(thread, 10s));
  EXPECT_FALSE(thread.succeeded());
  EXPECT_EQ(thread.statusText(), "");
  EXPECT_EQ(thread.errorText(), " (No such node (ami_id)) ");
  EXPECT_TRUE(cloud.actions().empty());
}

TEST_F(WaitThreadTest, AnInstanceIsProbedOnlyOnceItHasAnAddress) {
  cloud.ec2.add_instance(cloud_instance("i-1", 16, ""));
  int sleeps = 0;
  time.onSleep = [&](SteppedTime&) {
    if (++sleeps == 150) cloud.ec2.set_ip_address("i-1", "127.0.0.3");
  };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  thread.start();
  ASSERT_TRUE(finishes(thread, 60s));
  EXPECT_TRUE(thread.succeeded());
  // A local service would have answered at 127.0.0.1; it is never asked.
  EXPECT_EQ(time.probed, (std::vector<std::string>{"127.0.0.3:4430"}));
  // The address-less passes listed again before probing.
  EXPECT_GE(cloud.count("DescribeInstances"), 4);
}

TEST_F(WaitThreadTest, ServersThatAnsweredAreNotProbedAgain) {
  useProduct(2);
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  cloud.ec2.add_instance(cloud_instance("i-2", 16, "127.0.0.3"));
  int probesOf3 = 0;
  time.answers = [&](const std::string& host) { return host == "127.0.0.2" || ++probesOf3 > 2; };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  thread.start();
  ASSERT_TRUE(finishes(thread, 60s));
  EXPECT_TRUE(thread.succeeded());
  EXPECT_EQ(time.probed, (std::vector<std::string>{"127.0.0.2:4430", "127.0.0.3:4430",
                                                   "127.0.0.3:4430", "127.0.0.3:4430"}));
}

TEST_F(WaitThreadTest, CurrentProductIsTheCopysProductInUse) {
  WaitForCloudOnlineThread thread(cloud.record, nullptr, time.seams());
  {
    std::lock_guard<std::recursive_mutex> lock(cloud.record->lock);
    cloud.record->products = {cloud_product(7)};
  }
  EXPECT_EQ(thread.currentProduct().get("instances", 0), 1);
}

// Real time: stop requests end the phases at their next step.
TEST(WaitThreadStopSlow, DuringTurningOnEndsWithinASecondWithoutSuccess) {
  Loopback_cloud cloud;
  WaitForCloudSeams seams = defaultWaitForCloudSeams();
  seams.probe = [](const std::string&, int, const std::function<bool()>&) { return true; };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, seams);
  thread.start();
  while (thread.statusText().isEmpty()) QThread::msleep(10);
  QThread::msleep(300);
  const auto asked = std::chrono::steady_clock::now();
  thread.requestStop();
  ASSERT_TRUE(finishes(thread, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  EXPECT_FALSE(thread.succeeded());
  EXPECT_EQ(cloud.count("RunInstances"), 0);
}

TEST(WaitThreadStopSlow, DuringBootingEndsQuicklyWithSuccess) {
  Loopback_cloud cloud;
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  WaitForCloudSeams seams = defaultWaitForCloudSeams();
  std::atomic<int> probes{0};
  seams.probe = [&](const std::string&, int, const std::function<bool()>& stop) {
    ++probes;
    while (!stop()) QThread::msleep(20);  // nothing answers until the stop
    return false;
  };
  WaitForCloudOnlineThread thread(cloud.record, nullptr, seams);
  thread.start();
  while (probes == 0 && !thread.isFinished()) QThread::msleep(20);
  const auto asked = std::chrono::steady_clock::now();
  thread.requestStop();
  ASSERT_TRUE(finishes(thread, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1000ms);
  EXPECT_TRUE(thread.succeeded());
}

// Real time against a real server: one instance running at 127.0.0.2, our search server
// listening there on 443. The phases' waits are the test's own, a few seconds each, so that
// the clock is what is tested without a quarter of a minute of it.
WaitForCloudSeams shortWaits() {
  WaitForCloudSeams seams = defaultWaitForCloudSeams();
  seams.listingInterval = 2s;
  seams.probeInterval = 2s;
  seams.settlingTime = 3s;
  return seams;
}

TEST(WaitThreadServerSlow, WaitsForTheServerToAnswerThenSettles) {
  const plx_test::Loopback_443_lock addresses;
  if (!plx_test::can_bind("127.0.0.2", 443)) GTEST_SKIP() << "cannot listen on 127.0.0.2:443 (needs root)";
  Loopback_cloud cloud;
  cloud.ec2.add_instance(cloud_instance("i-1", 16, "127.0.0.2"));
  plx_test::Loopback_search_server server("127.0.0.2");
  ASSERT_TRUE(server.listening()) << server.process().output();

  const WaitForCloudSeams seams = shortWaits();
  WaitForCloudOnlineThread thread(cloud.record, nullptr, seams);
  std::vector<QString> statuses;
  const auto start = std::chrono::steady_clock::now();
  thread.start();
  while (!thread.wait(20UL)) {
    const QString status = thread.statusText();
    if (!status.isEmpty() && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
    ASSERT_LT(std::chrono::steady_clock::now() - start, 40s);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The status is sampled every 20 ms, so a stage that passes faster than that can be missed:
  // what was seen must be the stages in their order, the last two always (each lasts seconds).
  const std::vector<QString> stages{"Waiting for the cloud cores to turn on...",
                                    "Waiting for the cloud cores to boot...",
                                    "Initializing the cloud network..."};
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_TRUE(std::includes(stages.begin(), stages.end(), statuses.begin(), statuses.end(),
                            [&](const QString& a, const QString& b) {
                              return std::find(stages.begin(), stages.end(), a) <
                                     std::find(stages.begin(), stages.end(), b);
                            }))
      << statuses.size();
  EXPECT_EQ(statuses.back(), stages[2]);
  EXPECT_EQ(statuses[statuses.size() - 2], stages[1]);
  EXPECT_TRUE(thread.succeeded());
  EXPECT_EQ(thread.errorText(), "");
  // One probe interval before the server's answer, then the settling time; never a second
  // probe pass. (Whole seconds of the clock: each wait may end up to a second early.)
  const auto waits = seams.probeInterval + seams.settlingTime;
  EXPECT_GE(took, waits - 1s);
  EXPECT_LE(took, waits + 5s);
}

// A server listening at 127.0.0.1 is no proof that an instance without an address has booted;
// once the instance has its own address, it is probed there.
TEST(WaitThreadServerSlow, AnAddresslessInstanceIsNotAnsweredByALocalServer) {
  const plx_test::Loopback_443_lock addresses;
  if (!plx_test::can_bind("127.0.0.1", 443) || !plx_test::can_bind("127.0.0.3", 443))
    GTEST_SKIP() << "cannot listen on 127.0.0.1:443 and 127.0.0.3:443 (needs root)";
  Loopback_cloud cloud;
  cloud.ec2.add_instance(cloud_instance("i-1", 16, ""));
  plx_test::Loopback_search_server local("127.0.0.1");
  plx_test::Loopback_search_server later("127.0.0.3");
  ASSERT_TRUE(local.listening() && later.listening());

  WaitForCloudOnlineThread thread(cloud.record, nullptr, shortWaits());
  thread.start();
  // Two probe passes, neither of which may count 127.0.0.1: each lists the instances again
  // (after the listings of turning on and of booting) and finds no address.
  const auto start = std::chrono::steady_clock::now();
  while (cloud.count("DescribeInstances") < 2 + 2 && !thread.isFinished() &&
         std::chrono::steady_clock::now() - start < 60s)
    QThread::msleep(20);
  EXPECT_GE(cloud.count("DescribeInstances"), 2 + 2);
  EXPECT_FALSE(thread.isFinished());
  EXPECT_EQ(thread.statusText(), "Waiting for the cloud cores to boot...");
  cloud.ec2.set_ip_address("i-1", "127.0.0.3");
  ASSERT_TRUE(thread.wait(30000UL));
  EXPECT_TRUE(thread.succeeded());
}

}  // namespace
