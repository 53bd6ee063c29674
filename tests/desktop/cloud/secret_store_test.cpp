// The platform secret store against a real Secret Service: a private session bus with a
// throw-away keyring that the test starts and ends. Also a store with no bus, and one whose
// bus never answers, which must not keep a caller waiting.

// Qt's keyword macro `signals` would break a member of that name in GLib's headers, and Qt's
// headers may come first (the tests' precompiled header, another file of the same batch).
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "desktop/cloud/secret_store.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/keyring_session.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plx_test::KeyringSession;
using plx_test::ScopedEnvironment;

// The accounts of every entry the keyring holds under `service`, sorted, asked over a bus
// connection of the test's own (the Secret Service's D-Bus interface, past libsecret and its
// shared connection): what is really filed, not what the store says.
std::vector<std::string> filedAccounts(const std::string& address, const std::string& service) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    ADD_FAILURE() << "no connection to the test's bus: " << error->message;
    g_error_free(error);
    return {"<no bus>"};
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
  GVariant* found = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  std::vector<std::string> accounts;
  if (!found) {
    ADD_FAILURE() << "SearchItems failed: " << error->message;
    g_error_free(error);
    accounts.push_back("<no answer>");
  } else {
    GVariantIter* lists[2] = {nullptr, nullptr};
    g_variant_get(found, "(aoao)", &lists[0], &lists[1]);
    for (GVariantIter* list : lists) {
      const gchar* path = nullptr;
      while (g_variant_iter_next(list, "&o", &path)) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        std::string account = "<unreadable>";
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          const gchar* text = nullptr;
          if (g_variant_lookup(value, "account", "&s", &text)) account = text;
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        accounts.push_back(account);
      }
      g_variant_iter_free(list);
    }
    g_variant_unref(found);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

TEST(SecretText, CopiesShareOnePageAndNoCoreFileIsWrittenWhileOneIsHeld) {
  rlimit outside{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &outside), 0);
  // A limit above 0 to see it taken away and given back (where the hard limit allows one).
  rlimit allowing = outside;
  allowing.rlim_cur = std::min<rlim_t>(outside.rlim_max, 1 << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &allowing), 0);
  const auto coreLimit = [] {
    rlimit now{};
    ::getrlimit(RLIMIT_CORE, &now);
    return now.rlim_cur;
  };
  {
    SecretText first("first-secret");
    EXPECT_EQ(coreLimit(), 0u);
    const SecretText copy = first;
    EXPECT_EQ(copy.view().data(), first.view().data()) << "one place in memory";
    first = "second-secret";
    EXPECT_EQ(first, "second-secret");
    EXPECT_EQ(copy, "first-secret") << "a copy keeps what it holds";
    EXPECT_NE(copy.view().data(), first.view().data());
    const SecretText longer(std::string(10000, 'k'));
    EXPECT_EQ(longer.view(), std::string(10000, 'k'));
    std::string taken = "taken-secret";
    const SecretText fromText = SecretText::taking(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(fromText, "taken-secret");
    first.clear();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(coreLimit(), 0u) << "others are still held";
  }
  EXPECT_EQ(coreLimit(), allowing.rlim_cur) << "the last secret gone, core files are back";
  ::setrlimit(RLIMIT_CORE, &outside);
}

TEST(PlatformSecretStore, WithoutASessionBusNothingIsFiled) {
  ScopedEnvironment display("DISPLAY", std::nullopt);  // no autolaunch of a bus either
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plx-no-bus");
  auto store = makePlatformSecretStore(std::chrono::milliseconds(2000));
  EXPECT_FALSE(store->available());
  EXPECT_FALSE(store->store("test", "AKID", "s3cret"));
  EXPECT_EQ(store->lookup("test", "AKID"), std::nullopt);
  EXPECT_FALSE(store->remove("test", "AKID"));
}

TEST(PlatformSecretStoreSlow, ABusThatNeverAnswersIsNotWaitedForTwice) {
  // A socket that takes connections into its backlog and never answers.
  char pattern[] = "/tmp/plx-silent-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path socketPath = dir / "bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  {
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath.string());
    const auto start = Clock::now();
    auto store = makePlatformSecretStore(std::chrono::milliseconds(300));
    EXPECT_FALSE(store->available());
    const auto probed = Clock::now();
    EXPECT_FALSE(store->store("test", "AKID", "s3cret"));
    EXPECT_EQ(store->lookup("test", "AKID"), std::nullopt);
    const auto asked = Clock::now();
    EXPECT_LT(probed - start, std::chrono::seconds(3)) << "the probe waits its time-out only";
    EXPECT_LT(asked - probed, std::chrono::milliseconds(100)) << "a missing store is not asked again";
  }
  ::close(listener);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(PlatformSecretStoreIntegration, FilesFindsAndRemovesASecret) {
  KeyringSession session;
  if (!session.failure().empty()) GTEST_SKIP() << "no Secret Service to test: " << session.failure();
  ScopedEnvironment display("DISPLAY", std::nullopt);
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session.address());

  auto store = makePlatformSecretStore(std::chrono::milliseconds(10000));
  ASSERT_TRUE(store->available());
  EXPECT_TRUE(store->store("plx-test", "AKIDTEST", "s3cret"));
  EXPECT_EQ(store->lookup("plx-test", "AKIDTEST"), "s3cret");
  EXPECT_TRUE(store->store("plx-test", "AKIDTEST", "s3cret-2")) << "filing again replaces";
  EXPECT_EQ(store->lookup("plx-test", "AKIDTEST"), "s3cret-2");
  EXPECT_EQ(store->lookup("plx-test", "AKIDOTHER"), std::nullopt);
  EXPECT_EQ(store->lookup("other-service", "AKIDTEST"), std::nullopt);
  EXPECT_TRUE(store->remove("plx-test", "AKIDTEST"));
  EXPECT_EQ(store->lookup("plx-test", "AKIDTEST"), std::nullopt);
  EXPECT_TRUE(store->remove("plx-test", "AKIDTEST")) << "nothing left to remove";

  // The cloud record's key, saved without it and found again by the next start's store.
  std::string xml;
  {
    evo::Cloud_settings record(store);
    CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
    xml = plx_test::to_xml(record, "cloud_settings");
  }
  EXPECT_EQ(xml.find("s3cret"), std::string::npos);
  auto nextStart = makePlatformSecretStore(std::chrono::milliseconds(10000));
  evo::Cloud_settings loaded(nextStart);
  plx_test::from_xml(xml, "cloud_settings", loaded);
  EXPECT_EQ(CloudState::secretKey(loaded), "s3cret");
  CloudState::clearAccount(loaded);
  EXPECT_EQ(nextStart->lookup(cloudSecretKeyService, "AKIDEXAMPLE"), std::nullopt);
}

