// The cloud record's copies and its archive, with the secret key kept out of it.

#include "desktop/cloud/cloud_settings.hpp"

#include "desktop/cloud/secret_store.hpp"
#include "evo/settings/option_tree_archive.hpp"
#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

namespace evo {

Cloud_settings::Cloud_settings() = default;

Cloud_settings::Cloud_settings(std::shared_ptr<SecretStore> store)
    : secret_store(std::move(store)) {}

Cloud_settings::~Cloud_settings() = default;

Cloud_settings::Cloud_settings(const Cloud_settings& other) { *this = other; }

Cloud_settings& Cloud_settings::operator=(const Cloud_settings& other) {
  if (this == &other) return *this;
  std::scoped_lock guard(lock, other.lock);
  access_key = other.access_key;
  secret_key = other.secret_key;
  current_product = other.current_product;
  activated = other.activated;
  products = other.products;
  servers = other.servers;
  purpose = other.purpose;
  log = other.log;
  log_queue = other.log_queue;
  session = other.session;
  description_title = other.description_title;
  description_text = other.description_text;
  secret_store = other.secret_store;
  local_clock = other.local_clock;
  secret_key_migrated = other.secret_key_migrated;
  return *this;
}

template <class Archive>
void Cloud_settings::serialize(Archive& ar, unsigned int /*version*/) {
  using boost::serialization::make_nvp;
  using settings_archive_detail::Option_node;
  using Trees = settings_archive_detail::Option_node_items;
  std::lock_guard<std::recursive_mutex> guard(lock);
  ar& make_nvp("access_key", access_key);
  // Written empty; older versions wrote the key itself, which is read here.
  std::string archived_secret;
  ar& make_nvp("secret_key", archived_secret);
  Option_node product{&current_product, 0};
  ar& make_nvp("current_product", product);
  ar& make_nvp("activated", activated);
  auto offered = hv::archived_vector<Trees>(products);
  ar& make_nvp("products", offered);
  auto instances = hv::archived_vector<Trees>(servers);
  ar& make_nvp("servers", instances);
  ar& make_nvp("purpose", purpose);
  Option_node events{&log, 0};
  ar& make_nvp("log", events);
  Option_node queued{&log_queue, 0};
  ar& make_nvp("log_queue", queued);
  ar& make_nvp("description_title", description_title);
  ar& make_nvp("description_text", description_text);
  if constexpr (Archive::is_loading::value) {
    // Filing and looking up wait for adopt_loaded: the trailer is still to be read.
    secret_key_migrated = !archived_secret.empty();
    secret_key = SecretText::taking(archived_secret);
  } else {
    (void)archived_secret;
  }
}

void Cloud_settings::adopt_loaded(Cloud_settings& loaded) {
  // The copy was made from this record, so it works with the same store and clock.
  *this = loaded;
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (secret_key_migrated) {
    // A key at rest in the clear: used, and moved to the store at once.
    if (secret_store && !access_key.empty()) {
      const WipedString key = secret_key.copy();
      secret_store->store(cloudSecretKeyService, access_key, key);
    }
  } else {
    secret_key.clear();
    if (secret_store && !access_key.empty())
      if (auto filed = secret_store->lookup(cloudSecretKeyService, access_key))
        secret_key = SecretText::taking(*filed);
  }
}

template void Cloud_settings::serialize<boost::archive::xml_oarchive>(boost::archive::xml_oarchive&,
                                                                      unsigned int);
template void Cloud_settings::serialize<hv::Xml_iarchive>(hv::Xml_iarchive&, unsigned int);

}  // namespace evo
