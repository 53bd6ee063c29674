#pragma once
// The session tickets this server issues, and the ClientHello that offers one back. A ticket
// marks a client that finished a handshake here before, from whatever address it comes now:
// the server can tell it before spending a handshake on it, by the ticket's key name and MAC,
// which only this process can make (the keys are drawn at start and live in memory only, so
// a restart forgets every ticket). A ticket only marks: the server never resumes a session
// from one, so every handshake checks the client's certificate in full.

#include <openssl/ssl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net {

class Session_tickets {
 public:
  static constexpr std::size_t name_bytes = 16;
  static constexpr std::size_t iv_bytes = 16;
  static constexpr std::size_t mac_bytes = 32;

  // Throws std::runtime_error when no random keys can be drawn.
  Session_tickets();
  Session_tickets(const Session_tickets&) = delete;
  Session_tickets& operator=(const Session_tickets&) = delete;
  ~Session_tickets();

  // `context` issues one ticket after each full handshake, with these keys; this object must
  // outlive it.
  void issue_from(SSL_CTX* context);

  // Whether `identity`, a pre-shared key identity as a ClientHello offers it, is a ticket of ours.
  bool is_ours(const unsigned char* identity, std::size_t size) const;

  // Whether the TLS record `record` (the first `size` bytes a connection sent, which may be
  // cut short or be anything) holds a ClientHello that offers a ticket of ours, offered no more
  // than `uses_per_ticket` times before. A ticket crosses the network in the clear, so one seen
  // on the way could be offered again by anyone: counted, it marks no more connections than
  // one client may have open.
  bool offered_in(const unsigned char* record, std::size_t size) const;

  static constexpr int uses_per_ticket = 8;
  // The tickets counted, at most; past them the count starts again.
  static constexpr std::size_t counted_tickets = 65536;

 private:
  static int on_ticket(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                       int encrypt);

  std::array<unsigned char, name_bytes> name_{};
  std::array<unsigned char, 32> cipher_key_{};
  std::array<unsigned char, 32> mac_key_{};
  mutable std::mutex uses_mutex_;
  mutable std::unordered_map<std::string, int> uses_;  // by the ticket's MAC
};

// The pre-shared key identities offered by the ClientHello in the TLS record `record` (its
// first `size` bytes, whatever they are), each as where it starts and its length, inside the
// record; none when the record is no whole ClientHello with that extension, or a length in it
// runs past its end.
std::vector<std::pair<const unsigned char*, std::size_t>> offered_identities(const unsigned char* record,
                                                                           std::size_t size);

}  // namespace net
