// Gathering a search's servers: the cloud list, the private servers probed in parallel under a
// progress dialog, and what the settings store remembers between starts.

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/instance_cores.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/views/search_servers.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/property_tree/ptree.hpp>

#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::property_tree::ptree;
using plx_test::ScriptedPrompt;

// Builds the chosen-product tree that cloudServerList matches instances against. Passing nullptr
// for either argument leaves that key out altogether, which differs from "0": without total_cores
// there is no limit, while a limit of 0 admits nothing.
ptree product(const char* cores, const char* instances = "4") {
  ptree p;
  p.put("instance_type", "c1.medium");
  p.put("ami_id", "ami-1");
  if (cores) p.put("total_cores", cores);
  if (instances) p.put("instances", instances);
  return p;
}

// Builds one instance in the nested layout the server list reads. The defaults match product() in
// type and image and use state code 16, running in EC2, so a test spells out just the field it
// wants to differ.
ptree instance(const char* ip, int code = 16, const char* type = "c1.medium",
               const char* image = "ami-1", const char* dns = "") {
  ptree i;
  i.put("instanceState.code", code);
  i.put("instanceType", type);
  i.put("imageId", image);
  i.put("ipAddress", ip);
  i.put("dnsName", dns);
  return i;
}

// Four matching instances of 2 cores each, 8 cores in total, so a limit below 8 cuts the list
// short.
std::vector<ptree> fourRunning() { return {instance("A"), instance("B"), instance("C"), instance("D")}; }

// Each row pairs a product with its instances and the exact text expected, one server per line
// with a closing newline. Cores are added up in list order: with a limit of 7, A, B and C make 6,
// and D would make 8, so it stays out.
TEST(CloudServerList, TakesMatchingActiveInstancesWithinTheCoreLimit) {
  struct Case {
    const char* what;
    ptree product;
    std::vector<ptree> instances;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"8 cores, four of 2", product("8"), fourRunning(), "A\nB\nC\nD\n"},
      {"6 cores", product("6"), fourRunning(), "A\nB\nC\n"},
      {"7 cores: the fourth would pass the limit", product("7"), fourRunning(), "A\nB\nC\n"},
      {"no limit", product(nullptr), fourRunning(), "A\nB\nC\nD\n"},
      {"limit 0", product("0"), fourRunning(), ""},
      {"negative limit", product("-2"), fourRunning(), ""},
      {"no instances", product("8"), {}, ""},
      {"pending counts, stopped and other codes do not", product("8"),
       {instance("A", 0), instance("B", 80), instance("C", 48), instance("D", 16)}, "A\nD\n"},
      {"another type or image", product("8"),
       {instance("A", 16, "c1.xlarge"), instance("B", 16, "c1.medium", "ami-2"), instance("C")}, "C\n"},
      {"the DNS name when there is no address, none without both", product("8"),
       {instance("", 16, "c1.medium", "ami-1", "a.example"), instance("", 16, "c1.medium", "ami-1", ""),
        instance("C")},
       "a.example\nC\n"},
  };
  // The row's description is streamed into the failure message, since the rows share this one
  // line.
  for (const Case& c : cases) EXPECT_EQ(cloudServerList(c.product, c.instances), c.expected) << c.what;

  // A type outside the table counts no cores: every matching instance fits any limit.
  ptree other = product("1");
  // put() replaces the type that product() set. With zero cores counted per instance the sum stays
  // at 0, so even the limit of 1 admits both.
  other.put("instance_type", "m9.huge");
  EXPECT_EQ(cloudServerList(other, {instance("A", 16, "m9.huge"), instance("B", 16, "m9.huge")}),
            "A\nB\n");
  // A type of 8 cores that would pass the limit is skipped, a later one that fits is taken.
  ptree large = product("10");
  // With a limit of 10 the first instance brings the sum to 8; the second would make it 16 and is
  // left out.
  large.put("instance_type", "c1.xlarge");
  EXPECT_EQ(cloudServerList(large, {instance("A", 16, "c1.xlarge"), instance("B", 16, "c1.xlarge")}),
            "A\n");
}

