/*
 * Provides a secret store held in memory and a pass over the cloud tab's queries. A target builds
 * its record over the store, loads it and hands it to query, which takes it as const. Most answers
 * are discarded, since running the queries on whatever loaded is itself the test.
 */
#pragma once
// The cloud record as the desktop keeps it, over a secret store of the fuzz run's own (the
// record's seam for tests), and the queries the cloud tab makes of it.

#include "fuzz_support.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/secret_store.hpp"

#include <map>
#include <memory>
#include <utility>

namespace plx_fuzz {

class Memory_secret_store : public SecretStore {
 public:
  bool available() override { return true; }
  bool store(const std::string& service, const std::string& account, const std::string& secret) override {
    secrets_[{service, account}] = secret;
    return true;
  }
  std::optional<std::string> lookup(const std::string& service, const std::string& account) override {
    const auto found = secrets_.find({service, account});
    // An absent secret is told apart from a stored empty one, which comes back as an empty string.
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
  }
  bool remove(const std::string& service, const std::string& account) override {
    // Erasing a missing entry does nothing and still reports success.
    secrets_.erase({service, account});
    return true;
  }
  bool removeAll(const std::string& service) override {
    // The key is a service and account pair, so this drops every account of one service and keeps
    // the others.
    std::erase_if(secrets_, [&](const auto& entry) { return entry.first.first == service; });
    return true;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

inline void query(const evo::Cloud_settings& record) {
  (void)CloudState::hasKeys(record);
  (void)CloudState::descriptionTitle(record);
  const std::vector<boost::property_tree::ptree> products = CloudState::products(record);
  const boost::property_tree::ptree current = CloudState::currentProduct(record);
  const int index = CloudState::currentProductIndex(record);
  // With three products 0 to 2 pass; with none only 0 does, so an index of 0 does not prove that a
  // product exists.
  require(index >= 0 && (index == 0 || index < static_cast<int>(products.size())),
          "the product in use stands in the list, or at 0");
  for (const auto& product : products) (void)CloudState::isSameProduct(product, current);
  (void)CloudState::runningInstanceCount(record);
  (void)CloudState::pendingInstanceCount(record);
  (void)CloudState::activeInstanceCount(record);
}

}  // namespace plx_fuzz
