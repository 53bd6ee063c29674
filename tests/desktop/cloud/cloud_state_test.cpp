// The cloud record's locked operations: the product in use, registrations, instance counts,
// the event log, sessions, account changes and the instance listing, and their locking.

#include "desktop/cloud/cloud_state.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using plx_test::child_keys;
using plx_test::fixed_local_time_text;
using plx_test::instance;
using plx_test::product;
using ptree = boost::property_tree::ptree;
using Keys = std::vector<std::string>;

// Shared by the tests and const; a test that needs a variant changes its own copy.
const ptree productA = product("Small", "codeA", "32", "ami-a");
const ptree productB = product("Large", "codeB", "64", "ami-b");

// A record on the fixed clock with a working secret store.
struct CloudStateTest : ::testing::Test {
  // Declared before the record because members are initialised in this order and the record takes
  // the pointer when it is built.
  std::shared_ptr<plx_test::MemorySecretStore> store =
      std::make_shared<plx_test::MemorySecretStore>();
  evo::Cloud_settings record{store};
  // With the clock fixed, start, stop and local times are all the same known text, so tests can
  // compare them exactly.
  CloudStateTest() { plx_test::fix_clock(record); }

  // Needs at least one logged event: back() on an empty tree is undefined. The same goes for
  // lastQueued.
  const ptree& lastLogged() const { return record.log.back().second; }
  const ptree& lastQueued() const { return record.log_queue.back().second; }
  std::vector<std::string> loggedTypes() const {
    std::vector<std::string> types;
    for (const auto& item : record.log) types.push_back(item.second.get("type", ""));
    return types;
  }
};

TEST(CloudStateQueries, NewRecordHasNothing) {
  const evo::Cloud_settings record;
  EXPECT_FALSE(CloudState::hasKeys(record));
  EXPECT_TRUE(CloudState::currentProduct(record).empty());
  EXPECT_EQ(CloudState::currentProductIndex(record), 0);
  EXPECT_EQ(CloudState::runningInstanceCount(record), 0);
  EXPECT_EQ(CloudState::pendingInstanceCount(record), 0);
  EXPECT_EQ(CloudState::activeInstanceCount(record), 0);
  // An empty product code needs no registration, so it counts as activated even without keys.
  EXPECT_TRUE(CloudState::isProductActivated(record, ""));
  EXPECT_FALSE(CloudState::isProductActivated(record, "P1"));
}

// The first offer is only a fallback of the query: current_product stays empty until something is
// chosen. Once chosen, a product is kept even when the offers are gone.
TEST(CloudStateQueries, WithoutAChoiceTheFirstOfferIsInUse) {
  evo::Cloud_settings record;
  record.products = {productA, productB};
  EXPECT_TRUE(CloudState::currentProduct(record) == productA);
  EXPECT_EQ(CloudState::currentProductIndex(record), 0);
  EXPECT_TRUE(record.current_product.empty());

  record.current_product = productB;
  EXPECT_TRUE(CloudState::currentProduct(record) == productB);
  record.products.clear();
  EXPECT_TRUE(CloudState::currentProduct(record) == productB);
}

// Two searches in turn: first for a tree equal in full, then for one that isSameProduct accepts.
// With neither, the answer is 0, so a caller can't tell "not found" or an empty list from the
// first offer.
TEST(CloudStateQueries, IndexPrefersTheWholeTreeThenTheSameProduct) {
  ptree pricierB = productB;
  pricierB.put("total_price", "9.99");
  // Tree equality depends on the order of the children, so this copy can be found only by the
  // second search.
  ptree reorderedB;  // the same children in another order: not equal as a whole tree
  for (auto it = productB.rbegin(); it != productB.rend(); ++it) reorderedB.push_back(*it);
  const ptree otherProduct = product("Other", "codeC", "16", "ami-c");

  struct Case {
    const char* what;
    std::vector<ptree> products;
    ptree current;
    int index;
  };
  // The fourth case shows why one pass isn't enough. pricierB at index 0 is already the same
  // product as the current one, but productB at index 1 equals it in full, so the answer is 1.
  const Case cases[] = {
      {"equal to the second", {productA, productB}, productB, 1},
      {"second except its price", {productA, productB}, pricierB, 1},
      {"children in another order", {productA, productB}, reorderedB, 1},
      {"the whole tree wins over an earlier same product", {pricierB, productB}, productB, 1},
      {"nothing alike", {productA, productB}, otherProduct, 0},
      {"empty list", {}, productB, 0},
  };
  for (const Case& c : cases) {
    evo::Cloud_settings record;
    record.products = c.products;
    record.current_product = c.current;
    EXPECT_EQ(CloudState::currentProductIndex(record), c.index) << c.what;
  }
}

