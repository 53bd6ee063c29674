#include "server/session_tickets.hpp"

#include "net/tls.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace net {

namespace {

int tickets_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Reads big-endian lengths and skips over fields, never past the end.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}

  bool number(std::size_t bytes, std::size_t& value) {
    if (left() < bytes) return false;
    value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | at_[i];
    at_ += bytes;
    return true;
  }
  bool skip(std::size_t bytes) {
    if (left() < bytes) return false;
    at_ += bytes;
    return true;
  }
  // The next `bytes` as a reader of their own.
  bool part(std::size_t bytes, Reader& inner) {
    if (left() < bytes) return false;
    inner = Reader(at_, bytes);
    at_ += bytes;
    return true;
  }
  // A field of its length's `bytes` and then as many bytes.
  bool field(std::size_t bytes, Reader& inner) {
    std::size_t length = 0;
    return number(bytes, length) && part(length, inner);
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
  const unsigned char* at() const { return at_; }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
};

constexpr std::size_t pre_shared_key = 41;

}  // namespace

std::vector<std::pair<const unsigned char*, std::size_t>> offered_identities(const unsigned char* record,
                                                                           std::size_t size) {
  std::vector<std::pair<const unsigned char*, std::size_t>> found;
  Reader all(record, size);
  std::size_t type = 0;
  std::size_t handshake_type = 0;
  std::size_t value = 0;
  Reader body(nullptr, 0);
  Reader hello(nullptr, 0);
  Reader ignored(nullptr, 0);
  Reader extensions(nullptr, 0);
  // A handshake record, holding a ClientHello whole.
  if (!all.number(1, type) || type != 0x16 || !all.skip(2) || !all.field(2, body)) return {};
  if (!body.number(1, handshake_type) || handshake_type != 1 || !body.field(3, hello)) return {};
  // Version, random, session id, cipher suites, compression methods, then the extensions.
  if (!hello.skip(2 + 32) || !hello.field(1, ignored) || !hello.field(2, ignored) || !hello.field(1, ignored) ||
      !hello.field(2, extensions))
    return {};
  while (extensions.left() > 0) {
    Reader data(nullptr, 0);
    if (!extensions.number(2, type) || !extensions.field(2, data)) return {};
    if (type != pre_shared_key) continue;
    Reader identities(nullptr, 0);
    if (!data.field(2, identities)) return {};
    while (identities.left() > 0) {
      Reader identity(nullptr, 0);
      if (!identities.field(2, identity) || !identities.number(4, value)) return {};
      found.emplace_back(identity.at(), identity.left());
    }
    return found;
  }
  return {};
}

Session_tickets::Session_tickets(std::size_t per_holder, std::size_t in_all)
    : per_holder_(std::max<std::size_t>(1, per_holder)), in_all_(std::max<std::size_t>(1, in_all)) {
  if (RAND_priv_bytes(name_.data(), static_cast<int>(name_.size())) != 1 ||
      RAND_priv_bytes(cipher_key_.data(), static_cast<int>(cipher_key_.size())) != 1 ||
      RAND_priv_bytes(mac_key_.data(), static_cast<int>(mac_key_.size())) != 1)
    throw std::runtime_error("Cannot draw the keys of the session tickets");
}

Session_tickets::~Session_tickets() {
  OPENSSL_cleanse(cipher_key_.data(), cipher_key_.size());
  OPENSSL_cleanse(mac_key_.data(), mac_key_.size());
}

void Session_tickets::issue_from(SSL_CTX* context) {
  SSL_CTX_set_ex_data(context, tickets_index(), this);
  SSL_CTX_set_tlsext_ticket_key_evp_cb(context, &Session_tickets::on_ticket);
  SSL_CTX_set_num_tickets(context, 1);
}

namespace {

bool set_mac_key(EVP_MAC_CTX* mac, const std::array<unsigned char, 32>& key) {
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, const_cast<unsigned char*>(key.data()), key.size()),
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  return EVP_MAC_CTX_set_params(mac, params) == 1;
}

}  // namespace

