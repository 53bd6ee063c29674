// The locked operations on the cloud record and its event log.

#include "desktop/cloud/cloud_state.hpp"

#include "desktop/cloud/secret_store.hpp"
#include "http/ec2_client.hpp"
#include "utility/random.hpp"
#include "utility/time.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <mutex>

namespace {

using ptree = boost::property_tree::ptree;
using Guard = std::lock_guard<std::recursive_mutex>;

// Replaces the first child `key` (its subtree too) or appends one at the end.
void putChild(ptree& tree, const std::string& key, ptree value) {
  // find() compares the keys of direct children literally, so a dot in `key` is no path separator
  // here, unlike in get().
  const auto found = tree.find(key);
  if (found == tree.not_found()) tree.push_back(ptree::value_type(key, std::move(value)));
  else tree.to_iterator(found)->second = std::move(value);
}

// Builds a tree that holds only text, so children the old entry had under `key` are gone
// afterwards.
void putText(ptree& tree, const std::string& key, const std::string& text) {
  putChild(tree, key, ptree(text));
}

// get() takes `key` as a path: "groupSet.item.groupName" descends three levels. A step missing on
// the way reads as empty text, just like an entry that is there but empty.
std::string text(const ptree& tree, const char* key) { return tree.get<std::string>(key, ""); }

// The record's local time to the second, in the date-time library's simple text form.
std::string localTime(const evo::Cloud_settings& record) {
  namespace pt = boost::posix_time;
  // A clock set in the record takes the place of the system's local time.
  const pt::ptime now = record.local_clock ? record.local_clock() : pt::second_clock::local_time();
  // A special value such as not-a-date-time has no hours or minutes to take apart, so it is turned
  // into text as it is.
  if (now.is_special()) return hv::to_time_string(now);
  const pt::time_duration t = now.time_of_day();
  // Rebuilding the time from three fields drops the fraction: 12:30:45.678 becomes 12:30:45.
  return hv::to_time_string(pt::ptime(now.date(), pt::time_duration(t.hours(), t.minutes(), t.seconds())));
}

// empty() on a tree asks for children, not for text. logSessionStart fills the tree and
// logShutdown empties it, so its content is the only mark of an open session.
bool sessionOpen(const evo::Cloud_settings& record) { return !record.session.empty(); }

}  // namespace

std::string CloudState::accessKey(const Record& record) {
  Guard guard(record.lock);
  return record.access_key;
}

WipedString CloudState::secretKey(const Record& record) {
  Guard guard(record.lock);
  return record.secret_key.copy();
}

// The caller holds the shared key after the lock is released; only taking hold of it needs the
// lock.
SecretText CloudState::secretKeyText(const Record& record) {
  Guard guard(record.lock);
  return record.secret_key;
}

bool CloudState::hasKeys(const Record& record) {
  Guard guard(record.lock);
  return !record.access_key.empty() && !record.secret_key.empty();
}

std::string CloudState::descriptionTitle(const Record& record) {
  Guard guard(record.lock);
  return record.description_title;
}

std::string CloudState::descriptionText(const Record& record) {
  Guard guard(record.lock);
  return record.description_text;
}

std::vector<ptree> CloudState::products(const Record& record) {
  Guard guard(record.lock);
  return record.products;
}

ptree CloudState::currentProduct(const Record& record) {
  Guard guard(record.lock);
  // With no choice and no offer the result is an empty tree, from which callers read 0 or empty
  // text for whatever field they ask.
  if (!record.current_product.empty() || record.products.empty()) return record.current_product;
  return record.products.front();
}

int CloudState::currentProductIndex(const Record& record) {
  Guard guard(record.lock);
  const auto& list = record.products;
  // The whole tree is compared first because two entries may agree in the three fields of
  // isSameProduct and still differ, for instance in price. The looser search finds the chosen
  // product again after a new offer has changed such a detail.
  auto found = std::find(list.begin(), list.end(), record.current_product);
  if (found == list.end())
    found = std::find_if(list.begin(), list.end(), [&](const ptree& product) {
      return isSameProduct(product, record.current_product);
    });
  // 0 also stands for "not found" and for an empty list, so the caller must check the size of the
  // list before using it as an index.
  return found == list.end() ? 0 : static_cast<int>(found - list.begin());
}

