// A core image of a program holding the cloud secret key must not hold the key: the test files
// a fresh random key in a throw-away keyring and starts a child (this test program) that does
// with the key what the program does: loads the cloud record as at start (the key comes from
// the keyring), shows the stored key on the account wizard's key page, has the key typed into
// that page key by key (the key check signs a request with it and sends it to our EC2 stand-in
// in this process), reads the entered keys as the tab does, shows them on the cloud tab, copies
// the record as a worker thread does and signs a request with the copy. Then the test takes
// the child's core image with gcore while it still holds the key. No piece of the key, in its
// bytes or in UTF-16, may be in the image; the access key ID, which is no secret, must be (so
// the image is searchable).

#include "desktop/cloud/cloud_register_wizard.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/cloud_tab.hpp"
#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/cloud/keyring_session.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/cloud/secret_store.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "http/ec2_client.hpp"
#include "support/archive_text.hpp"
#include "support/child_death.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace secret_core_test {

namespace fs = std::filesystem;
using plx_test::KeyringSession;
using plx_test::ScopedEnvironment;

constexpr const char* childVariable = "PLX_SECRET_CORE_CHILD";
constexpr const char* ec2Variable = "PLX_SECRET_CORE_EC2";

std::string randomText(std::size_t length) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device random;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % 64];
  return text;
}

std::string utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

// Where a piece of `secret` of `piece` consecutive characters lies in `image`, in UTF-8 or
// UTF-16 ("" when nowhere). Pieces count, not only the whole key: the libraries' leftovers are
// often parts of it (a block of a cipher, a partly overwritten frame). Twelve characters of
// the random key are 72 bits, which no other byte sequence of the image matches by chance.
std::string findPieceOf(const std::string& secret, const std::string& image, std::size_t piece = 12) {
  std::vector<std::pair<std::string, std::string>> pieces;  // bytes, description
  for (std::size_t at = 0; at + piece <= secret.size(); ++at) {
    pieces.emplace_back(secret.substr(at, piece), "UTF-8 characters " + std::to_string(at) + "+");
    pieces.emplace_back(utf16(secret.substr(at, piece)), "UTF-16 characters " + std::to_string(at) + "+");
  }
  // One pass over the image, looking up the first eight bytes of every position.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> byStart;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::uint64_t start = 0;
    std::memcpy(&start, pieces[i].first.data(), sizeof start);
    byStart[start].push_back(i);
  }
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= image.size(); ++at) {
    std::uint64_t start = 0;
    std::memcpy(&start, image.data() + at, sizeof start);
    const auto found = byStart.find(start);
    if (found == byStart.end()) continue;
    for (const std::size_t i : found->second)
      if (image.compare(at, pieces[i].first.size(), pieces[i].first) == 0)
        return pieces[i].second + std::to_string(piece) + " at offset " + std::to_string(at);
  }
  return "";
}

// The key the child types, read from its input (never through the stream library, whose
// buffer nobody wipes), into a buffer it wipes once the key is typed.
struct TypedKey {
  char text[256] = {};
  std::size_t size = 0;
  TypedKey() {
    while (size < sizeof text - 1) {
      const ssize_t n = ::read(0, text + size, 1);
      if (n <= 0 || text[size] == '\n') break;
      ++size;
    }
    text[size] = '\0';
  }
  ~TypedKey() { explicit_bzero(text, sizeof text); }
  TypedKey(const TypedKey&) = delete;
  TypedKey& operator=(const TypedKey&) = delete;
};

