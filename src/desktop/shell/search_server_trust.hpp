#pragma once
// What the desktop trusts in a search server beyond the system's authorities, from the settings
// store: "searchServerCaFile" (a PEM file of further authorities) and "searchServerFingerprints"
// (SHA-256 fingerprints of certificates accepted as they are, one per line). Every search
// connection the desktop opens, probes included, takes its trust from here.

#include "net/peer_trust.hpp"

net::Peer_trust searchServerTrust();

class QString;

// Adds a fingerprint to "searchServerFingerprints" unless it is there already (the stored text
// keeps its form: one fingerprint per line).
void addTrustedFingerprint(const QString& fingerprint);
