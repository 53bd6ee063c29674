#pragma once
// The one record of everything the program knows about the user's cloud: the EC2 access keys,
// the cloud products on offer and the one in use, the products registered for the account,
// the account's instances, the event history and the queue of events still to be sent, and
// the text of the current cloud offer.
//
// The main window creates one record and shares it by shared pointer with the cloud tab, the
// account wizard, the cloud worker threads and the update check. Every reader and writer takes
// the record's own recursive mutex, usually through the locked operations of CloudState
// (cloud_state.hpp). A thread that holds a lock of its own takes the record's lock after it,
// never the other way round.
//
// The secret access key is never stored with the record: its archive element is always written
// empty, and the key lives in memory and in the desktop's secret store, filed under the access
// key ID. With no store the key lives only in memory and the user types it again after the
// next start.

#include "desktop/cloud/secret_store.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace evo {

class Cloud_settings {
 public:
  using ptree = boost::property_tree::ptree;
  using Local_clock = std::function<boost::posix_time::ptime()>;

  // An empty record without a secret store: its secret key lives in memory only.
  Cloud_settings();
  // An empty record that files its secret key in `store`.
  explicit Cloud_settings(std::shared_ptr<SecretStore> store);
  // Copies everything but the lock, under the other's lock.
  Cloud_settings(const Cloud_settings& other);
  Cloud_settings& operator=(const Cloud_settings& other);
  ~Cloud_settings();

  // Guards every member below; recursive because locked operations call each other.
  mutable std::recursive_mutex lock;
  std::string access_key;  // EC2 access key ID; empty when no account is set
  SecretText secret_key;   // EC2 secret access key; in memory only, shared by copies
  ptree current_product;   // the cloud product in use; empty when none is chosen
  // (access key ID, product code) of each product registered with that account.
  std::set<std::pair<std::string, std::string>> activated;
  std::vector<ptree> products;  // products on offer, from the last update reply
  std::vector<ptree> servers;   // the account's instances of the group "plexadyne-group"
  std::string purpose;          // copied into every cloud session record
  ptree log;                    // history of cloud events, one "item" each
  ptree log_queue;              // events not yet sent with the update check
  ptree session;                // the open cloud session; empty when none; not archived
  std::string description_title;
  std::string description_text;

  // What the record works with, not part of it: never archived, kept by loading.
  // Where the secret key is filed; none: in memory only.
  std::shared_ptr<SecretStore> secret_store;
  // The local time of events; none: the system's local time.
  Local_clock local_clock;
  // Set by loading when the archive held the secret key in the clear, as older versions
  // wrote it. The key was moved to the secret store (when there is one); the caller must
  // save the record at once, so that the clear copy leaves the disk.
  bool secret_key_migrated = false;

  // Takes a completely read archive over: only then is a key in the clear filed in the secret
  // store, or the filed key looked up, so that a damaged archive files nothing. What the
  // record works with (store, clock) stays this record's.
  void adopt_loaded(Cloud_settings& loaded);

  // The archive: class version 0, the elements "access_key", "secret_key" (always written
  // empty), "current_product", "activated", "products", "servers", "purpose", "log",
  // "log_queue", "description_title", "description_text", under the record's lock.
  // Instantiated for boost::archive::xml_oarchive and hv::Xml_iarchive.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

}  // namespace evo
