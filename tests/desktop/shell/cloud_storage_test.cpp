/*
 * Checks that a cloud record and the last update reply survive being written to the settings and
 * read back, and that the secret key goes to the secret store instead. The tests save and load
 * through the program's own functions, while helpers here unscramble or replace the stored text to
 * see or damage what lies between. Both sides meet in the application's QSettings, where the
 * scrambling key is built from the last access key ID and the installation's uuid. A change to
 * either identifier therefore makes an earlier record unreadable.
 */
#include "desktop/shell/cloud_storage.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using boost::property_tree::ptree;
using plx_test::MemorySecretStore;

// Syncs first, since QSettings may still hold writes in memory that the file lacks; a file that
// won't open gives empty bytes.
QByteArray settingsFileBytes() {
  QSettings settings;
  settings.sync();
  QFile file(settings.fileName());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stored cloud record as its archive text, unscrambled with the stored identifiers.
std::string storedCloudArchive() {
  const QSettings settings;
  // With the fixture's uuid the key reads AKIDEXAMPLE-1b4e28ba-2fa1-11d2-883f-0016d3cca427; with
  // no ID stored it begins with the dash.
  const QByteArray key = settings.value("ClientInfo/lastCloudAccessId").toString().toUtf8() + '-' +
                         settings.value("ClientInfo/uuid", "0").toString().toUtf8();
  return qUncompress(rc4(key, settings.value("Cloud/settings").toByteArray())).toStdString();
}

// Compresses, then scrambles, the reverse of the reader above. The key comes from the identifiers
// stored at the time of the call, so text stored after a uuid change is readable under the new
// uuid.
void storeCloudArchive(const std::string& archive) {
  QSettings settings;
  const QByteArray key = settings.value("ClientInfo/lastCloudAccessId").toString().toUtf8() + '-' +
                         settings.value("ClientInfo/uuid", "0").toString().toUtf8();
  settings.setValue("Cloud/settings", rc4(key, qCompress(QByteArray::fromStdString(archive))));
}

std::string productTextOf(const evo::Cloud_settings& record) {
  return CloudState::currentProduct(record).get<std::string>("name", "");
}

TEST(Rc4, MatchesThePublishedVectorsAndUndoesItself) {
  EXPECT_EQ(rc4("Key", "Plaintext").toHex(' ').toUpper(), "BB F3 16 E8 D9 40 AF 0A D3");
  EXPECT_EQ(rc4("Wiki", "pedia").toHex().toUpper(), "1021BF0420");
  EXPECT_EQ(rc4("Secret", "Attack at dawn").toHex().toUpper(), "459448701A190F4FA514250A38D4");
  // RC4 XORs the data with a stream made from the key alone, so a second pass with the same key
  // restores the text.
  EXPECT_EQ(rc4("Key", rc4("Key", "round trip")), "round trip");
}

class CloudStorage : public testing::Test {
 protected:
  // Puts the uuid back before each test, because some tests replace it.
  void SetUp() override { QSettings().setValue("ClientInfo/uuid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"); }

  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
};

TEST_F(CloudStorage, TheKeysComeBackAndTheSecretStaysOutOfTheSettings) {
  {
    // The record dies with this block, so the one opened below can get its keys only from the
    // settings and the shared store.
    evo::Cloud_settings record(store);
    CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cr3t");
    saveCloudRecord(record);
  }
  EXPECT_EQ(QSettings().value("ClientInfo/lastCloudAccessId").toString(), "AKIDEXAMPLE");
  EXPECT_TRUE(QSettings().contains("Cloud/settings"));
  EXPECT_FALSE(settingsFileBytes().contains("s3cr3t"));
  EXPECT_EQ(storedCloudArchive().find("s3cr3t"), std::string::npos);
  // Shows that the unscrambling worked: a wrong key would give empty text, in which the search for
  // the secret above would also find nothing.
  EXPECT_NE(storedCloudArchive().find("<cloud_settings"), std::string::npos);
  EXPECT_EQ(store->lookup(cloudSecretKeyService, "AKIDEXAMPLE"), "s3cr3t");

  evo::Cloud_settings reopened(store);
  loadCloudRecord(reopened);
  EXPECT_EQ(CloudState::accessKey(reopened), "AKIDEXAMPLE");
  EXPECT_EQ(CloudState::secretKey(reopened), "s3cr3t");
}

TEST_F(CloudStorage, TheProductInUseIsCopiedForTheUsageReport) {
  evo::Cloud_settings record(store);
  saveCloudRecord(record);
  QSettings settings;
  settings.beginGroup("ClientInfo");
  EXPECT_EQ(settings.value("lastCloudAccessId").toString(), "");
  EXPECT_EQ(settings.value("lastCloudCores").toInt(), 0);
  EXPECT_EQ(settings.value("lastCloudInstances").toInt(), 0);
  for (const char* key : {"lastCloudType", "lastCloudPrice", "lastCloudInstanceType", "lastCloudAmiId",
                          "lastCloudProductCode"}) {
    // The entries must exist even when empty; value() alone can't tell an empty entry from an
    // absent one.
    EXPECT_TRUE(settings.contains(key)) << key;
    EXPECT_EQ(settings.value(key).toString(), "") << key;
  }

  ptree product;
  product.put("name", "Large");
  product.put("total_cores", "64");
  product.put("instances", "many");  // not a number
  product.put("total_price", "$2.50");
  product.put("instance_type", "c5.16xlarge");
  product.put("ami_id", "ami-123");
  product.put("product_code", "pc9");
  record.current_product = product;
  saveCloudRecord(record);
  EXPECT_EQ(settings.value("lastCloudType").toString(), "Large");
  EXPECT_EQ(settings.value("lastCloudCores").toInt(), 64);
  // "many" doesn't convert, so the count reads 0, while the price stays text with its dollar sign.
  EXPECT_EQ(settings.value("lastCloudInstances").toInt(), 0);
  EXPECT_EQ(settings.value("lastCloudPrice").toString(), "$2.50");
  EXPECT_EQ(settings.value("lastCloudInstanceType").toString(), "c5.16xlarge");
  EXPECT_EQ(settings.value("lastCloudAmiId").toString(), "ami-123");
  EXPECT_EQ(settings.value("lastCloudProductCode").toString(), "pc9");

  // An empty access key ID still loads the record at the next start.
  evo::Cloud_settings reopened(store);
  loadCloudRecord(reopened);
  EXPECT_EQ(productTextOf(reopened), "Large");
}

TEST_F(CloudStorage, WhatCannotBeReadLeavesOrResetsTheRecordSilently) {
  evo::Cloud_settings record(store);
  CloudState::assignKeys(record, "AKIDEXAMPLE", "s3cr3t");
  record.purpose = "kept";

  loadCloudRecord(record);  // first start: nothing stored
  EXPECT_EQ(record.purpose, "kept");

  saveCloudRecord(record);
  // Taken before the uuid changes, as the helper could not unscramble the record afterwards.
  const std::string saved = storedCloudArchive();
  QSettings().setValue("ClientInfo/uuid", "another-installation");
  evo::Cloud_settings other(store);
  other.purpose = "as created";
  loadCloudRecord(other);
  EXPECT_EQ(other.purpose, "as created");
  EXPECT_EQ(CloudState::accessKey(other), "");

  // Stored under the new uuid, so it unscrambles and decompresses properly and fails only as an
  // incomplete archive. That resets the record, whereas the wrong key above left it alone.
  storeCloudArchive(saved.substr(0, saved.size() / 2));  // cut short
  evo::Cloud_settings cut(store);
  cut.purpose = "as created";
  loadCloudRecord(cut);
  EXPECT_EQ(cut.purpose, "");  // a fresh record
  EXPECT_EQ(cut.secret_store, store);
}

TEST_F(CloudStorage, AKeyStoredInTheClearMovesToTheStoreAndLeavesTheRecordAtOnce) {
  evo::Cloud_settings record(store);
  record.access_key = "AKIDOLD";
  saveCloudRecord(record);
  std::string archive = storedCloudArchive();
  const std::string empty = "<secret_key></secret_key>";
  const auto at = archive.find(empty);
  // The edit relies on a record without a secret still writing an empty element, which is then
  // filled in.
  ASSERT_NE(at, std::string::npos) << archive;
  archive.replace(at, empty.size(), "<secret_key>old-clear</secret_key>");
  storeCloudArchive(archive);

  evo::Cloud_settings loaded(store);
  loadCloudRecord(loaded);
  EXPECT_EQ(CloudState::secretKey(loaded), "old-clear");
  EXPECT_EQ(store->lookup(cloudSecretKeyService, "AKIDOLD"), "old-clear");
  // Nothing is saved by the test after loading, so the load itself must have rewritten the stored
  // record.
  EXPECT_EQ(storedCloudArchive().find("old-clear"), std::string::npos);
  EXPECT_NE(storedCloudArchive().find(empty), std::string::npos);
}

TEST_F(CloudStorage, TheLastUpdateReplyComesBackUnderTheSameInstallationOnly) {
  ptree reply;
  reply.put("latest.version", "1241");
  // The ampersand and angle brackets must come back unchanged from the stored form.
  reply.put("survey.url", "https://example.test/s?a=1&b=<2>");
  saveUpdateReply(reply);
  ptree loaded;
  ASSERT_TRUE(loadUpdateReply(loaded));
  EXPECT_EQ(loaded, reply);

  QSettings().setValue("ClientInfo/uuid", "another-installation");
  ptree untouched;
  untouched.put("kept", "1");
  EXPECT_FALSE(loadUpdateReply(untouched));
  EXPECT_EQ(untouched.get<std::string>("kept"), "1");

  QSettings().remove("lastUpdate");
  EXPECT_FALSE(loadUpdateReply(untouched));
}

}  // namespace
