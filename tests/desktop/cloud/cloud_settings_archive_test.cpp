// The cloud record's archive: element order and form, the secret key kept out of it and
// found again in the secret store, older archives that held the key, and damaged archives.

#include "desktop/cloud/cloud_settings.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/cloud_test_support.hpp"
#include "support/archive_text.hpp"
#include "support/comma_locale.hpp"
#include "utility/archive_io.hpp"

#include <boost/property_tree/ptree_serialization.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plx_test::child_keys;
using plx_test::instance;
using plx_test::product;
using plx_test::tree_of;
using ptree = boost::property_tree::ptree;
using Keys = std::vector<std::string>;

// Must stay equal to the element name the first test looks up under "boost_serialization"; the
// saves and loads here all pass it.
const char* const rootName = "cloud_settings";

std::string save(const evo::Cloud_settings& record) { return plx_test::to_xml(record, rootName); }

// Only the first match is replaced. A missing `from` is reported as a failure and the text comes
// back unchanged, so a test can't pass on an edit that never took place.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A record with something in every archived member, built without random identifiers.
evo::Cloud_settings fullRecord(std::shared_ptr<SecretStore> store = nullptr) {
  // The members are set directly rather than through CloudState, so nothing is logged with a fresh
  // identifier and the secret isn't filed by this function, even when a store is given.
  evo::Cloud_settings r(std::move(store));
  r.access_key = "AKIDEXAMPLE";
  r.secret_key = "s3cret";
  // The ampersand and angle brackets make the XML escaping part of each comparison, as do the line
  // break and quotes in description_text further down.
  r.current_product = product("Small & <fast>", "codeA", "32", "ami-a");
  r.activated = {{"AKIDEXAMPLE", "codeA"}, {"AKIDOLD", "codeB"}};
  r.products = {product("Small & <fast>", "codeA", "32", "ami-a"),
                product("Large", "codeB", "64", "ami-b", "2.50")};
  r.servers = {instance("i-1", "16"), instance("i-2", "0")};
  r.purpose = "benchmarks";
  ptree event = tree_of({{"type", "assign_keys"},
                         {"message", "Assigned security keys"},
                         {"event_uuid", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                         {"local_time", "2014-Jun-15 08:05:09"}});
  r.log.push_back(ptree::value_type("item", event));
  // The log already holds its own copy of the event, so erasing the message here changes only the
  // queued one. That matches what CloudState::appendEvent leaves in the two lists.
  event.erase("message");
  r.log_queue.push_back(ptree::value_type("item", event));
  r.description_title = "Cloud offer";
  r.description_text = "Line one\nline \"two\"";
  return r;
}

// Leaves out secret_key on purpose: the archive writes it empty, so a loaded record and its source
// may differ there. The session, the store and the migration flag aren't compared either; tests
// that care check them on their own.
void expectSameArchivedMembers(const evo::Cloud_settings& a, const evo::Cloud_settings& b) {
  EXPECT_EQ(a.access_key, b.access_key);
  EXPECT_TRUE(a.current_product == b.current_product);
  EXPECT_EQ(a.activated, b.activated);
  EXPECT_TRUE(a.products == b.products);
  EXPECT_TRUE(a.servers == b.servers);
  EXPECT_EQ(a.purpose, b.purpose);
  EXPECT_TRUE(a.log == b.log);
  EXPECT_TRUE(a.log_queue == b.log_queue);
  EXPECT_EQ(a.description_title, b.description_title);
  EXPECT_EQ(a.description_text, b.description_text);
}

// The record in the library's own forms: its property-tree serialization and its set and
// vector collections.
struct LibraryForm {
  // Not owned: the record must outlive the to_xml call. It is const, so this form can only be
  // written, never read back.
  const evo::Cloud_settings* r;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    using boost::serialization::make_nvp;
    // Stands in for the secret, so the element is present and in its place but has no text,
    // whatever the record holds in memory.
    std::string empty;
    ar& make_nvp("access_key", r->access_key);
    ar& make_nvp("secret_key", empty);
    ar& make_nvp("current_product", r->current_product);
    ar& make_nvp("activated", r->activated);
    ar& make_nvp("products", r->products);
    ar& make_nvp("servers", r->servers);
    ar& make_nvp("purpose", r->purpose);
    ar& make_nvp("log", r->log);
    ar& make_nvp("log_queue", r->log_queue);
    ar& make_nvp("description_title", r->description_title);
    ar& make_nvp("description_text", r->description_text);
  }
};