void CloudState::selectProduct(Record& record, int index) {
  Guard guard(record.lock);
  // Checked under the same lock as the access below, so the list cannot shrink in between. With 3
  // products, 0 to 2 are accepted, while -1 and 3 change nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= record.products.size()) return;
  const ptree& chosen = record.products[static_cast<std::size_t>(index)];
  if (chosen != record.current_product) record.current_product = chosen;
}

bool CloudState::isSameProduct(const ptree& a, const ptree& b) {
  for (const char* key : {"product_code", "total_cores", "ami_id"})
    if (text(a, key) != text(b, key)) return false;
  return true;
}

bool CloudState::isProductActivated(const Record& record, const std::string& productCode) {
  // Answered before the lock and the keys are looked at: a product without a code counts as
  // activated even when nobody is signed in.
  if (productCode.empty()) return true;
  Guard guard(record.lock);
  if (record.access_key.empty() || record.secret_key.empty()) return false;
  // The pair ties a registration to one account: after a change to another access key ID the same
  // code has to be registered again.
  return record.activated.count({record.access_key, productCode}) > 0;
}

int CloudState::runningInstanceCount(const Record& record) {
  Guard guard(record.lock);
  int pending = 0, running = 0;
  hv::Ec2_client::count_instance_states(record.servers, pending, running);
  return running;
}

int CloudState::pendingInstanceCount(const Record& record) {
  Guard guard(record.lock);
  int pending = 0, running = 0;
  hv::Ec2_client::count_instance_states(record.servers, pending, running);
  return pending;
}

int CloudState::activeInstanceCount(const Record& record) {
  Guard guard(record.lock);
  int pending = 0, running = 0;
  // Both numbers come from one count under one lock, so their sum describes a single listing.
  // Adding the results of two separate queries could mix two listings.
  hv::Ec2_client::count_instance_states(record.servers, pending, running);
  return pending + running;
}

void CloudState::appendEvent(Record& record, ptree event) {
  Guard guard(record.lock);
  // Stamped before the event is split, so that its entries in both logs carry the same ID and
  // time. A stamp already in `event` is replaced.
  putText(event, "event_uuid", hv::new_uuid_string());
  putText(event, "local_time", localTime(record));
  record.log.push_back(ptree::value_type("item", event));
  // Erased only after "log" has received its copy, so the message stays there and is missing from
  // the queue alone.
  event.erase("message");
  record.log_queue.push_back(ptree::value_type("item", std::move(event)));
}

void CloudState::logEvent(Record& record, const std::string& type, const std::string& value,
                          const std::string& message) {
  // Built without the lock, since the tree is local; appendEvent takes the lock for the stamps and
  // both logs.
  ptree event;
  if (!type.empty()) event.push_back(ptree::value_type("type", ptree(type)));
  if (!value.empty()) event.push_back(ptree::value_type("value", ptree(value)));
  if (!message.empty()) event.push_back(ptree::value_type("message", ptree(message)));
  appendEvent(record, std::move(event));
}

void CloudState::logSessionStart(Record& record) {
  Guard guard(record.lock);
  // An open session must be written out before its tree is cleared below, or its summary would be
  // lost.
  if (sessionOpen(record)) logShutdown(record);

  // A reference into the record: it stays valid because the lock is held to the end and neither
  // appendEvent nor the session code touches current_product.
  const ptree& product = record.current_product;
  ptree start;
  start.push_back(ptree::value_type("type", ptree("start")));
  start.push_back(ptree::value_type("product", product));
  start.push_back(ptree::value_type("message", ptree("Started cloud type: " + text(product, "name"))));
  appendEvent(record, std::move(start));

  ptree& session = record.session;
  session.clear();
  putText(session, "type", "cloud_session");
  putText(session, "start_time", localTime(record));
  // A copy, so that the erase below leaves the product in use complete.
  ptree used = product;
  // A subscription link says nothing about the session.
  used.erase("purchase_url");
  putChild(session, "product", std::move(used));
  putText(session, "purpose", record.purpose);
}

