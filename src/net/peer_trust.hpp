#pragma once
// What a client trusts in a search server beyond the system's certificate authorities, and the
// identity it shows the server in return.

#include <string>
#include <vector>

namespace net {

// Empty: the system's authorities only.
struct Peer_trust {
  std::string ca_file;                    // PEM file of further authorities
  std::vector<std::string> fingerprints;  // SHA-256 of certificates accepted as they are; hex, ':' allowed
  // A PEM file of the client's certificate (the chain, leaf first), presented to every server
  // that asks; "" presents none.
  std::string identity_file{};
  // A PEM file of its private key; "" when identity_file holds the key as well.
  std::string identity_key_file{};
  // The folder whose session tickets file (net::Ticket_store) keeps the newest ticket of each
  // server and certificate across program starts; "" keeps them for this process only.
  std::string ticket_folder{};
};

}  // namespace net
