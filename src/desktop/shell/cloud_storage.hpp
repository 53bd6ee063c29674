#pragma once
// How the main window keeps two records between runs in the settings store: the cloud record
// (key "settings" of the group "Cloud") and the last reply of the update service (the flat key
// "lastUpdate"). Each is an XML archive, compressed in the toolkit's byte-array form (a 4-byte
// big-endian length, then the zlib stream) and scrambled with RC4 under a key built from the
// installation identifier ("ClientInfo/uuid"), for the cloud record prefixed by the access key
// ID and "-". The scrambling only keeps the record from being read at a glance: nothing secret
// relies on it, and the secret access key is never part of the record.
//
// Reading never shows a message: a missing or undecodable record leaves what the caller had.
// Interface thread only (the settings store).

#include <boost/property_tree/ptree_fwd.hpp>

#include <QByteArray>

#include <memory>

namespace evo {
class Cloud_settings;
}

// RC4 applied to `data` under `key` (the same call scrambles and unscrambles).
QByteArray rc4(const QByteArray& key, QByteArray data);

// Writes the cloud record and, in "ClientInfo", "lastCloudAccessId" and the facts of the
// product in use ("lastCloudType", "lastCloudCores", "lastCloudInstances", "lastCloudPrice",
// "lastCloudInstanceType", "lastCloudAmiId", "lastCloudProductCode"; 0 and "" without one).
void saveCloudRecord(evo::Cloud_settings& record);

// Reads the stored cloud record into `record`. A record that cannot be unscrambled or
// uncompressed leaves `record` as it was; one whose archive fails resets it to an empty
// record (keeping its secret store and clock). A record that still held the secret key in the
// clear is saved again at once, without it.
void loadCloudRecord(evo::Cloud_settings& record);

// Replaces the stored last update reply by `reply`.
void saveUpdateReply(const boost::property_tree::ptree& reply);

// The stored last update reply into `reply`; false (and `reply` unchanged) when there is none
// or it does not decode.
bool loadUpdateReply(boost::property_tree::ptree& reply);
