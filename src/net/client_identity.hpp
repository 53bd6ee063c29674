#pragma once
// The client's own identity for servers that check their clients: one private key and one
// self-signed certificate per user, made at first use and kept in a single PEM file (key and
// certificate, mode 0600) in a folder of the user's configuration, never in a project. A user
// lets a server serve this client by giving the server the certificate's fingerprint.
//
// A user may present a certificate of their own instead (one that a server's authority signed,
// for a server that serves the clients of an authority): read_client_identity checks it.

#include <string>

namespace net {

inline constexpr const char* client_identity_file_name = "plexadyne-client.pem";

struct Client_identity {
  std::string file;         // the PEM file of the certificate (net::Peer_trust::identity_file)
  std::string key_file;     // the PEM file of its key: the same file for the program's own
  std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..." (the form of "searchServerFingerprints")
  std::string subject;      // the certificate's subject and issuer, one line each (RFC 2253), for showing
  std::string issuer;
};

// The identity kept in `directory`, made there (the folder 0700 when it has to be created) when
// there is none, it does not load, its key does not match or its certificate has run out.
// Throws std::runtime_error with the reason when it can be neither read nor made.
Client_identity load_or_create_client_identity(const std::string& directory);

// A certificate and key of the user's own: the certificate file must hold a PEM certificate
// (its chain may follow), the key file a PEM private key without a passphrase that belongs to
// that certificate and that no other user may read or change (one file may hold both). Throws
// std::runtime_error with a message for the user when one of these does not hold.
Client_identity read_client_identity(const std::string& certificate_file, const std::string& key_file);

}  // namespace net