TEST(CloudSettingsArchive, ElementsInTheirOrderWithTheSecretEmpty) {
  const std::string xml = save(fullRecord());
  std::istringstream in(xml);
  ptree document;
  boost::property_tree::read_xml(in, document);
  // The property tree's XML reader puts an element's attributes into a child called "<xmlattr>",
  // which is why that key leads the list of members.
  Keys elements = child_keys(document.get_child("boost_serialization.cloud_settings"));
  EXPECT_EQ(elements, (Keys{"<xmlattr>", "access_key", "secret_key", "current_product",
                            "activated", "products", "servers", "purpose", "log", "log_queue",
                            "description_title", "description_text"}));
  EXPECT_EQ(document.get<std::string>("boost_serialization.cloud_settings.<xmlattr>.version"), "0");
  EXPECT_EQ(document.get<std::string>("boost_serialization.cloud_settings.secret_key"), "");
  EXPECT_EQ(xml.find("s3cret"), std::string::npos);
}

// Compares whole texts, so the record's own writer must agree with boost's collections in counts,
// item names and the class attributes boost writes where it first meets a type.
TEST(CloudSettingsArchive, WrittenInTheLibrarysOwnForms) {
  const evo::Cloud_settings record = fullRecord();
  EXPECT_EQ(save(record), plx_test::to_xml(LibraryForm{&record}, rootName));
  // Also when the first tree has no children, so that classes are met in another order.
  evo::Cloud_settings sparse = fullRecord();
  // With no children here, the type of a tree's child is first met later, inside products; with
  // activated empty, its pair of strings isn't met at all. The class attributes move accordingly,
  // and the record's writer has to follow.
  sparse.current_product.clear();
  sparse.activated.clear();
  EXPECT_EQ(save(sparse), plx_test::to_xml(LibraryForm{&sparse}, rootName));
}

// Guards files already on users' disks. The exact match is possible because fullRecord has fixed
// identifiers and times; a deliberate change of layout would need a new golden file as well as a
// reader for the old one.
TEST(CloudSettingsArchive, GoldenFileKeepsItsLayout) {
  const std::string golden =
      plx_test::read_file(std::string(PLX_TEST_DATA_DIR) + "/cloud_settings_v0.xml");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(save(fullRecord()), golden);
  evo::Cloud_settings loaded;
  plx_test::from_xml(golden, rootName, loaded);
  expectSameArchivedMembers(loaded, fullRecord());
}

TEST(CloudSettingsArchive, ReadsBackWithTheSecretFromTheStore) {
  auto store = std::make_shared<plx_test::MemorySecretStore>();
  evo::Cloud_settings record = fullRecord(store);
  plx_test::fix_clock(record);
  // fullRecord only sets the member; this call is what files the secret in the store, where the
  // loaded record will look for it under the same access key.
  CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
  // Opens a session, so that the check for an empty session after loading has something to prove.
  CloudState::logSessionStart(record);
  const std::string xml = save(record);
  EXPECT_EQ(xml.find("s3cret"), std::string::npos);

  evo::Cloud_settings loaded(store);
  plx_test::from_xml(xml, rootName, loaded);
  expectSameArchivedMembers(loaded, record);
  EXPECT_EQ(CloudState::secretKey(loaded), "s3cret");
  EXPECT_TRUE(loaded.session.empty()) << "the open session is not archived";
  EXPECT_FALSE(loaded.secret_key_migrated);
  EXPECT_TRUE(loaded.secret_store == store);
}

