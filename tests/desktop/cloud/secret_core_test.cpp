// A core image of a program holding the cloud secret key must not hold the key: the test files
// a fresh random key in a throw-away keyring, starts a child (this test program) that loads the
// cloud record as the program does at start (the key comes from the keyring), copies the record
// as a worker thread does and signs a request with the key, and then takes the child's core
// image with gcore while it still holds the key. Neither the key's bytes nor its UTF-16 form may
// be in the image; the access key ID, which is no secret, must be (so the image is searchable).

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/keyring_session.hpp"
#include "desktop/cloud/secret_store.hpp"
#include "http/ec2_client.hpp"
#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace secret_core_test {

namespace fs = std::filesystem;
using plx_test::KeyringSession;
using plx_test::ScopedEnvironment;

constexpr const char* childVariable = "PLX_SECRET_CORE_CHILD";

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

// The child: runs only when the test below starts it.
TEST(SecretCoreChild, HoldsTheFiledKeyUntilItsInputCloses) {
  const char* accessKey = std::getenv(childVariable);
  if (accessKey == nullptr) GTEST_SKIP() << "the child of SecretCoreImage";
  std::string xml;
  {
    evo::Cloud_settings saved;
    saved.access_key = accessKey;
    xml = plx_test::to_xml(saved, "cloud_settings");
  }
  evo::Cloud_settings record(makePlatformSecretStore(std::chrono::milliseconds(20000)));
  plx_test::from_xml(xml, "cloud_settings", record);
  // What a worker thread and a signed request do with the key.
  const evo::Cloud_settings workerCopy(record);
  std::string signature;
  {
    const auto key = CloudState::secretKey(workerCopy);
    signature = hv::Ec2_client::sign("ec2.example.com", key, {"Action=DescribeInstances"});
  }
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  std::cout << "\nready " << CloudState::hasKeys(record) << ' ' << core.rlim_cur << ' '
            << !signature.empty() << std::endl;
  std::string ignored;
  std::getline(std::cin, ignored);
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SecretCoreChild.HoldsTheFiledKeyUntilItsInputCloses";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ASSERT_EQ(spawned, 0);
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
  // Holding the key, with no kernel core file allowed, after a real signature.
  EXPECT_EQ(state, "ready 1 0 1") << said;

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
  EXPECT_EQ(core.find(secret), std::string::npos) << "the key in the clear";
  EXPECT_EQ(core.find(utf16(secret)), std::string::npos) << "the key in UTF-16";
}

}  // namespace secret_core_test
