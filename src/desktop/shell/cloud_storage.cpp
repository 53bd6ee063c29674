/*
 * Turns a record into a settings value in three steps, XML archive, compression, RC4, and undoes
 * them in reverse order on reading. Both records share the same pair of packing helpers and differ
 * in their key. The key of the cloud record depends on an access key ID that is also stored as a
 * plain entry, so a save has to write both from the same value. A load treats bytes that do not
 * uncompress and an archive that does not parse as separate cases.
 */
#include "desktop/shell/cloud_storage.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "evo/settings/option_tree_archive.hpp"
#include "utility/archive_io.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QSettings>

#include <array>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using boost::property_tree::ptree;
using evo::settings_archive_detail::Option_node;

// Stand-ins for identifiers the store lacks; reading and writing use the same ones.
QByteArray installationId(const QSettings& settings) {
  const QString uuid = settings.value(QStringLiteral("ClientInfo/uuid")).toString();
  return uuid.isEmpty() ? QByteArray("0") : uuid.toUtf8();
}

// With access key ID "AB" and no stored identifier the key is "AB-0"; a change of either part
// makes an earlier record unreadable.
QByteArray cloudKey(const QByteArray& accessKey, const QSettings& settings) {
  return accessKey + '-' + installationId(settings);
}

// Compression comes first because scrambled bytes hardly shrink.
QByteArray pack(const std::string& archive, const QByteArray& key) {
  return rc4(key, qCompress(QByteArray::fromStdString(archive)));
}

// Empty when the bytes do not unscramble into a compressed text.
std::string unpack(const QByteArray& stored, const QByteArray& key) {
  // RC4 itself cannot fail: a wrong key just yields other bytes, which qUncompress rejects with an
  // empty array.
  return qUncompress(rc4(key, stored)).toStdString();
}

std::string productText(const ptree& product, const char* field) {
  return product.get<std::string>(field, "");
}

// The default also stands in for a value that does not convert to an int.
int productNumber(const ptree& product, const char* field) {
  return product.get<int>(field, 0);
}

}  // namespace

QByteArray rc4(const QByteArray& key, QByteArray data) {
  // An empty key would make the modulo below divide by zero.
  if (key.isEmpty()) return data;
  std::array<unsigned char, 256> s;
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // For the key "ab", step 0 gives j = 0 + 0 + 97 = 97 and step 1 gives j = 97 + 1 + 98 = 196.
    j = (j + s[i] + static_cast<unsigned char>(key[static_cast<int>(i % key.size())])) & 0xff;
    std::swap(s[i], s[j]);
  }
  unsigned i = 0;
  j = 0;
  for (char& byte : data) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    std::swap(s[i], s[j]);
    // The mask depends on the key and the byte's position, not on the data, so a second pass with
    // the same key cancels the first.
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ s[(s[i] + s[j]) & 0xff]);
  }
  return data;
}

void saveCloudRecord(evo::Cloud_settings& record) {
  std::ostringstream archive;
  hv::save_xml_archive(archive, "cloud_settings", record);
  std::string accessKey;
  ptree product;
  {
    // Both are copied under one lock so that they match; the settings are written after its
    // release.
    std::lock_guard<std::recursive_mutex> guard(record.lock);
    accessKey = record.access_key;
    product = CloudState::currentProduct(record);
  }
  QSettings settings;
  const QByteArray accessId = QByteArray::fromStdString(accessKey);
  settings.setValue(QStringLiteral("Cloud/settings"), pack(archive.str(), cloudKey(accessId, settings)));
  // Opened only now: inside the group, the full paths used above, "ClientInfo/uuid" among them,
  // would resolve below "ClientInfo".
  settings.beginGroup(QStringLiteral("ClientInfo"));
  settings.setValue(QStringLiteral("lastCloudAccessId"), QString::fromStdString(accessKey));
  settings.setValue(QStringLiteral("lastCloudType"), QString::fromStdString(productText(product, "name")));
  settings.setValue(QStringLiteral("lastCloudCores"), productNumber(product, "total_cores"));
  settings.setValue(QStringLiteral("lastCloudInstances"), productNumber(product, "instances"));
  settings.setValue(QStringLiteral("lastCloudPrice"),
                    QString::fromStdString(productText(product, "total_price")));
  settings.setValue(QStringLiteral("lastCloudInstanceType"),
                    QString::fromStdString(productText(product, "instance_type")));
  settings.setValue(QStringLiteral("lastCloudAmiId"), QString::fromStdString(productText(product, "ami_id")));
  settings.setValue(QStringLiteral("lastCloudProductCode"),
                    QString::fromStdString(productText(product, "product_code")));
  settings.endGroup();
}

void loadCloudRecord(evo::Cloud_settings& record) {
  std::string archive;
  {
    const QSettings settings;
    const QByteArray stored = settings.value(QStringLiteral("Cloud/settings")).toByteArray();
    if (stored.isEmpty()) return;
    // The plain entry is needed here, since the ID inside the record can be read only once the key
    // is known.
    const QByteArray accessId =
        settings.value(QStringLiteral("ClientInfo/lastCloudAccessId")).toString().toUtf8();
    archive = unpack(stored, cloudKey(accessId, settings));
  }
  if (archive.empty()) return;
  try {
    hv::load_xml_archive(std::string_view(archive), "cloud_settings", record);
  } catch (...) {
    // The failed load may have filled part of the record, so all of it is replaced.
    evo::Cloud_settings fresh(record.secret_store);
    fresh.local_clock = record.local_clock;
    record = fresh;
    return;
  }
  bool migrated = false;
  {
    std::lock_guard<std::recursive_mutex> guard(record.lock);
    // Read and cleared together, so that one migration causes one rewrite.
    migrated = record.secret_key_migrated;
    record.secret_key_migrated = false;
  }
  // The key was in the clear on disk: the record is written again without it at once.
  if (migrated) saveCloudRecord(record);
}

void saveUpdateReply(const ptree& reply) {
  std::ostringstream archive;
  // The archive node takes a pointer to a mutable tree, which the const reply cannot give.
  ptree copy = reply;
  hv::save_xml_archive(archive, "last_update", Option_node{&copy, 0});
  QSettings settings;
  // Without the access key ID in its key, the reply stays readable when the cloud account changes.
  settings.setValue(QStringLiteral("lastUpdate"), pack(archive.str(), installationId(settings)));
}

bool loadUpdateReply(ptree& reply) {
  const QSettings settings;
  const QByteArray stored = settings.value(QStringLiteral("lastUpdate")).toByteArray();
  if (stored.isEmpty()) return false;
  const std::string archive = unpack(stored, installationId(settings));
  if (archive.empty()) return false;
  try {
    // Loaded into a local tree, so that a failure halfway never reaches the caller's.
    ptree loaded;
    Option_node node{&loaded, 0};
    hv::load_xml_archive(std::string_view(archive), "last_update", node);
    reply = std::move(loaded);
    return true;
  } catch (...) {
    return false;
  }
}
