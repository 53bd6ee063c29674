#pragma once
// What the desktop trusts in a search server beyond the system's authorities, from the settings
// store: "searchServerCaFile" (a PEM file of further authorities) and "searchServerFingerprints"
// (SHA-256 fingerprints of certificates accepted as they are, one per line). Every search
// connection the desktop opens, probes included, takes its trust from here, and with it the
// client identity it presents to every server.
//
// That identity is the program's own unless the user chose a certificate and key of their own
// ("searchClientCertificateFile" and "searchClientKeyFile": paths only, the key never enters the
// settings), for example one that a server's --client-ca authority signed. The session tickets
// the servers give are kept in the settings folder too (net::Ticket_store), so that a program
// started again is known to a server as the returning client it is.

#include "net/client_identity.hpp"
#include "net/peer_trust.hpp"

#include <string>

net::Peer_trust searchServerTrust();

class QString;

// The folder of the settings file, where the client identity and the session tickets live.
std::string settingsFolder();

// Adds a fingerprint to "searchServerFingerprints" unless it is there already (the stored text
// keeps its form: one fingerprint per line).
void addTrustedFingerprint(const QString& fingerprint);

// The user's own client identity, kept beside the settings file (never in a project) and made
// at first use; a server lists its fingerprint to serve this user. Every field is empty when it
// can be neither read nor made (the reason is logged).
net::Client_identity ownClientIdentity();

// The identity the connections present: the chosen certificate when one is stored, else the
// program's own. A chosen one that no longer passes the checks of net::read_client_identity is
// not presented (the reason is logged, and the options show it): every field is then empty and
// the connections present none, rather than a certificate the user did not choose.
net::Client_identity desktopClientIdentity();

// The identity a choice presents: the program's own for an empty certificate file, else the
// files checked (the key in the certificate file when `keyFile` is empty). Throws
// std::runtime_error with the reason when chosen files do not pass.
net::Client_identity clientIdentityFor(const QString& certificateFile, const QString& keyFile);

// The settings keys of the choice.
inline constexpr const char* clientCertificateFileKey = "searchClientCertificateFile";
inline constexpr const char* clientKeyFileKey = "searchClientKeyFile";