// The second argument is what an unlisted type yields, so the caller decides how unknown types
// count: the server list's own constant gives 0, and passing 1 gives 1. Listed types ignore it.
TEST(CloudServerList, InstanceCoresTableStatesTheUnknownType) {
  EXPECT_EQ(instanceTypeCores("c1.medium", serverListUnknownTypeCores), 2);
  EXPECT_EQ(instanceTypeCores("c1.xlarge", serverListUnknownTypeCores), 8);
  EXPECT_EQ(instanceTypeCores("t2.micro", serverListUnknownTypeCores), 0);
  EXPECT_EQ(instanceTypeCores("t2.micro", 1), 1);
}

TEST(CloudServerList, ReadsTheStoredProductNotTheFirstOffered) {
  evo::Cloud_settings cloud;
  // Had the offered product been read, its 8 cores would list all four servers, so the empty
  // result below tells the two fields apart.
  cloud.products = {product("8")};
  cloud.servers = fourRunning();
  EXPECT_EQ(cloudServerList(cloud), "");  // nothing chosen: no type or image matches
  cloud.current_product = product("6");
  // The chosen product's limit of 6 admits three servers of 2 cores, where the offered 8 would
  // admit four.
  EXPECT_EQ(cloudServerList(cloud), "A\nB\nC\n");
}

// A probe whose answers the test scripts per host. A held probe blocks until released, so
// the test decides when each server answers.
class FakeProbe {
 public:
  // What the probe does for one host. The steps apply in a fixed order: wait for another host's
  // start, wait for release, throw, then answer; a certificate in untrusted overrides answer.
  struct Script {
    bool answer = true;
    bool fails = false;
    bool held = false;
    std::string awaitStartOf;  // blocks until the probe of this host has started
    // Offline for want of trust, with this certificate, until its fingerprint is stored.
    std::optional<net::Server_certificate> untrusted;
  };

  static Script answers(bool answer) {
    Script s;
    s.answer = answer;
    return s;
  }
  static Script fails() {
    Script s;
    s.fails = true;
    return s;
  }
  // Leaves answer at true, so the host comes online once it is released.
  static Script held() {
    Script s;
    s.held = true;
    return s;
  }

  explicit FakeProbe(std::map<std::string, Script> scripts) : state_(std::make_shared<State>()) {
    state_->scripts = std::move(scripts);
  }
  // Wakes probes that are still blocked, so that a worker does not sit out the 60-second wait
  // after a test has ended, for example one that cancelled the gathering.
  ~FakeProbe() { releaseAll(); }

  // The host is offline with this certificate attached until the fingerprint appears in the
  // program's trust settings. The subject and dates are fixed so that a test can look for them in
  // the prompt.
  static Script untrustedUntilPinned(const std::string& fingerprint) {
    Script s;
    s.untrusted = net::Server_certificate{fingerprint, "CN=own server", "2024-01-01 00:00:00 UTC",
                                          "2034-01-01 00:00:00 UTC"};
    return s;
  }

