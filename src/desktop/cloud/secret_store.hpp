#pragma once
// The desktop's one store of secrets: on Linux the Secret Service of the user's session (the
// keyring), reached through libsecret. Secrets are filed under a service and an account name
// of ours; nothing else of the program keeps a secret at rest.
//
// The store is a seam: the program uses makePlatformSecretStore(); tests give their own
// implementation, so that only the store's own test needs a session bus and a keyring.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Whether secrets can be filed at all. The answer is found once and then kept.
  virtual bool available() = 0;
  // Files `secret` under (service, account), replacing an earlier one. False when it was not
  // filed (no store, or the store refused or did not answer in time).
  virtual bool store(const std::string& service, const std::string& account,
                     const std::string& secret) = 0;
  // The secret filed under (service, account); nothing when there is none or no store.
  virtual std::optional<std::string> lookup(const std::string& service,
                                            const std::string& account) = 0;
  // Removes the secret filed under (service, account). True when none is left.
  virtual bool remove(const std::string& service, const std::string& account) = 0;
};

// The service under which the EC2 secret access key is filed; the account is the access key ID.
inline constexpr const char* cloudSecretKeyService = "ec2-secret-access-key";

// The Secret Service of the session. Whether it answers is asked at once, in the background;
// the first call waits for that answer at most `timeout`. Every call runs on the store's own
// thread and waits at most `timeout` for it: a store that does not answer in time counts as
// missing from then on, so a missing or hanging keyring never stalls a caller (who may hold
// the cloud record's lock) for longer than that.
std::shared_ptr<SecretStore> makePlatformSecretStore(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