TEST(PlatformSecretStoreIntegration, TheKeyringHoldsAtMostTheCurrentKey) {
  KeyringSession session;
  if (!session.failure().empty()) GTEST_SKIP() << "no Secret Service to test: " << session.failure();
  ScopedEnvironment display("DISPLAY", std::nullopt);
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session.address());
  using Accounts = std::vector<std::string>;
  const auto filed = [&] { return filedAccounts(session.address(), cloudSecretKeyService); };

  auto store = makePlatformSecretStore(std::chrono::milliseconds(10000));
  ASSERT_TRUE(store->available());
  // What is filed under another service (the feature code) is no key of the account.
  ASSERT_TRUE(store->store("other-service", "x", "kept"));
  evo::Cloud_settings record(store);
  CloudState::assignKeys(record, "AKIDFIRST", "first-secret");
  EXPECT_EQ(filed(), (Accounts{"AKIDFIRST"}));
  CloudState::assignKeys(record, "AKIDSECOND", "second-secret");
  EXPECT_EQ(filed(), (Accounts{"AKIDSECOND"})) << "the replaced ID's entry goes";
  CloudState::assignKeys(record, "AKIDSECOND", "third-secret");
  EXPECT_EQ(filed(), (Accounts{"AKIDSECOND"}));
  EXPECT_EQ(store->lookup(cloudSecretKeyService, "AKIDSECOND"), "third-secret");

  // An entry an earlier version left under an old ID goes with the sign-out too.
  ASSERT_TRUE(store->store(cloudSecretKeyService, "AKIDOLD", "left-behind"));
  EXPECT_EQ(filed(), (Accounts{"AKIDOLD", "AKIDSECOND"}));
  CloudState::clearAccount(record);
  EXPECT_EQ(filed(), Accounts{}) << "signed out: nothing filed";
  EXPECT_EQ(filedAccounts(session.address(), "other-service"), (Accounts{"x"}));

  // An older record with its key in the clear but a damaged end files nothing.
  std::string xml;
  {
    evo::Cloud_settings withKey;
    CloudState::assignKeys(withKey, "AKIDLEGACY", "legacy-secret");
    xml = plx_test::to_xml(withKey, "cloud_settings");
  }
  const std::string empty = "<secret_key></secret_key>";
  xml.replace(xml.find(empty), empty.size(), "<secret_key>legacy-secret</secret_key>");
  const std::string damaged = xml.substr(0, xml.rfind("</boost_serialization>"));
  evo::Cloud_settings loaded(store);
  EXPECT_ANY_THROW(plx_test::from_xml(damaged, "cloud_settings", loaded));
  EXPECT_EQ(filed(), Accounts{});
  // Whole, the same record moves its key to the keyring.
  plx_test::from_xml(xml, "cloud_settings", loaded);
  EXPECT_EQ(filed(), (Accounts{"AKIDLEGACY"}));
  EXPECT_EQ(CloudState::secretKey(loaded), "legacy-secret");
}

TEST(PlatformSecretStoreIntegration, ABusThatGoesAwayLeavesTheProgramRunning) {
  // GLib's shared session-bus connection ends its process with SIGTERM once the bus has closed
  // and the main context (Qt's event loop) next runs, unless the store turned that off: the
  // program would go without asking to save its project.
  auto session = std::make_unique<KeyringSession>();
  if (!session->failure().empty()) GTEST_SKIP() << "no Secret Service to test: " << session->failure();
  ScopedEnvironment display("DISPLAY", std::nullopt);
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session->address());

  auto store = makePlatformSecretStore(std::chrono::milliseconds(2000));
  ASSERT_TRUE(store->available());
  // Not asserted: a process that met an earlier keyring keeps libsecret's service of that one.
  store->store("plx-test", "AKIDGONE", "s3cret");
  session.reset();  // the keyring daemon and the bus end
  const auto serveEvents = [] {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  serveEvents();
  EXPECT_EQ(store->lookup("plx-test", "AKIDGONE"), std::nullopt) << "the secret went with its keyring";
  store.reset();
  serveEvents();
  SUCCEED() << "still running";
}

}  // namespace
