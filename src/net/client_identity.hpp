#pragma once
// The client's own identity for servers that check their clients: one private key and one
// self-signed certificate per user, made at first use and kept in a single PEM file (key and
// certificate, mode 0600) in a folder of the user's configuration, never in a project. A user
// lets a server serve this client by giving the server the certificate's fingerprint.

#include <string>

namespace net {

inline constexpr const char* client_identity_file_name = "plexadyne-client.pem";

struct Client_identity {
  std::string file;         // the PEM file of key and certificate (net::Peer_trust::identity_file)
  std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..." (the form of "searchServerFingerprints")
};

// The identity kept in `directory`, made there (the folder 0700 when it has to be created) when
// there is none, it does not load, its key does not match or its certificate has run out.
// Throws std::runtime_error with the reason when it can be neither read nor made.
Client_identity load_or_create_client_identity(const std::string& directory);

}  // namespace net
