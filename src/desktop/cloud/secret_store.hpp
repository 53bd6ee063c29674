#pragma once
// The desktop's one store of secrets: on Linux the Secret Service of the user's session (the
// keyring), reached through libsecret. Secrets are filed under a service and an account name
// of ours; nothing else of the program keeps a secret at rest.
//
// The store is a seam: the program uses makePlatformSecretStore(); tests give their own
// implementation, so that only the store's own test needs a session bus and a keyring.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Overwrites every character `text` holds (its spare capacity too), then empties it, in a way
// the compiler does not leave out.
void wipeText(std::string& text);

// A copy of a secret for one use (a signed request, a comparison) that wipes its characters
// when it goes. Keep it as it is (`const auto key = ...`): a plain std::string made from it is
// a copy that nothing wipes.
class WipedString : public std::string {
 public:
  using std::string::string;
  explicit WipedString(std::string_view text) : std::string(text) {}
  WipedString(const WipedString&) = default;
  WipedString& operator=(const WipedString&) = default;
  ~WipedString() { wipeText(*this); }
};

// The one copy of a secret the program keeps in memory: pages of their own, mapped apart from
// the heap, left out of core images (MADV_DONTDUMP) and locked in memory where the system
// allows, wiped when the secret is replaced and when the last holder lets go (at the latest
// at exit). Copies share the pages, so a record copied for a worker thread holds no second
// copy. While any secret is held the process writes no core file at all (RLIMIT_CORE 0); the
// limit the process had comes back when the last one goes.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { assign(text); }
  SecretText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  // Takes the characters of `text` and wipes it.
  static SecretText taking(std::string& text);

  bool empty() const { return size() == 0; }
  std::size_t size() const;
  std::string_view view() const;
  // A copy for one use.
  WipedString copy() const { return WipedString(view()); }
  void clear() { page_.reset(); }

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }
  friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

  struct Page;

 private:
  void assign(std::string_view text);
  std::shared_ptr<const Page> page_;
};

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
  // Removes every secret filed under `service`, whatever its account. True when none is left.
  virtual bool removeAll(const std::string& service) = 0;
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