// Follows one key through the move: read from the old text, filed under the access key, left empty
// by the next save, then found in the store by a second load. The flag is set only by the load
// that met a key in the archive.
TEST(CloudSettingsArchive, AnOlderArchivesSecretMovesToTheStore) {
  const std::string current = save(fullRecord());
  const std::string older =
      replaceOnce(current, "<secret_key></secret_key>", "<secret_key>legacy-secret</secret_key>");
  auto store = std::make_shared<plx_test::MemorySecretStore>();
  evo::Cloud_settings loaded(store);
  plx_test::from_xml(older, rootName, loaded);
  EXPECT_TRUE(CloudState::hasKeys(loaded));
  EXPECT_EQ(CloudState::secretKey(loaded), "legacy-secret");
  EXPECT_EQ(store->lookup(cloudSecretKeyService, "AKIDEXAMPLE"), "legacy-secret");
  EXPECT_TRUE(loaded.secret_key_migrated);

  const std::string rewritten = save(loaded);
  EXPECT_NE(rewritten.find("<secret_key></secret_key>"), std::string::npos);
  EXPECT_EQ(rewritten.find("legacy-secret"), std::string::npos);

  evo::Cloud_settings again(store);
  plx_test::from_xml(rewritten, rootName, again);
  EXPECT_EQ(CloudState::secretKey(again), "legacy-secret");
  EXPECT_FALSE(again.secret_key_migrated);
}

// The secret lies well before the damage, so it has been read by the time the load fails. Filing
// it must therefore wait until the closing tag has been read.
TEST(CloudSettingsArchive, ADamagedOlderArchiveFilesNothing) {
  const std::string older = replaceOnce(save(fullRecord()), "<secret_key></secret_key>",
                                        "<secret_key>legacy-secret</secret_key>");
  const std::size_t trailer = older.rfind("</boost_serialization>");
  ASSERT_NE(trailer, std::string::npos);
  // The first text lacks the closing tag altogether, the second stops in the middle of it; both
  // keep the record's own elements whole.
  for (const std::string& damaged : {older.substr(0, trailer), older.substr(0, trailer) + "</boost_serializ"}) {
    auto store = std::make_shared<plx_test::MemorySecretStore>();
    evo::Cloud_settings loaded(store);
    EXPECT_THROW(plx_test::from_xml(damaged, rootName, loaded), hv::archive_error);
    EXPECT_TRUE(store->secrets().empty()) << "the key of an archive that was not read is not filed";
    EXPECT_FALSE(CloudState::hasKeys(loaded));
    EXPECT_FALSE(loaded.secret_key_migrated);
  }
}

// A store that refuses and a null store must behave alike: the key works for as long as the record
// lives, isn't written to the archive, and has to be entered again after a load.
TEST(CloudSettingsArchive, WithoutAStoreTheSecretStaysInMemory) {
  for (const bool withUnavailableStore : {true, false}) {
    SCOPED_TRACE(withUnavailableStore ? "unavailable store" : "no store");
    auto unavailable = std::make_shared<plx_test::UnavailableSecretStore>();
    std::shared_ptr<SecretStore> store;
    if (withUnavailableStore) store = unavailable;
    evo::Cloud_settings record(store);
    plx_test::fix_clock(record);
    CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
    EXPECT_TRUE(CloudState::hasKeys(record));
    const std::string xml = save(record);
    EXPECT_EQ(xml.find("s3cret"), std::string::npos);

    evo::Cloud_settings loaded(store);
    plx_test::from_xml(xml, rootName, loaded);
    // Only the access key survives the round trip, and hasKeys needs both halves.
    EXPECT_FALSE(CloudState::hasKeys(loaded));
    EXPECT_EQ(CloudState::accessKey(loaded), "AKIDEXAMPLE");

    // An older archive's key still works, and the next save drops it from the disk.
    evo::Cloud_settings older(store);
    plx_test::from_xml(replaceOnce(xml, "<secret_key></secret_key>", "<secret_key>s3cret</secret_key>"),
                       rootName, older);
    EXPECT_TRUE(CloudState::hasKeys(older));
    // Set although no store took the key: the flag tells that the archive held one, not that it
    // was filed.
    EXPECT_TRUE(older.secret_key_migrated);
    EXPECT_EQ(save(older).find("s3cret"), std::string::npos);
  }
}