TEST(CloudStateQueries, SelectingOutsideTheListChangesNothing) {
  evo::Cloud_settings record;
  record.products = {productA, productB};
  // Below the list, exactly one past its end (two offers, so 2), and far beyond it.
  for (int index : {-1, 2, 100}) {
    CloudState::selectProduct(record, index);
    EXPECT_TRUE(record.current_product.empty()) << index;
  }
  CloudState::selectProduct(record, 1);
  EXPECT_TRUE(record.current_product == productB);
  CloudState::selectProduct(record, 0);
  EXPECT_TRUE(record.current_product == productA);
}

// Only product_code, total_cores and ami_id decide; a renamed or repriced offer is still the same
// product. This is what lets a saved choice be found again in a newer list of offers.
TEST(CloudStateQueries, SameProductByCodeCoresAndImage) {
  struct Case {
    const char* key;
    const char* value;  // nullptr: the key removed
    bool same;
  };
  const Case cases[] = {
      {"product_code", "other", false}, {"total_cores", "33", false},
      {"ami_id", "ami-z", false},       {"total_cores", nullptr, false},
      {"name", "Renamed", true},        {"total_price", "0.01", true},
      {"purchase_url", nullptr, true},  {"instances", "5", true},
  };
  for (const Case& c : cases) {
    ptree changed = productA;
    if (c.value) changed.put(c.key, c.value);
    else changed.erase(c.key);
    // Asked both ways round, because the answer must not depend on which side lacks the key.
    EXPECT_EQ(CloudState::isSameProduct(productA, changed), c.same) << c.key;
    EXPECT_EQ(CloudState::isSameProduct(changed, productA), c.same) << c.key;
  }
  // A missing key reads as empty text.
  ptree emptyCode = productA;
  // put replaces the text of the existing child, so the key is present but empty here, while the
  // other copy has no such key.
  emptyCode.put("product_code", "");
  ptree noCode = productA;
  noCode.erase("product_code");
  EXPECT_TRUE(CloudState::isSameProduct(emptyCode, noCode));
}

// Adds one condition at a time: the registered pair and access key alone aren't enough, the secret
// completes them, and another access key loses the activation, since registrations are kept per
// key and code.
TEST(CloudStateQueries, ActivationNeedsBothKeysAndTheRegisteredPair) {
  evo::Cloud_settings record;
  record.activated.insert({"AKID1", "codeA"});
  record.access_key = "AKID1";
  EXPECT_FALSE(CloudState::isProductActivated(record, "codeA")) << "no secret key";
  record.secret_key = "secret";
  EXPECT_TRUE(CloudState::isProductActivated(record, "codeA"));
  EXPECT_FALSE(CloudState::isProductActivated(record, "codeB"));
  EXPECT_TRUE(CloudState::isProductActivated(record, ""));
  record.access_key = "AKID2";
  EXPECT_FALSE(CloudState::isProductActivated(record, "codeA")) << "registered for another key";
}

TEST(CloudStateQueries, InstancesCountByTheirStateCode) {
  struct Case {
    const char* code;
    int running, pending, active;
  };
  // The code is compared as a whole text. Read leniently as a number, "" would become 0 and count
  // as pending, and "16x" would become 16 and count as running.
  const Case cases[] = {
      {"16", 1, 0, 1}, {"0", 0, 1, 1}, {"48", 0, 0, 0}, {nullptr, 0, 0, 0},
      {"", 0, 0, 0},   {"16x", 0, 0, 0}, {"80", 0, 0, 0},
  };
  for (const Case& c : cases) {
    evo::Cloud_settings record;
    record.servers = {instance("i-1", c.code)};
    const std::string what = c.code ? c.code : "(none)";
    EXPECT_EQ(CloudState::runningInstanceCount(record), c.running) << what;
    EXPECT_EQ(CloudState::pendingInstanceCount(record), c.pending) << what;
    EXPECT_EQ(CloudState::activeInstanceCount(record), c.active) << what;
  }
  evo::Cloud_settings record;
  // Two with 16 and one with 0 make three active; the one with 48 counts nowhere.
  record.servers = {instance("i-1", "16"), instance("i-2", "0"), instance("i-3", "16"),
                    instance("i-4", "48")};
  EXPECT_EQ(CloudState::runningInstanceCount(record), 2);
  EXPECT_EQ(CloudState::pendingInstanceCount(record), 1);
  EXPECT_EQ(CloudState::activeInstanceCount(record), 3);
}

