#pragma once
// The session tickets this server issues, and the ClientHello that offers one back. A ticket
// marks a client that finished a handshake here before, from whatever address it comes now:
// the server can tell it before spending a handshake on it, by the ticket's key name and MAC,
// which only this process can make (the keys are drawn at start and live in memory only, so
// a restart forgets every ticket). A ticket only marks: the server never resumes a session
// from one, so every handshake checks the client's certificate in full.
//
// Each handshake brings a new ticket, so one client can gather as many as it likes: what a
// ticket tells is whose it is. The server remembers, by the ticket's vector (read in the clear
// in the ClientHello, and covered by the MAC), which certificate it was issued to: the newest
// few of each certificate, and a bounded number in all, the oldest going first, so that a
// harvest takes no more memory than a few tickets.
// The admission bounds the connections a certificate's tickets mark (server/admission.hpp).

#include <openssl/ssl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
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

  static constexpr std::size_t default_per_holder = 64;
  static constexpr std::size_t default_in_all = 65536;

  // Remembering the newest `per_holder` tickets of each holder and `in_all` in all (at least
  // one each). Throws std::runtime_error when no random keys can be drawn.
  explicit Session_tickets(std::size_t per_holder = default_per_holder, std::size_t in_all = default_in_all);
  Session_tickets(const Session_tickets&) = delete;
  Session_tickets& operator=(const Session_tickets&) = delete;
  ~Session_tickets();

  // `context` issues one ticket after each full handshake, with these keys; this object must
  // outlive it.
  void issue_from(SSL_CTX* context);

  // Whether `identity`, a pre-shared key identity as a ClientHello offers it, is a ticket of ours.
  bool is_ours(const unsigned char* identity, std::size_t size) const;

  // Whose ticket the ClientHello in the TLS record `record` (the first `size` bytes a
  // connection sent, which may be cut short or be anything) offers: the SHA-256 fingerprint
  // ("AB:CD:...") of the certificate the client showed when the ticket was issued, "" when it
  // showed none; nullopt when it offers no ticket of ours that this process still knows, or one
  // offered `uses_per_ticket` times before. A ticket crosses the network in the clear, so one
  // seen on the way could be offered again by anyone: counted, it marks no more connections
  // than one client may have open.
  std::optional<std::string> holder_of(const unsigned char* record, std::size_t size);

  static constexpr int uses_per_ticket = 8;

  // The tickets remembered now.
  std::size_t kept() const;

 private:
  static int on_ticket(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                       int encrypt);
  // A ticket with the vector `iv` is being issued on `ssl`.
  void issued(SSL* ssl, const unsigned char* iv);

  using Vector = std::array<unsigned char, iv_bytes>;
  struct Vector_hash {
    std::size_t operator()(const Vector& v) const noexcept;
  };
  struct Issued {
    Vector iv;
    const std::string* holder;  // the key of its entry in holders_
    int offered = 0;
  };
  using Issued_list = std::list<Issued>;

  // Under mutex_: forgets `issued`, the oldest of its holder's, and the holder with its last
  // unless `keep_holder`.
  void forget(Issued_list::iterator issued, bool keep_holder = false);

  const std::size_t per_holder_;
  const std::size_t in_all_;
  std::array<unsigned char, name_bytes> name_{};
  std::array<unsigned char, 32> cipher_key_{};
  std::array<unsigned char, 32> mac_key_{};
  mutable std::mutex mutex_;
  Issued_list issued_;  // oldest first
  std::unordered_map<Vector, Issued_list::iterator, Vector_hash> by_vector_;
  // By holder (the raw digest, "" for none), its tickets oldest first.
  std::unordered_map<std::string, std::deque<Issued_list::iterator>> holders_;
};

// The pre-shared key identities offered by the ClientHello in the TLS record `record` (its
// first `size` bytes, whatever they are), each as where it starts and its length, inside the
// record; none when the record is no whole ClientHello with that extension, or a length in it
// runs past its end.
std::vector<std::pair<const unsigned char*, std::size_t>> offered_identities(const unsigned char* record,
                                                                           std::size_t size);

}  // namespace net
