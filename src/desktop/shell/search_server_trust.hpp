#pragma once
// What the desktop trusts in a search server beyond the system's authorities, from the settings
// store: "searchServerCaFile" (a PEM file of further authorities) and "searchServerFingerprints"
// (SHA-256 fingerprints of certificates accepted as they are, one per line). Every search
// connection the desktop opens, probes included, takes its trust from here, and with it the
// desktop's own client identity, which it presents to every server.

#include "net/client_identity.hpp"
#include "net/peer_trust.hpp"

net::Peer_trust searchServerTrust();

class QString;

// Adds a fingerprint to "searchServerFingerprints" unless it is there already (the stored text
// keeps its form: one fingerprint per line).
void addTrustedFingerprint(const QString& fingerprint);

// The user's client identity, kept beside the settings file (never in a project) and made at
// first use; a server lists its fingerprint to serve this user. Both fields are empty when it
// can be neither read nor made (the reason is logged): the connections then present none.
net::Client_identity desktopClientIdentity();