// Empty texts leave no children at all rather than empty ones, so only the identifier and the time
// remain. With no message to drop, the queued copy equals the logged one.
TEST_F(CloudStateTest, AnEventWithNoTextsIsStampedOnly) {
  CloudState::logEvent(record, "", "", "");
  ASSERT_EQ(record.log.size(), 1u);
  ASSERT_EQ(record.log_queue.size(), 1u);
  EXPECT_EQ(record.log.front().first, "item");
  EXPECT_EQ(record.log_queue.front().first, "item");
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"event_uuid", "local_time"}));
  EXPECT_TRUE(lastLogged() == lastQueued());
  EXPECT_EQ(lastLogged().get<std::string>("local_time"), fixed_local_time_text);
  // Lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(lastLogged().get<std::string>("event_uuid"), uuid));
}

// The fixed clock gives both events the same time, so the identifier is the only thing that can
// tell them apart.
TEST_F(CloudStateTest, EventsOfOneSecondDifferOnlyInTheirIdentifiers) {
  CloudState::logEvent(record, "a", "", "");
  CloudState::logEvent(record, "a", "", "");
  const ptree& first = record.log.front().second;
  const ptree& second = record.log.back().second;
  EXPECT_EQ(first.get<std::string>("local_time"), second.get<std::string>("local_time"));
  EXPECT_NE(first.get<std::string>("event_uuid"), second.get<std::string>("event_uuid"));
}

TEST_F(CloudStateTest, AppendingReplacesAStampAndDropsEveryMessageFromTheQueue) {
  ptree event;
  event.put("type", "custom");
  event.add("message", "one");
  // Creates event_uuid with a child of its own. Putting a new text there would leave that child
  // behind, so the stamp has to replace the whole node.
  event.put("event_uuid.nested", "stale");
  event.add("message", "two");
  CloudState::appendEvent(record, event);
  // The stamp keeps its old place between the two messages, while local_time, which wasn't there
  // yet, goes to the end.
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"type", "message", "event_uuid", "message", "local_time"}));
  EXPECT_TRUE(lastLogged().get_child("event_uuid").empty()) << "the whole child is replaced";
  EXPECT_EQ(child_keys(lastQueued()), (Keys{"type", "event_uuid", "local_time"}));
}

TEST_F(CloudStateTest, AssigningKeysRecordsAnEventWithoutThem) {
  CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
  EXPECT_TRUE(CloudState::hasKeys(record));
  EXPECT_EQ(CloudState::accessKey(record), "AKIDEXAMPLE");
  EXPECT_EQ(CloudState::secretKey(record), "s3cret");
  EXPECT_EQ(store->lookup(cloudSecretKeyService, "AKIDEXAMPLE"), "s3cret");

  // The list of children is checked in full, so a key added to the event under any name would fail
  // here.
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"type", "message", "event_uuid", "local_time"}));
  EXPECT_EQ(lastLogged().get<std::string>("type"), "assign_keys");
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Assigned security keys");
  EXPECT_EQ(child_keys(lastQueued()), (Keys{"type", "event_uuid", "local_time"}));
  // The logged and the queued copy share one identifier, so the two can be matched later.
  EXPECT_EQ(lastQueued().get<std::string>("event_uuid"), lastLogged().get<std::string>("event_uuid"));
}