  // The returned function holds its own reference to the shared state, so a probe still running on
  // another thread stays valid even when the FakeProbe has gone.
  std::function<net::Probe_result(const std::string&, int)> function() const {
    return [state = state_](const std::string& host, int port) {
      std::unique_lock<std::mutex> lock(state->mutex);
      // Recorded before any waiting, so started() also lists probes that are still blocked; the
      // notification wakes a probe that awaits this host's start.
      state->started.push_back(host + ":" + std::to_string(port));
      state->condition.notify_all();
      // Copied while the mutex is held, because the waits below let go of it. A host without a
      // script gets a default one and answers.
      const Script script = state->scripts[host];
      if (!script.awaitStartOf.empty())
        state->sawAwaitedStart = state->condition.wait_for(lock, std::chrono::seconds(30), [&] {
          // The colon is part of the comparison, so awaiting "b" matches "b:443" but not "bb:443".
          for (const auto& s : state->started)
            if (s.rfind(script.awaitStartOf + ":", 0) == 0) return true;
          return false;
        });
      // Waiting releases the mutex, so other probes and the test's own calls go on meanwhile. The
      // time limit keeps a forgotten release from hanging the run; after it the probe carries on
      // with its script.
      if (script.held)
        state->condition.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return state->releasedAll || state->released.count(host) > 0; });
      if (script.fails) throw std::runtime_error("connection reset by peer");
      net::Probe_result result;
      result.online = script.answer;
      if (!script.answer) result.cause = net::cause::refused;
      if (script.untrusted) {
        bool pinned = false;
        // The trust settings are read anew on each call, so a fingerprint stored between two
        // probes turns the second one online.
        for (const std::string& pin : searchServerTrust().fingerprints) pinned |= pin == script.untrusted->fingerprint;
        result.online = pinned;
        result.cause = pinned ? "" : net::cause::untrusted;
        // The certificate is handed over only while it is not pinned; the prompt takes its details
        // from it.
        if (!pinned) result.certificate = script.untrusted;
      }
      return result;
    };
  }

  // The host stays in the released set, so a release also counts for a probe that starts later.
  void release(const std::string& host) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released.insert(host);
    state_->condition.notify_all();
  }
  // Lasting like release(), but for every host: a held script no longer blocks in later gatherings
  // either.
  void releaseAll() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->releasedAll = true;
    state_->condition.notify_all();
  }
  // Returns a copy made under the lock, since probes may still be adding to the list.
  std::vector<std::string> started() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->started;
  }
  bool sawAwaitedStart() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->sawAwaitedStart;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable condition;
    std::map<std::string, Script> scripts;
    std::vector<std::string> started;
    std::set<std::string> released;
    bool releasedAll = false;
    // The outcome of the last wait for another host's start; it stays false when that wait ran out
    // of time.
    bool sawAwaitedStart = false;
  };
  std::shared_ptr<State> state_;
};

// What a gathering needs around it: a parent window, scripted dialogs and a log. The prompt is not
// passed to the sources, yet it records the dialogs opened while it exists.
struct GatherFixture {
  QWidget window;
  ScriptedPrompt prompt;
  QStringList logLines;

  SearchServerSources sources(const FakeProbe& probe) {
    SearchServerSources s;
    s.parent = &window;
    s.probe = probe.function();
    // The log function captures this fixture, so the sources must not be used after it is gone.
    s.log = [this](const QString& line) { logLines << line; };
    return s;
  }
  // Writes the list as the user would have typed it; splitting it and adding default ports is left
  // to the code under test.
  static void setPrivateServers(const QString& list) {
    QSettings().setValue(QStringLiteral("privateServers"), list);
  }
  static QVariant stored(const char* key) { return QSettings().value(QString::fromLatin1(key)); }
};

TEST(GatherSearchServers, KeepsTheServersThatAnswerAndRemembersTheTest) {
  GatherFixture f;
  FakeProbe probe({{"a", FakeProbe::answers(true)}, {"b", FakeProbe::answers(false)}});
  f.setPrivateServers(QStringLiteral("a:1, b"));

  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:1\n"));
  EXPECT_EQ(f.stored("lastPrivateServers").toString(), QStringLiteral("a:1, b"));
  EXPECT_EQ(f.stored("lastEffectivePrivateServers").toString(), QStringLiteral("a:1\n"));
  EXPECT_TRUE(f.stored("lastPrivateServersHadOffline").toBool());

  ASSERT_EQ(f.prompt.progresses.size(), 1u);
  const auto& dialog = *f.prompt.progresses[0];
  EXPECT_EQ(dialog.setup.title, QStringLiteral("Testing Private Servers"));
  EXPECT_EQ(dialog.setup.modality, Qt::WindowModal);
  EXPECT_EQ(dialog.parent, &f.window);
  // Labels follow the order of the list, whatever order the probes started in, and the entry
  // without a port gets 443.
  EXPECT_EQ(dialog.labels, (std::vector<QString>{QStringLiteral("a:1"), QStringLiteral("b:443")}));
  // The value is the share of servers finished before the current one: 0 of 2 is 0, 1 of 2 is 50.
  EXPECT_EQ(dialog.values, (std::vector<int>{0, 50}));
  EXPECT_FALSE(dialog.open);
  std::vector<std::string> probed = probe.started();  // in parallel: in any order
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, (std::vector<std::string>{"a:1", "b:443"}));

  // A server was offline: the same list is tested again.
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:1\n"));
  EXPECT_EQ(f.prompt.progresses.size(), 2u);
  // Two probes per gathering: the server that answered is asked again together with the offline
  // one.
  EXPECT_EQ(probe.started().size(), 4u);
}