// The child: runs only when the test below starts it.
TEST(SecretCoreChild, HoldsTheKeyAfterTheWizardTheTabAndASignature) {
  const char* accessKey = std::getenv(childVariable);
  const char* ec2Host = std::getenv(ec2Variable);
  if (accessKey == nullptr || ec2Host == nullptr) GTEST_SKIP() << "the child of SecretCoreImage";
  QSettings().setValue(QStringLiteral("ec2EndpointHost"), QString::fromUtf8(ec2Host));
  plx_test::ScriptedPrompt prompt;

  // Loaded as at start: the archive holds no key, the keyring does.
  std::string xml;
  {
    evo::Cloud_settings saved;
    saved.access_key = accessKey;
    xml = plx_test::to_xml(saved, "cloud_settings");
  }
  auto record = std::make_shared<evo::Cloud_settings>(makePlatformSecretStore(std::chrono::milliseconds(20000)));
  plx_test::from_xml(xml, "cloud_settings", *record);
  const bool loaded = CloudState::hasKeys(*record);

  // The account wizard: the key page shows the stored key and checks it; then the key is typed
  // in again and checked again.
  bool typedKeyVerified = false;
  {
    CloudRegisterWizard wizard(record, plx_test::cloud_product(1, "prod-core"));
    wizard.show();
    wizard.restart();
    for (int step = 0; step < 10 && !qobject_cast<EnterSecurityKeysPage*>(wizard.currentPage()); ++step)
      wizard.next();
    auto* page = qobject_cast<EnterSecurityKeysPage*>(wizard.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isComplete()) << page->statusLabel()->text().toStdString();
    page->accessKeyEdit()->clear();
    page->secretKeyEdit()->clear();
    {
      const TypedKey typed;
      ASSERT_GT(typed.size, 0u);
      for (std::size_t i = 0; i < typed.size; ++i) QTest::keyClick(page->secretKeyEdit(), typed.text[i]);
    }
    page->accessKeyEdit()->setText(QString::fromUtf8(accessKey));
    // What the tab records on acceptance: the typed key, the same as the one loaded. (Not filed
    // again, so that the keyring's last call is the loading one, whose leftovers are tested.)
    typedKeyVerified = page->isComplete() && wizard.secretKey() == CloudState::secretKey(*record) &&
                       wizard.accessKey() == accessKey;
  }

  // The cloud tab shows the stored keys.
  QMainWindow window;
  Ui_MainWindow ui;
  ui.setupUi(&window);
  CloudTab::Hooks hooks;
  hooks.record = [record] { return record; };
  auto* tab = new CloudTab(ui, &window, hooks);
  tab->setupCloudView();
  tab->updateCloudView();
  window.show();
  QCoreApplication::processEvents();
  const bool masked = ui.cloudSecretKeyEdit->text() == SecretKeyField::storedKeyMask();

  // What a worker thread and a signed request do with the key.
  const evo::Cloud_settings workerCopy(*record);
  std::string signature;
  {
    const auto key = CloudState::secretKey(workerCopy);
    signature = hv::Ec2_client::sign("ec2.example.com", key, {"Action=DescribeInstances"});
  }
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  std::cout << "\nready " << loaded << typedKeyVerified << masked << CloudState::hasKeys(*record) << ' '
            << core.rlim_cur << ' ' << !signature.empty() << std::endl;
  char ignored[16];
  [[maybe_unused]] const ssize_t n = ::read(0, ignored, sizeof ignored);
  delete tab;
}

TEST(SecretCoreImage, AChildHoldingTheKeyLeavesNoCopyOfItInItsCoreImage) {
  if (!plx_test::onPath("gcore")) GTEST_SKIP() << "gcore (gdb) is not installed";
  KeyringSession session;
  if (!session.failure().empty()) GTEST_SKIP() << "no Secret Service to test: " << session.failure();
  ScopedEnvironment display("DISPLAY", std::nullopt);
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session.address());

  const std::string accessKey = "AKIDCORE" + randomText(12);
  const std::string secret = randomText(40);
  {
    auto store = makePlatformSecretStore(std::chrono::milliseconds(20000));
    ASSERT_TRUE(store->store(cloudSecretKeyService, accessKey, secret));
  }
  // The child's key checks go to this stand-in, which knows the account.
  plx_test::Loopback_cloud cloud;
  cloud.ec2.add_account(accessKey, secret);
  ScopedEnvironment ec2("PLX_SECRET_CORE_EC2", cloud.ec2.host());

  char pattern[] = "/tmp/plx-secret-core-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  ScopedEnvironment child("PLX_SECRET_CORE_CHILD", accessKey);
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SecretCoreChild.HoldsTheKeyAfterTheWizardTheTabAndASignature";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    plx_test::die_with_parent(parent);
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::execve(self.c_str(), argv, environ);
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ASSERT_GT(pid, 0);
  // Ends the child on every path out of this test.
  struct Child {
    pid_t pid;
    int input;
    int output;
    ~Child() {
      ::close(input);
      ::close(output);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } running{pid, input[1], output[0]};
  const std::string typed = secret + "\n";
  ASSERT_EQ(::write(running.input, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (said.find("ready ") == std::string::npos || said.find('\n', said.find("ready ")) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child did not get ready: " << said;
    pollfd p{running.output, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(running.output, buffer, sizeof buffer);
    ASSERT_GT(n, 0) << "the child ended: " << said;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t at = said.find("ready ");
  const std::string state = said.substr(at, said.find('\n', at) - at);
  // Loaded, typed and verified, masked on the tab and still held; no kernel core file allowed;
  // a real signature.
  EXPECT_EQ(state, "ready 1111 0 1") << said;
  // Each check of the key page signed a request with the key, the stored one and the typed one.
  EXPECT_EQ(cloud.count("DescribeInstances"), 2) << said;

  const fs::path prefix = dir / "core";
  const std::string command = "timeout 300 gcore -o '" + prefix.string() + "' " + std::to_string(pid) +
                              " >'" + (dir / "gcore.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "gcore failed";
  const fs::path image = prefix.string() + "." + std::to_string(pid);
  std::ifstream in(image, std::ios::binary);
  ASSERT_TRUE(in) << "no core image at " << image;
  const std::string core((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(core.size(), 1u << 20);

  EXPECT_NE(core.find(accessKey), std::string::npos) << "the image holds the record's memory";
  EXPECT_EQ(findPieceOf(secret, core), "") << "a piece of the key in the image";
}

}  // namespace secret_core_test
