#pragma once
// The locked operations on the shared cloud record (cloud_settings.hpp). Each takes the
// record's lock for its whole run; the lock is re-entrant, so operations call each other.
// Results are copies, so that no caller keeps a reference into the record past the lock.
//
// The operations that change the account, the instance list or the event log record a cloud
// event: a tree with "type", "value" and "message" where they are not empty (or, for "start",
// "type", "product" and "message"), then "event_uuid" and "local_time". Each event goes to
// "log" and, without its "message", to "log_queue", which the update check sends. A cloud
// session (from turning the cloud on until it is off) is summarised in one more event,
// "cloud_session". No event holds a key of the account.
//
// No operation here makes a network request or opens a dialog. Only the secret store is asked
// while the lock is held, and its calls are bounded (secret_store.hpp).

#include "desktop/cloud/cloud_settings.hpp"

#include <string>
#include <vector>

class CloudState {
 public:
  using ptree = boost::property_tree::ptree;
  using Record = evo::Cloud_settings;

  CloudState() = delete;

  // --- queries ---------------------------------------------------------------------------
  static std::string accessKey(const Record& record);
  // A copy for one use, wiped when it goes (secret_store.hpp).
  static WipedString secretKey(const Record& record);
  // The key's protected pages themselves, shared with the record: no copy of its characters.
  static SecretText secretKeyText(const Record& record);
  // Both keys are set.
  static bool hasKeys(const Record& record);
  static std::string descriptionTitle(const Record& record);
  static std::string descriptionText(const Record& record);
  static std::vector<ptree> products(const Record& record);
  // The product in use: current_product when it has children or nothing is on offer, else
  // the first product offered. current_product itself is left as it is.
  static ptree currentProduct(const Record& record);
  // Where current_product stands in the list: the first entry equal to it as a whole tree,
  // else the first that is the same product (isSameProduct), else 0.
  static int currentProductIndex(const Record& record);
  // Makes the listed product at `index` the product in use; an index outside the list is
  // ignored.
  static void selectProduct(Record& record, int index);
  // Same "product_code", then "total_cores", then "ami_id", each read as text (missing:
  // empty). Takes no lock: the arguments are the caller's own.
  static bool isSameProduct(const ptree& a, const ptree& b);
  // An empty code needs no registration; otherwise both keys must be set and the pair
  // (access key ID, code) registered.
  static bool isProductActivated(const Record& record, const std::string& productCode);
  // Listed instances by "instanceState.code": 16 running, 0 pending, either active. An
  // instance without a readable code counts nowhere.
  static int runningInstanceCount(const Record& record);
  static int pendingInstanceCount(const Record& record);
  static int activeInstanceCount(const Record& record);

  // --- events and changes ----------------------------------------------------------------
  // Stamps `event` with a new "event_uuid" and the "local_time", appends it to "log", and
  // without its "message" children to "log_queue".
  static void appendEvent(Record& record, ptree event);
  // An event of the texts that are not empty, in the order type, value, message.
  static void logEvent(Record& record, const std::string& type, const std::string& value,
                       const std::string& message);
  // Closes an open session, records "start" with the product in use, opens a new session.
  static void logSessionStart(Record& record);
  // Records "stop" when no instance is active, then closes an open session.
  static void logShutdown(Record& record);
  // Replaces both keys and files the secret key in the record's secret store under the
  // access key ID; the entry of a replaced access key ID is removed, so that the store holds
  // at most the current key. Records "assign_keys".
  static void assignKeys(Record& record, const std::string& accessKey,
                         const std::string& secretKey);
  // Registers the product for that access key ID; records "register_product".
  static void registerProduct(Record& record, const std::string& accessKey,
                              const std::string& productCode);
  // Records "clear_account", then forgets the registrations and both keys and removes every
  // secret key the program filed from the store.
  static void clearAccount(Record& record);
  // Installs a new instance listing: `instances` and the record's list are exchanged, and the
  // instances outside the group "plexadyne-group" are dropped. When the listing leaves no
  // active instance where there had been one, the end of the cloud is recorded.
  static void setServers(Record& record, std::vector<ptree>& instances);
  // Takes the cloud offer of an update reply: the description texts, and as products the
  // entries of "ec2_instance_types" whose "show" does not read as false ("0", "false"; a
  // missing or unreadable one counts as shown). The first of them becomes the product in use
  // when none is chosen.
  static void applyCloudOffer(Record& record, const ptree& updateInformation);

  // The security group of the program's cloud servers.
  static constexpr const char* serverGroupName = "plexadyne-group";
};