TEST(GatherSearchServers, AnUnchangedListThatAllAnsweredIsNotTestedAgain) {
  GatherFixture f;
  FakeProbe probe({{"a", FakeProbe::answers(true)}, {"b", FakeProbe::answers(true)}});
  f.setPrivateServers(QStringLiteral("a:1\nb:2"));
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:1\nb:2\n"));
  EXPECT_FALSE(f.stored("lastPrivateServersHadOffline").toBool());

  // What was remembered is what is used, without a dialog or a probe.
  QSettings().setValue(QStringLiteral("lastEffectivePrivateServers"), QStringLiteral("a:1\n"));
  // Both servers would answer a new test and give a:1 and b:2, so getting the shortened stored
  // text back shows that it was read from the settings.
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:1\n"));
  EXPECT_EQ(f.prompt.progresses.size(), 1u);
  // Still the two probes of the first gathering.
  EXPECT_EQ(probe.started().size(), 2u);

  // A changed list is tested.
  f.setPrivateServers(QStringLiteral("b:2"));
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("b:2\n"));
  EXPECT_EQ(f.prompt.progresses.size(), 2u);
}

TEST(GatherSearchServers, NoPrivateServersNeedNoDialogAndStillWriteTheKeys) {
  GatherFixture f;
  FakeProbe probe({});
  QSettings().setValue(QStringLiteral("lastPrivateServers"), QStringLiteral("old"));
  QSettings().setValue(QStringLiteral("lastPrivateServersHadOffline"), true);
  // Separators and a comment only, so the list parses to no servers although the text is not
  // empty. The old values set above must be overwritten, and the text is remembered exactly as
  // typed.
  f.setPrivateServers(QStringLiteral(" ,; #comment"));
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QString());
  EXPECT_TRUE(f.prompt.progresses.empty());
  EXPECT_EQ(f.stored("lastPrivateServers").toString(), QStringLiteral(" ,; #comment"));
  EXPECT_EQ(f.stored("lastEffectivePrivateServers").toString(), QString());
  EXPECT_FALSE(f.stored("lastPrivateServersHadOffline").toBool());
}

TEST(GatherSearchServers, CancelKeepsTheServersConfirmedAndTestsAgainNextTime) {
  GatherFixture f;
  FakeProbe probe({{"a", FakeProbe::answers(true)}, {"b", FakeProbe::held()}, {"c", FakeProbe::answers(true)}});
  f.setPrivateServers(QStringLiteral("a b c"));
  // Cancel once the second server is being awaited.
  QTimer canceller;
  canceller.setInterval(5);
  // The timer can fire during the gathering only because the wait for a probe serves events. A
  // second label means that a has been taken and b, which is held, is now awaited.
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (!f.prompt.progresses.empty() && f.prompt.progresses[0]->labels.size() == 2)
      f.prompt.progresses[0]->canceled = true;
  });
  canceller.start();

  // Results are taken in list order, so c is missing although its probe would answer: the cancel
  // came before its turn.
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:443\n"));
  canceller.stop();
  ASSERT_EQ(f.prompt.progresses.size(), 1u);
  EXPECT_EQ(f.prompt.progresses[0]->labels.size(), 2u);
  EXPECT_FALSE(f.prompt.progresses[0]->open);
  EXPECT_EQ(f.stored("lastEffectivePrivateServers").toString(), QStringLiteral("a:443\n"));
  // A cancelled test counts as incomplete; otherwise the unchanged list would reuse the shortened
  // result next time.
  EXPECT_TRUE(f.stored("lastPrivateServersHadOffline").toBool());

  // Frees the probe of b left blocked by the cancelled run and lets the one in the next run pass
  // straight through.
  probe.releaseAll();
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:443\nb:443\nc:443\n"));
  ASSERT_EQ(f.prompt.progresses.size(), 2u);
  EXPECT_EQ(f.prompt.progresses[1]->labels.size(), 3u);
  EXPECT_FALSE(f.stored("lastPrivateServersHadOffline").toBool());
}