TEST_F(CloudStateTest, TheStoreHoldsAtMostTheCurrentKey) {
  using Entries = std::map<std::pair<std::string, std::string>, std::string>;
  // The memory store files a secret under its service and account, so an expected entry needs
  // both.
  const auto key = [](const char* id) { return std::make_pair(std::string(cloudSecretKeyService), std::string(id)); };
  // Another service's secret (the feature code's) is not the account's and stays.
  store->store("other-service", "x", "kept");
  const std::pair<std::string, std::string> other{"other-service", "x"};

  CloudState::assignKeys(record, "AKID1", "first");
  CloudState::assignKeys(record, "AKID2", "second");
  EXPECT_EQ(store->secrets(), (Entries{{key("AKID2"), "second"}, {other, "kept"}})) << "a new ID";
  CloudState::assignKeys(record, "AKID2", "third");
  EXPECT_EQ(store->secrets(), (Entries{{key("AKID2"), "third"}, {other, "kept"}})) << "the same ID";
  // An empty secret removes the entry of its ID instead of filing an empty one.
  CloudState::assignKeys(record, "AKID2", "");
  EXPECT_EQ(store->secrets(), (Entries{{other, "kept"}})) << "no secret: nothing current to file";

  // An entry an older version left behind under an earlier ID goes with the sign-out.
  store->store(cloudSecretKeyService, "AKIDOLD", "left behind");
  CloudState::assignKeys(record, "AKID3", "fourth");
  CloudState::clearAccount(record);
  EXPECT_EQ(store->secrets(), (Entries{{other, "kept"}}));
}

// The value holds the product code and the message repeats it in words. Only the message is
// dropped from the queue, so the code is still sent on.
TEST_F(CloudStateTest, RegisteringAProductRecordsItsCode) {
  CloudState::assignKeys(record, "AKID1", "secret");
  CloudState::registerProduct(record, "AKID1", "codeA");
  EXPECT_TRUE(CloudState::isProductActivated(record, "codeA"));
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"type", "value", "message", "event_uuid", "local_time"}));
  EXPECT_EQ(lastLogged().get<std::string>("type"), "register_product");
  EXPECT_EQ(lastLogged().get<std::string>("value"), "codeA");
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Activated the product: codeA");
  EXPECT_EQ(child_keys(lastQueued()), (Keys{"type", "value", "event_uuid", "local_time"}));
}

// Clearing removes the keys, the registrations and the filed secret but not the log, where the
// event joins the earlier ones. Afterwards only the empty product code still counts as activated.
TEST_F(CloudStateTest, ClearingTheAccountRecordsFirstThenForgets) {
  CloudState::assignKeys(record, "AKID1", "secret");
  CloudState::registerProduct(record, "AKID1", "codeA");
  CloudState::clearAccount(record);
  EXPECT_EQ(loggedTypes(), (Keys{"assign_keys", "register_product", "clear_account"}));
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Cleared account information");
  EXPECT_FALSE(CloudState::hasKeys(record));
  EXPECT_TRUE(CloudState::accessKey(record).empty());
  EXPECT_TRUE(CloudState::secretKey(record).empty());
  EXPECT_TRUE(record.activated.empty());
  EXPECT_FALSE(CloudState::isProductActivated(record, "codeA"));
  EXPECT_TRUE(CloudState::isProductActivated(record, ""));
  EXPECT_TRUE(store->secrets().empty());
}

// No session is open here, so the first call adds a "stop" without a "cloud_session" after it.
TEST_F(CloudStateTest, ShutdownRecordsStopOnlyWhenNothingIsActive) {
  CloudState::logShutdown(record);
  EXPECT_EQ(loggedTypes(), (Keys{"stop"}));
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"type", "message", "event_uuid", "local_time"}));
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Shutdown the cloud");

  // One running instance makes the active count 1, so the cloud hasn't ended and the second call
  // must add nothing.
  record.servers = {instance("i-1", "16")};
  CloudState::logShutdown(record);
  EXPECT_EQ(record.log.size(), 1u) << "an active instance and no session: nothing";
}