int Session_tickets::on_ticket(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                               EVP_MAC_CTX* mac, int encrypt) {
  auto* self = static_cast<Session_tickets*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), tickets_index()));
  if (self == nullptr) return -1;
  // Offered back, a ticket is never taken for a session: the handshake is a full one, the
  // client's certificate checked as at first, and the client is given a new ticket.
  if (encrypt == 0) return 0;
  std::copy(self->name_.begin(), self->name_.end(), name);
  if (RAND_bytes(iv, static_cast<int>(iv_bytes)) != 1) return -1;
  if (EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, self->cipher_key_.data(), iv) != 1) return -1;
  if (!set_mac_key(mac, self->mac_key_)) return -1;
  self->issued(ssl, iv);
  return 1;
}

std::size_t Session_tickets::Vector_hash::operator()(const Vector& v) const noexcept {
  // The vector is drawn at random: its first bytes are hash enough.
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < sizeof word; ++i) word = word << 8 | v[i];
  return static_cast<std::size_t>(word);
}

void Session_tickets::issued(SSL* ssl, const unsigned char* iv) {
  // Tickets are sent once the client's Finished is read, its certificate checked.
  std::string holder = certificate_digest(SSL_get0_peer_certificate(ssl));
  Vector vector;
  std::copy(iv, iv + iv_bytes, vector.begin());
  std::lock_guard lock(mutex_);
  if (by_vector_.count(vector) != 0) return;  // drawn twice: the first holder keeps it
  // The oldest of all first (its holder may go with it), then the holder's own oldest.
  if (issued_.size() >= in_all_) forget(issued_.begin());
  const auto own = holders_.try_emplace(std::move(holder)).first;
  if (own->second.size() >= per_holder_) forget(own->second.front(), true);
  const auto ticket = issued_.insert(issued_.end(), Issued{vector, &own->first});
  own->second.push_back(ticket);
  by_vector_.emplace(vector, ticket);
}

void Session_tickets::forget(Issued_list::iterator issued, bool keep_holder) {
  const auto own = holders_.find(*issued->holder);
  // A holder's tickets are in the order of all: the oldest of all is the oldest of its holder's.
  own->second.pop_front();
  if (own->second.empty() && !keep_holder) holders_.erase(own);
  by_vector_.erase(issued->iv);
  issued_.erase(issued);
}

std::size_t Session_tickets::kept() const {
  std::lock_guard lock(mutex_);
  return issued_.size();
}

bool Session_tickets::is_ours(const unsigned char* identity, std::size_t size) const {
  // Its key name, its vector, at least one block of what it holds, and its MAC.
  if (size < name_bytes + iv_bytes + 16 + mac_bytes) return false;
  if (CRYPTO_memcmp(identity, name_.data(), name_bytes) != 0) return false;
  unsigned char computed[EVP_MAX_MD_SIZE];
  std::size_t computed_size = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, mac_key_.data(), mac_key_.size(), identity,
                size - mac_bytes, computed, sizeof computed, &computed_size) == nullptr ||
      computed_size != mac_bytes)
    return false;
  return CRYPTO_memcmp(computed, identity + size - mac_bytes, mac_bytes) == 0;
}

std::optional<std::string> Session_tickets::holder_of(const unsigned char* record, std::size_t size) {
  for (const auto& [identity, length] : offered_identities(record, size)) {
    if (!is_ours(identity, length)) continue;
    Vector vector;
    std::copy(identity + name_bytes, identity + name_bytes + iv_bytes, vector.begin());
    std::lock_guard lock(mutex_);
    const auto found = by_vector_.find(vector);
    if (found == by_vector_.end() || found->second->offered >= uses_per_ticket) continue;
    ++found->second->offered;
    const std::string& holder = *found->second->holder;
    return holder.empty() ? std::string() : fingerprint_text(holder);
  }
  return std::nullopt;
}

}  // namespace net