TEST(GatherSearchServers, AFailingProbeCountsAsOfflineAndIsReported) {
  GatherFixture f;
  FakeProbe probe({{"a", FakeProbe::fails()}, {"b", FakeProbe::answers(true)}});
  f.setPrivateServers(QStringLiteral("a,b"));
  // The result is assigned inside EXPECT_NO_THROW, so it has to be declared outside to be compared
  // afterwards. In the returned optional, an empty text means no servers, while nullopt means the
  // search was given up.
  std::optional<QString> servers;
  EXPECT_NO_THROW(servers = gatherSearchServers(f.sources(probe)));
  EXPECT_EQ(servers, QStringLiteral("b:443\n"));
  ASSERT_EQ(f.prompt.progresses.size(), 1u);
  EXPECT_FALSE(f.prompt.progresses[0]->open);
  EXPECT_EQ(f.stored("lastEffectivePrivateServers").toString(), QStringLiteral("b:443\n"));
  EXPECT_TRUE(f.stored("lastPrivateServersHadOffline").toBool());
  ASSERT_EQ(f.logLines.size(), 1);
  EXPECT_TRUE(f.logLines[0].contains(QStringLiteral("a:443"))) << f.logLines[0].toStdString();
  EXPECT_TRUE(f.logLines[0].contains(QStringLiteral("connection reset by peer")));
}

TEST(GatherSearchServers, ProbesRunAtOnce) {
  // The probe of a occupies a worker until b starts, so a single worker could never start b in
  // time. An unknown thread count is reported as 0 and skips the test too.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the pool has a single worker here";
  GatherFixture f;
  FakeProbe::Script first;
  first.awaitStartOf = "b";
  FakeProbe probe({{"a", first}, {"b", FakeProbe::answers(true)}});
  f.setPrivateServers(QStringLiteral("a b"));
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:443\nb:443\n"));
  // This is the real check for parallel running: probes run one after another would return the
  // same list, only after a's 30-second wait had run out.
  EXPECT_TRUE(probe.sawAwaitedStart());
}

TEST(GatherSearchServers, WaitsServingEventsWithoutUserInputUntilTheDialogShows) {
  GatherFixture f;
  // The scripted dialog counts as visible from a later round of events on, so the rounds before
  // and after it shows can be compared.
  f.prompt.visibleAtEvents = 2;
  FakeProbe probe({{"a", FakeProbe::held()}});
  f.setPrivateServers(QStringLiteral("a"));
  QTimer releaser;
  releaser.setInterval(5);
  QObject::connect(&releaser, &QTimer::timeout, [&] {
    // The server is held until three rounds of events are recorded, which guarantees the entries
    // read below.
    if (!f.prompt.progresses.empty() && f.prompt.progresses[0]->eventFlags.size() >= 3) probe.release("a");
  });
  releaser.start();
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("a:443\n"));
  const auto& flags = f.prompt.progresses[0]->eventFlags;
  ASSERT_GE(flags.size(), 3u);
  // A window-modal dialog blocks its parent only once it is shown; until then leaving out user
  // input keeps clicks from reaching the window during the wait.
  EXPECT_EQ(flags[0], QEventLoop::ProcessEventsFlags(QEventLoop::ExcludeUserInputEvents));
  EXPECT_EQ(flags[2], QEventLoop::ProcessEventsFlags(QEventLoop::AllEvents));
}

// Adds a cloud whose limit of 4 cores admits two of the four servers, A and B, and a start
// function that records its arguments and reports the cloud as ready or not according to online.
struct CloudFixture : GatherFixture {
  std::shared_ptr<evo::Cloud_settings> cloud = std::make_shared<evo::Cloud_settings>();
  std::vector<std::array<bool, 3>> starts;
  bool online = false;