// A start while a session is open first closes that session, which adds "stop" and
// "cloud_session", and only then records itself. Without this the first session's data would be
// overwritten before it was logged.
TEST_F(CloudStateTest, TwoSessionStartsCloseTheFirstSession) {
  record.current_product = productA;
  record.purpose = "tests";
  CloudState::logSessionStart(record);
  EXPECT_EQ(loggedTypes(), (Keys{"start"}));
  EXPECT_EQ(child_keys(lastLogged()), (Keys{"type", "product", "message", "event_uuid", "local_time"}));
  EXPECT_TRUE(lastLogged().get_child("product") == productA) << "the start keeps the whole product";
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Started cloud type: Small");
  EXPECT_EQ(child_keys(lastQueued()), (Keys{"type", "product", "event_uuid", "local_time"}));
  EXPECT_EQ(child_keys(record.session), (Keys{"type", "start_time", "product", "purpose"}));

  CloudState::logSessionStart(record);
  EXPECT_EQ(loggedTypes(), (Keys{"start", "stop", "cloud_session", "start"}));
  // The third event, after "start" and "stop": the session itself, with its stop time and the
  // usual stamps added behind its own children.
  const ptree& closed = std::next(record.log.begin(), 2)->second;
  EXPECT_EQ(child_keys(closed), (Keys{"type", "start_time", "product", "purpose", "stop_time",
                                      "event_uuid", "local_time"}));
  EXPECT_EQ(closed.get<std::string>("start_time"), fixed_local_time_text);
  EXPECT_EQ(closed.get<std::string>("stop_time"), fixed_local_time_text);
  EXPECT_EQ(closed.get<std::string>("purpose"), "tests");
  // The session's copy of the product leaves out purchase_url, unlike the start event, which keeps
  // the product whole.
  ptree withoutLink = productA;
  withoutLink.erase("purchase_url");
  EXPECT_TRUE(closed.get_child("product") == withoutLink);
  EXPECT_TRUE(std::next(record.log_queue.begin(), 2)->second == closed) << "no message: the same";
  EXPECT_FALSE(record.session.empty()) << "the second session is open";
}

TEST_F(CloudStateTest, AStartWithoutAProductNamesNone) {
  CloudState::logSessionStart(record);
  EXPECT_EQ(lastLogged().get<std::string>("message"), "Started cloud type: ");
  // get_child throws on a missing child, so this also shows that the product is present, only
  // empty.
  EXPECT_TRUE(lastLogged().get_child("product").empty());
}

TEST_F(CloudStateTest, ListingKeepsOnlyTheProgramsGroupInOrder) {
  // An instance made without a group argument belongs to the program's own group. So i-2 and i-4
  // are to stay, and i-4 does so although it isn't active: the group decides, not the state.
  std::vector<ptree> listing = {instance("i-1", "16", "default"), instance("i-2", "16"),
                                instance("i-3", "0", "other"), instance("i-4", "48"),
                                instance("i-5", "0", "default")};
  // Takes the group from the last entry, i-5; an instance without one is treated as someone
  // else's.
  listing.back().erase("groupSet");
  const std::vector<ptree> previous = {instance("i-0", "48")};
  record.servers = previous;
  // Takes the list by reference and hands the old one back in it, so a caller must not go on using
  // it as the new listing.
  CloudState::setServers(record, listing);
  ASSERT_EQ(record.servers.size(), 2u);
  EXPECT_EQ(record.servers[0].get<std::string>("instanceId"), "i-2");
  EXPECT_EQ(record.servers[1].get<std::string>("instanceId"), "i-4");
  EXPECT_TRUE(listing == previous) << "the caller gets the previous list back";
  // The only earlier instance had code 48, so the active count was 0 before and this listing ends
  // nothing.
  EXPECT_TRUE(record.log.empty()) << "nothing had been active";
}

TEST_F(CloudStateTest, AListingThatEndsTheCloudRecordsItsEnd) {
  record.current_product = productA;
  std::vector<ptree> first = {instance("i-1", "16"), instance("i-2", "0")};
  // Makes the cloud active, with one running and one pending instance, so that the next listing
  // has something to end.
  CloudState::setServers(record, first);
  CloudState::logSessionStart(record);

  // Still running, but in another group: it is filtered out before the count, so the active count
  // falls from 2 to 0 and the end is recorded.
  std::vector<ptree> others = {instance("i-1", "16", "default")};
  CloudState::setServers(record, others);
  EXPECT_TRUE(record.servers.empty());
  EXPECT_EQ(loggedTypes(), (Keys{"start", "stop", "cloud_session"}));
  EXPECT_TRUE(record.session.empty());

  std::vector<ptree> none;
  // The count goes from 0 to 0. Only the step from active to inactive is an event, so repeated
  // empty listings don't fill the log.
  CloudState::setServers(record, none);
  EXPECT_EQ(record.log.size(), 3u) << "nothing was active any more";
}