TEST(CloudSettingsArchive, NoLineOfTheArchiveHoldsTheSecret) {
  auto store = std::make_shared<plx_test::MemorySecretStore>();
  evo::Cloud_settings record(store);
  plx_test::fix_clock(record);
  record.current_product = product("Small", "codeA", "32", "ami-a");
  CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cret");
  CloudState::registerProduct(record, "AKIDEXAMPLE", "codeA");
  CloudState::logSessionStart(record);
  CloudState::logShutdown(record);
  std::istringstream lines(save(record));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  // Shows that the loop above searched a real archive; an empty text would pass it without a
  // single check.
  EXPECT_GT(count, 20);
}

TEST(CloudSettingsArchive, CountsIgnoreTheUsersLocale) {
  plx_test::Comma_locale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  evo::Cloud_settings record;
  // 1200 items, because a count needs four digits before a German locale would group it, as in
  // "1.200", which wouldn't read back as the same number.
  for (int i = 0; i < 1200; ++i)
    record.log.push_back(ptree::value_type("item", tree_of({{"type", "x"}})));
  const std::string xml = save(record);
  EXPECT_NE(xml.find("<count>1200</count>"), std::string::npos);
  evo::Cloud_settings loaded;
  plx_test::from_xml(xml, rootName, loaded);
  EXPECT_EQ(loaded.log.size(), 1200u);
}

TEST(CloudSettingsArchive, ADamagedArchiveFailsAndLeavesTheRecord) {
  const std::string xml = save(fullRecord());
  evo::Cloud_settings deep;
  ptree* node = &deep.log;
  // push_back returns an iterator to the new child, so each pass goes one level down: 1100 trees,
  // each inside the one before. Saving them must work; only the reading is expected to refuse.
  for (int i = 0; i < 1100; ++i) node = &node->push_back(ptree::value_type("item", ptree()))->second;
  const std::string deepXml = save(deep);

  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  // An empty message accepts any error text, since find("") matches at 0; only the nesting case
  // asks for certain words. The "elements swapped" text renames both purpose tags, so it is still
  // well-formed XML and fails only because the reader expects another name there. The huge count
  // must fail for want of items.
  const Case cases[] = {
      {"cut short", xml.substr(0, xml.size() / 2), ""},
      {"no trailer", replaceOnce(xml, "</boost_serialization>", ""), ""},
      {"elements swapped", replaceOnce(replaceOnce(xml, "<purpose>", "<purpose_x>"), "</purpose>", "</purpose_x>"), ""},
      {"a count past the items", replaceOnce(xml, "<count>2</count>", "<count>2000000000</count>"), ""},
      {"nested too deep", deepXml, "nested deeper"},
      {"not an archive", "cloud", ""},
  };
  for (const Case& c : cases) {
    evo::Cloud_settings target = fullRecord();
    // Differs from the archive's "AKIDEXAMPLE". As access_key is the first member archived, a load
    // that filled the record while reading would have overwritten it before it reached most of
    // these faults.
    target.access_key = "kept";
    std::string error;
    try {
      plx_test::from_xml(c.text, rootName, target);
    } catch (const hv::archive_error& e) {
      // Stays empty if nothing is thrown, which the check below reports. An exception of another
      // type isn't caught here and fails the test.
      error = e.what();
    }
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(target.access_key, "kept") << c.what;
  }
}

}  // namespace