  CloudFixture() {
    cloud->current_product = product("4", "2");
    cloud->servers = fourRunning();
  }
  SearchServerSources cloudSources(const FakeProbe& probe) {
    SearchServerSources s = sources(probe);
    s.cloud = cloud;
    s.startCloudInstances = [this](bool a, bool b, bool c) {
      starts.push_back({a, b, c});
      return online;
    };
    return s;
  }
};

TEST(GatherSearchServers, CloudServersComeFirstOnceTheCloudIsOn) {
  CloudFixture f;
  FakeProbe probe({{"p", FakeProbe::answers(true)}});
  f.setPrivateServers(QStringLiteral("p:9"));
  f.online = true;
  // The cloud list comes first, then an empty line, then the private servers.
  EXPECT_EQ(gatherSearchServers(f.cloudSources(probe)), QStringLiteral("A\nB\n\np:9\n"));
  ASSERT_EQ(f.starts.size(), 1u);
  // confirmCloudStart has not been written at this point, so the second argument shows its
  // default, true.
  EXPECT_EQ(f.starts[0], (std::array<bool, 3>{true, true, true}));
  EXPECT_TRUE(f.prompt.messages.empty());

  QSettings().setValue(QStringLiteral("confirmCloudStart"), false);
  // Only the arguments of the start call matter here. The second one follows the setting and the
  // other two stay true.
  gatherSearchServers(f.cloudSources(probe));
  ASSERT_EQ(f.starts.size(), 2u);
  EXPECT_EQ(f.starts[1], (std::array<bool, 3>{true, false, true}));
}

TEST(GatherSearchServers, CloudNotReadyAsksWhetherToContinue) {
  CloudFixture f;
  FakeProbe probe({});
  // The fixture's online is false, so the start function reports the cloud as not ready and the
  // question comes up.
  f.prompt.queueAnswer(QMessageBox::No);
  EXPECT_EQ(gatherSearchServers(f.cloudSources(probe)), std::nullopt);
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  const auto& asked = f.prompt.messages[0];
  EXPECT_EQ(asked.parent, &f.window);
  EXPECT_EQ(asked.shown.title, QStringLiteral("Continue?"));
  EXPECT_EQ(asked.shown.text,
            QStringLiteral("Some cloud servers may not be ready. Do you want to attempt to search anyway??"));
  EXPECT_EQ(asked.shown.buttons, QMessageBox::Yes | QMessageBox::No);
  // An abandoned start remembers nothing.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("lastPrivateServers")));

  f.prompt.queueAnswer(QMessageBox::Yes);
  // Going on lists the cloud servers even though they were not reported ready; the empty line
  // follows them without any private servers as well.
  EXPECT_EQ(gatherSearchServers(f.cloudSources(probe)), QStringLiteral("A\nB\n\n"));

  // Without a hook the cloud never comes online.
  SearchServerSources noHook = f.cloudSources(probe);
  noHook.startCloudInstances = nullptr;
  // Closing the question counts as a refusal: only Yes goes on.
  f.prompt.queueAnswer(QMessageBox::Close);
  EXPECT_EQ(gatherSearchServers(noHook), std::nullopt);
}

TEST(GatherSearchServers, AProductWithoutInstancesNeitherStartsNorListsTheCloud) {
  CloudFixture f;
  FakeProbe probe({});
  for (const char* instances : {"0", ""}) {
    f.cloud->current_product = product("4", instances);
    // Tests for the empty string, not for the digit: "0" stays as a value, while "" stands for a
    // product that lacks the key.
    if (*instances == 0) f.cloud->current_product.erase("instances");
    // The result is empty but present, so the search is not given up, and the empty line that
    // follows a cloud list is missing too.
    EXPECT_EQ(gatherSearchServers(f.cloudSources(probe)), QString());
  }
  EXPECT_TRUE(f.starts.empty());
  EXPECT_TRUE(f.prompt.messages.empty());
}

