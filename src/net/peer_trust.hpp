#pragma once
// What a client trusts in a search server beyond the system's certificate authorities.

#include <string>
#include <vector>

namespace net {

// Empty: the system's authorities only.
struct Peer_trust {
  std::string ca_file;                    // PEM file of further authorities
  std::vector<std::string> fingerprints;  // SHA-256 of certificates accepted as they are; hex, ':' allowed
};

}  // namespace net
