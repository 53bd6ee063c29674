#pragma once
// Stand-ins for the cloud's platform services: secret stores that need no keyring, and a
// shut-down hook that only counts.

#include "desktop/cloud/cloud_shutdown_hook.hpp"
#include "desktop/cloud/secret_store.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace plx_test {

// A working store in memory.
class MemorySecretStore : public SecretStore {
 public:
  bool available() override { return true; }
  bool store(const std::string& service, const std::string& account,
             const std::string& secret) override {
    std::lock_guard<std::mutex> guard(mutex_);
    secrets_[{service, account}] = secret;
    return true;
  }
  std::optional<std::string> lookup(const std::string& service,
                                    const std::string& account) override {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = secrets_.find({service, account});
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
  }
  bool remove(const std::string& service, const std::string& account) override {
    std::lock_guard<std::mutex> guard(mutex_);
    secrets_.erase({service, account});
    return true;
  }
  bool removeAll(const std::string& service) override {
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(secrets_, [&](const auto& entry) { return entry.first.first == service; });
    return true;
  }

  std::map<std::pair<std::string, std::string>, std::string> secrets() {
    std::lock_guard<std::mutex> guard(mutex_);
    return secrets_;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// A desktop without a secret service: nothing is filed, nothing is found.
class UnavailableSecretStore : public SecretStore {
 public:
  bool available() override { return false; }
  bool store(const std::string&, const std::string&, const std::string&) override {
    ++calls;
    return false;
  }
  std::optional<std::string> lookup(const std::string&, const std::string&) override {
    ++calls;
    return std::nullopt;
  }
  bool remove(const std::string&, const std::string&) override {
    ++calls;
    return false;
  }
  bool removeAll(const std::string&) override {
    ++calls;
    return false;
  }

  std::atomic<int> calls{0};
};

// Counts the requests to shut the cloud down.
class FakeCloudShutdown : public CloudShutdownHook {
 public:
  void shutdownCloudInstances() override { ++calls; }
  std::atomic<int> calls{0};
};

}  // namespace plx_test