TEST_F(CloudStateTest, NoEventHoldsAKey) {
  record.current_product = productA;
  CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
  CloudState::registerProduct(record, "AKIDEXAMPLE", "codeA");
  CloudState::logSessionStart(record);
  CloudState::logShutdown(record);
  CloudState::clearAccount(record);
  // Pins the kinds of events first, so that the walk below is known to look at each of the six.
  EXPECT_EQ(loggedTypes(), (Keys{"assign_keys", "register_product", "start", "stop",
                                 "cloud_session", "clear_account"}));
  // A std::function, because the lambda calls itself by this name. The path it passes down tells
  // where in the tree a key was found.
  std::function<void(const ptree&, const std::string&)> walk = [&](const ptree& t,
                                                                  const std::string& path) {
    for (const std::string& key : {std::string("s3cret"), std::string("AKIDEXAMPLE")}) {
      EXPECT_EQ(t.data().find(key), std::string::npos) << path;
    }
    for (const auto& child : t) {
      EXPECT_EQ(child.first.find("s3cret"), std::string::npos) << path;
      walk(child.second, path + "." + child.first);
    }
  };
  walk(record.log, "log");
  walk(record.log_queue, "log_queue");
}

// The instance listing, the event log and the update check's taking of the queue, at once.
TEST(CloudStateThreads, ListingLoggingAndSendingRace) {
  evo::Cloud_settings record(std::make_shared<plx_test::MemorySecretStore>());
  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
  // Neither atomic nor locked: the update check's thread alone writes this and takenIds while the
  // threads run, and the test reads them only after the joins.
  std::size_t taken = 0;
  std::set<std::string> takenIds;

  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // a listing that turns the cloud on and off
    for (int i = 0; !stop; ++i) {
      std::vector<ptree> listing;
      // Even passes list one instance of the program's group and odd passes none, so the cloud
      // keeps starting and ending, and its end is logged beside the other threads' events.
      if (i % 2 == 0) listing = {instance("i-1", "16"), instance("i-2", "0", "default")};
      CloudState::setServers(record, listing);
    }
  });
  threads.emplace_back([&] {  // sessions and queries beside it
    while (!stop) {
      CloudState::logSessionStart(record);
      CloudState::activeInstanceCount(record);
      CloudState::logShutdown(record);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      CloudState::logEvent(record, "test", std::to_string(i), "message");
      // Counted after the event is logged. A thread sees the stop only between passes, so the
      // count is exact once it has been joined.
      ++logged;
    }
  });
  threads.emplace_back([&] {  // the update check
    while (!stop) {
      ptree queue;
      {
        // The lock covers only the swap, which takes the whole queue and leaves an empty one.
        // Taking a copy and clearing later under another lock would lose events logged in between.
        std::lock_guard<std::recursive_mutex> guard(record.lock);
        queue.swap(record.log_queue);
      }
      taken += queue.size();
      for (const auto& item : queue) takenIds.insert(item.second.get<std::string>("event_uuid"));
      std::this_thread::yield();
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop = true;
  // Needed before the totals are read, and before the record the threads refer to goes out of
  // scope.
  for (auto& t : threads) t.join();

  std::lock_guard<std::recursive_mutex> guard(record.lock);
  // The events no pass of the update check took. Together with takenIds they must cover the whole
  // log.
  for (const auto& item : record.log_queue) takenIds.insert(item.second.get<std::string>("event_uuid"));
  // Each event enters the log and the queue together, so with 10 logged and 7 taken, 3 must be
  // left. A different sum means an event was lost or queued twice.
  EXPECT_EQ(record.log.size(), taken + record.log_queue.size()) << "every event queued once";
  // The set drops repeated identifiers, so it would be smaller than the log if two events shared
  // one.
  EXPECT_EQ(takenIds.size(), record.log.size()) << "identifiers are unique";
  int tests = 0;
  for (const auto& item : record.log) {
    EXPECT_EQ(item.first, "item");
    if (item.second.get("type", "") == "test") ++tests;
  }
  EXPECT_EQ(tests, logged.load());
  // Without this, a logging thread that never ran would satisfy the comparison above with 0 on
  // both sides.
  EXPECT_GT(logged.load(), 0);
}

}  // namespace