// Binding to port 0 lets the system pick a free port. The acceptor closes on return, so nothing
// listens there and a connection attempt is refused.
std::uint16_t closedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A server whose certificate is not trusted is shown with its details; trusting it stores its
// fingerprint and probes it again, skipping it keeps it out.
TEST(GatherSearchServers, AnUntrustedServerMayBeTrustedAtTheStart) {
  GatherFixture f;
  // A fingerprint left in the settings would make the server trusted from the start, and no
  // question would come.
  QSettings().clear();
  const std::string pin = "AB:CD:EF";
  FakeProbe probe({{"own", FakeProbe::untrustedUntilPinned(pin)}, {"b", FakeProbe::answers(true)}});
  GatherFixture::setPrivateServers(QStringLiteral("own:9\nb:2"));
  f.prompt.queueAnswer(QMessageBox::No);
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("b:2\n"));
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  const PromptMessage& shown = f.prompt.messages[0].shown;
  EXPECT_EQ(shown.title, "Untrusted Server Certificate");
  EXPECT_EQ(shown.format, Qt::PlainText);
  EXPECT_TRUE(shown.text.contains("own:9")) << shown.text.toStdString();
  EXPECT_TRUE(shown.text.contains("Fingerprint (SHA-256): AB:CD:EF"));
  EXPECT_TRUE(shown.text.contains("Subject: CN=own server"));
  EXPECT_TRUE(shown.text.contains("Valid from 2024-01-01 00:00:00 UTC to 2034-01-01 00:00:00 UTC"));
  EXPECT_EQ(shown.defaultButton, QMessageBox::No);
  // Refusing stores nothing, so the server is asked about again in the next gathering.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("searchServerFingerprints")));
  EXPECT_TRUE(f.logLines.contains(QStringLiteral("The server own:9 is offline: certificate not trusted")));

  f.prompt.queueAnswer(QMessageBox::Yes);
  // The list is unchanged, but a server was offline last time, so it is tested again. The new
  // probe after Yes finds the stored fingerprint, and own:9 takes its place ahead of b:2 as in the
  // list.
  EXPECT_EQ(gatherSearchServers(f.sources(probe)), QStringLiteral("own:9\nb:2\n"));
  EXPECT_EQ(QSettings().value(QStringLiteral("searchServerFingerprints")).toString(), QString::fromStdString(pin));
  // Removes the stored fingerprint so that it does not carry over into other tests.
  QSettings().clear();
}

// The program's own probe against our search server: it answers, a closed port does not.
TEST(GatherSearchServersSlow, ProbesOurSearchServerWithTheProgramsTrust) {
  hv::Global_io_service_guard io(true);
  plx_test::Pem_directory files;
  // The authority must be in the settings before the first gathering, as it is what makes the
  // server's certificate trusted there.
  QSettings().setValue(QStringLiteral("searchServerCaFile"),
                       QString::fromStdString(files.write("ca.pem", plx_test::test_pki().ca.certificate)));
  plx_test::Server_process server(PLX_SERVER_PATH);
  const QString online = QStringLiteral("127.0.0.1:%1").arg(server.port());
  // Called while the server already holds its port, so the system cannot pick the same one for the
  // closed port.
  const QString offline = QStringLiteral("127.0.0.1:%1").arg(closedPort());
  GatherFixture::setPrivateServers(online + QStringLiteral(", ") + offline);

  ScriptedPrompt prompt;
  // No probe is set, which selects the program's own; parent, log and cloud are left at their
  // defaults as well.
  SearchServerSources sources;
  EXPECT_EQ(gatherSearchServers(sources), online + QLatin1Char('\n'));
  EXPECT_TRUE(QSettings().value(QStringLiteral("lastPrivateServersHadOffline")).toBool());

  // Without the authority the server is not trusted (and the user, asked, does not trust it).
  QSettings().remove(QStringLiteral("searchServerCaFile"));
  GatherFixture::setPrivateServers(online);
  // The only server is refused, which gives an empty list rather than nullopt: the search itself
  // was not abandoned.
  EXPECT_EQ(gatherSearchServers(sources), QString());
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().shown.title, "Untrusted Server Certificate");
}

}  // namespace