void CloudState::logShutdown(Record& record) {
  Guard guard(record.lock);
  // With servers still active no "stop" is written, yet an open session is closed all the same.
  // That is the case when logSessionStart replaces a session while the cloud runs.
  if (activeInstanceCount(record) == 0) logEvent(record, "stop", "", "Shutdown the cloud");
  if (!sessionOpen(record)) return;
  putText(record.session, "stop_time", localTime(record));
  // Overwrites the purpose noted at the start, so the summary carries the one valid at the end.
  putText(record.session, "purpose", record.purpose);
  ptree closed;
  // The swap leaves record.session empty, which marks it closed. A second call therefore adds no
  // second summary.
  closed.swap(record.session);
  appendEvent(record, std::move(closed));
}

void CloudState::assignKeys(Record& record, const std::string& accessKey,
                            const std::string& secretKey) {
  Guard guard(record.lock);
  // Copied before the overwrite, since the old store entry can only be found under the old ID.
  const std::string replacedAccessKey = record.access_key;
  record.access_key = accessKey;
  record.secret_key = secretKey;
  if (record.secret_store) {
    // The new key is filed before the replaced one goes, so that an interruption leaves a
    // working key filed. Under the same ID filing replaces the entry itself; when it failed,
    // the entry holds a key that is no longer the account's.
    bool filed = false;
    if (!accessKey.empty() && !secretKey.empty())
      filed = record.secret_store->store(cloudSecretKeyService, accessKey, secretKey);
    // Going from ID A to B files B, then removes A. Keeping A with a new secret removes nothing if
    // filing worked, and removes A if it failed. An empty new key is not filed, so the old entry
    // goes as well.
    if (!replacedAccessKey.empty() && (replacedAccessKey != accessKey || !filed))
      record.secret_store->remove(cloudSecretKeyService, replacedAccessKey);
  }
  logEvent(record, "assign_keys", "", "Assigned security keys");
}

void CloudState::registerProduct(Record& record, const std::string& accessKey,
                                 const std::string& productCode) {
  Guard guard(record.lock);
  record.activated.insert({accessKey, productCode});
  // Recorded on each call, also for a pair already registered. The text names the product code but
  // not the access key ID.
  logEvent(record, "register_product", productCode, "Activated the product: " + productCode);
}

void CloudState::clearAccount(Record& record) {
  Guard guard(record.lock);
  // The instance list, the product in use, both logs and an open session are left as they are;
  // only the registrations and keys are forgotten.
  logEvent(record, "clear_account", "", "Cleared account information");
  record.activated.clear();
  record.access_key.clear();
  record.secret_key.clear();
  // Every key filed, also those of earlier accounts that older versions left behind.
  if (record.secret_store) record.secret_store->removeAll(cloudSecretKeyService);
}

void CloudState::setServers(Record& record, std::vector<ptree>& instances) {
  Guard guard(record.lock);
  // Has to be counted before the swap, after which the old listing is in the caller's vector.
  const int activeBefore = activeInstanceCount(record);
  instances.swap(record.servers);
  // Erasing from the back keeps the indices still to be visited valid. An instance without a group
  // name reads as empty and is dropped too.
  auto& list = record.servers;
  // From the last entry to the first, as the listing is scanned; the others keep their order.
  for (std::size_t i = list.size(); i-- > 0;)
    if (text(list[i], "groupSet.item.groupName") != serverGroupName)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  // Counted after the filter, so servers of other groups do not keep the session open. From 2
  // active to 0 the shutdown is logged; from 0 to 0 nothing is, so repeated empty listings add no
  // events.
  if (activeBefore > 0 && activeInstanceCount(record) == 0) logShutdown(record);
}

void CloudState::applyCloudOffer(Record& record, const ptree& updateInformation) {
  std::lock_guard<std::recursive_mutex> guard(record.lock);
  record.description_title = updateInformation.get<std::string>("ec2_info_description.title", "");
  record.description_text = updateInformation.get<std::string>("ec2_info_description.text", "");
  // The old offer goes even when the reply brings no list. current_product stays, also when it is
  // no longer offered; currentProductIndex then looks for its nearest match.
  record.products.clear();
  if (const auto types = updateInformation.get_child_optional("ec2_instance_types")) {
    for (const auto& entry : *types) {
      const std::string show = entry.second.get<std::string>("show", "");
      if (show == "0" || show == "false") continue;
      record.products.push_back(entry.second);
    }
  }
  if (!record.products.empty() && record.current_product.empty())
    record.current_product = record.products.front();
}
