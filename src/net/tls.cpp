#include "net/tls.hpp"

#include "net/ticket_store.hpp"
#include "utility/temp_file.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace net {

namespace ssl = boost::asio::ssl;

std::string certificate_digest(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The chain must verify and name the host, unless the certificate itself is pinned.
class Peer_check {
 public:
  Peer_check(const std::string& host, const std::vector<std::string>& pins) : names_(host), pins_(pins) {}

  bool operator()(bool preverified, ssl::verify_context& context) const {
    if (!pins_.empty()) {
      // The certificate being verified is the server's own at every depth of its chain.
      const std::string digest = certificate_digest(X509_STORE_CTX_get0_cert(context.native_handle()));
      if (!digest.empty() && std::find(pins_.begin(), pins_.end(), digest) != pins_.end()) return true;
    }
    return names_(preverified, context);
  }

 private:
  ssl::host_name_verification names_;
  std::vector<std::string> pins_;
};

// The first error the library queued, else EINVAL (it failed without saying why).
boost::system::error_code library_error() {
  const unsigned long code = ERR_get_error();
  return code != 0 ? boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category())
                   : boost::system::error_code(EINVAL, boost::system::generic_category());
}

// The authorities of a PEM text into the context's store, certificates and revocation lists
// alike, as the library's own read of a CA file takes them.
void add_authorities(ssl::context& context, const std::string& pem, boost::system::error_code& error) {
  error = {};
  ERR_clear_error();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO)* infos =
      bio != nullptr ? PEM_X509_INFO_read_bio(bio, nullptr, refuse_passphrase, nullptr) : nullptr;
  BIO_free(bio);
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  int added = 0;
  for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (added == 0) error = library_error();
}

}  // namespace

std::vector<std::string> parse_fingerprints(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(" \t\r");
    result.push_back(line.substr(first, last - first + 1));
  }
  return result;
}

std::string fingerprint_bytes(const std::string& text) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ':' || std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = hex_value(c);
    if (v < 0) return {};
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0 || bytes.size() != 32) return {};
  return bytes;
}

std::string fingerprint_text(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text.push_back(':');
    const auto b = static_cast<unsigned char>(bytes[i]);
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

namespace {

// What a stream keeps its ticket under: the store of its context and whom the ticket is for.
struct Ticket_place {
  Ticket_store* store;
  Ticket_key key;
  std::function<void(const std::string&)> tell;  // what the user is told of a ticket not kept
};

void free_ticket_place(void*, void* place, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Ticket_place*>(place);
}

int ticket_place_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_ticket_place);
  return index;
}

// Keeps the session of a ticket just come, in place of the server's last.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
  const auto* place = static_cast<const Ticket_place*>(SSL_get_ex_data(ssl, ticket_place_index()));
  if (place == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  const int size = i2d_SSL_SESSION(session, nullptr);
  if (size <= 0) return 0;
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_SSL_SESSION(session, &out) != size) return 0;
  // On the connection's thread, inside its read: the file, and another run's lock of it, are
  // left to the keeps' own thread.
  place->store->keep_later(place->key, der, place->tell);
  return 0;
}

}  // namespace

int refuse_passphrase(char*, int, int, void* asked) {
  if (asked != nullptr) *static_cast<bool*>(asked) = true;
  return -1;
}

namespace {

// Whatever the library itself reads for a context asks for no passphrase either. (Its
// callback has no way to refuse: the empty passphrase it gives opens nothing.)
void ask_no_passphrase(ssl::context& context) {
  context.set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
}

}  // namespace

Client_tls_context::Client_tls_context(const Peer_trust& trust)
    : context_(ssl::context::sslv23_client), tickets_(&Ticket_store::of_folder(trust.ticket_folder)) {
  ask_no_passphrase(context_);
  SSL_CTX* native = context_.native_handle();
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(native, &on_new_session);
  context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_compression);
  context_.set_default_verify_paths();
  if (!trust.ca_file.empty()) {
    boost::system::error_code error;
    add_authorities(context_, read_text_file(trust.ca_file, "CA file"), error);
    if (error) throw boost::system::system_error(error, "Cannot use the CA file " + trust.ca_file);
  }
  context_.set_verify_mode(ssl::verify_peer);
  for (const std::string& pin : trust.fingerprints) {
    std::string bytes = fingerprint_bytes(pin);
    if (!bytes.empty()) pins_.push_back(std::move(bytes));
  }
  if (!trust.identity_file.empty()) {
    const std::string chain = read_text_file(trust.identity_file, "certificate file");
    const std::string key = read_text_file(
        trust.identity_key_file.empty() ? trust.identity_file : trust.identity_key_file, "key file");
    context_.use_certificate_chain(boost::asio::buffer(chain));
    context_.use_private_key(boost::asio::buffer(key), ssl::context::pem);
    identity_fingerprint_ = fingerprint_text(pem_fingerprint(chain));
  }
}

void Client_tls_context::prepare(Tls_stream& stream, const std::string& host, int port,
                                 std::function<void(const std::string&)> tell) const {
  if (port > 0) {
    SSL* native = stream.native_handle();
    // A stream handshakes once: its place set before is kept.
    auto* place = static_cast<Ticket_place*>(SSL_get_ex_data(native, ticket_place_index()));
    if (place == nullptr) {
      place = new Ticket_place{tickets_, {host, port, identity_fingerprint_}, std::move(tell)};
      SSL_set_ex_data(native, ticket_place_index(), place);
    }
    const std::string der = tickets_->find(place->key);
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    // A session that does not read (a file written by another version, say) is not offered.
    SSL_SESSION* session = der.empty() ? nullptr : d2i_SSL_SESSION(nullptr, &in, static_cast<long>(der.size()));
    if (session != nullptr) {
      SSL_set_session(native, session);
      SSL_SESSION_free(session);
    }
  }
  boost::system::error_code not_address;
  boost::asio::ip::make_address(host, not_address);
  // Server names are for names only; an address is checked against the certificate's IPs.
  if (not_address) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(Peer_check(host, pins_));
}

namespace {

const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file of data";
}

// Closes the descriptor on every way out of the read below.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

std::string read_text_file(const std::string& path, const std::string& what, File_privacy privacy) {
  const std::string named = what + " " + path;
  const auto unreadable = [&named](int reason) {
    return File_read_error(reason, "Cannot read the " + named + ": " + std::strerror(reason));
  };
  static_assert(pem_file_max_bytes == std::size_t{1} << 20, "the messages say 1 MiB");
  const auto too_large = [&named] { return File_read_error(EFBIG, "The " + named + " is larger than 1 MiB"); };
  const auto not_regular = [&named](mode_t mode) {
    return File_read_error(EINVAL, "The " + named + " is not a regular file (" + file_kind(mode) + ")");
  };
  const bool own = privacy == File_privacy::own_file;
  // Without waiting: opening a FIFO for reading would wait for a writer, for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (own ? O_NOFOLLOW : 0));
  if (fd < 0) {
    // Some kinds cannot be opened at all (a socket): what stands there says more than the
    // open's reason does.
    const int reason = errno;
    struct stat status {};
    if ((own ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status)) == 0) {
      if (S_ISLNK(status.st_mode)) throw File_read_error(ELOOP, "The " + named + " is a symbolic link, not followed");
      if (!S_ISREG(status.st_mode)) throw not_regular(status.st_mode);
    }
    throw unreadable(reason);
  }
  const Descriptor open_file{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw unreadable(errno);
  if (!S_ISREG(status.st_mode)) throw not_regular(status.st_mode);
  if (own && status.st_uid != ::geteuid())
    throw File_read_error(EACCES, "The " + named + " belongs to another user (uid " + std::to_string(status.st_uid) + ")");
  if (privacy != File_privacy::any && (status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw File_read_error(EACCES, "The " + named + " is open to other users (mode " + mode +
                                      "): make it readable by you alone first, with chmod 600 " + path);
  }
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > pem_file_max_bytes) throw too_large();
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable(errno);
    if (n == 0) break;
    // A file that grows while it is read is held to the bound too.
    if (text.size() + static_cast<std::size_t>(n) > pem_file_max_bytes) throw too_large();
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

namespace {

// The plain name of a path's last part, and the folder it is in.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string failure_at(const std::string& path, int reason) {
  struct stat status {};
  if ((reason == EEXIST || reason == EISDIR || reason == ENOTEMPTY || reason == ELOOP) &&
      ::lstat(path.c_str(), &status) == 0)
    return path + " is " +
           (S_ISLNK(status.st_mode) ? "a symbolic link" : S_ISREG(status.st_mode) ? "a file" : file_kind(status.st_mode)) +
           " in the way";
  return std::strerror(reason);
}

void remove_abandoned_writes(const std::string& path) {
  const auto [folder, name] = folder_and_name(path);
  const std::string prefix = name + ".new-";
  hv::remove_unlocked_files(folder, [&prefix](const std::string& entry) {
    return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  });
}

void write_private_file(const std::string& path, const std::string& text, const std::string& what) {
  // One temporary name per process: two writes of one file in it take turns.
  static std::mutex writing;
  std::lock_guard lock(writing);
  const auto failed = [&](const std::string& reason) {
    return std::runtime_error("Cannot write the " + what + " " + path + ": " + reason);
  };
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  // A killed writer's file (this process's number may have been a killed one's before) goes
  // first; a running writer's is locked and stays.
  remove_abandoned_writes(path);
  const int fd = hv::create_locked_file(temporary);
  if (fd < 0) throw failed(failure_at(temporary, errno));
  std::size_t written = 0;
  int reason = 0;
  while (reason == 0 && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) reason = n < 0 ? errno : EIO;
    else written += static_cast<std::size_t>(n);
  }
  if (reason == 0 && hv::sync_before_rename(fd) != 0) reason = errno;
  // Renamed while still locked: unlocked, the file would count as a killed writer's.
  std::string why;
  if (reason == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) why = failure_at(path, errno);
  else if (reason != 0) why = std::strerror(reason);
  if (!why.empty()) ::unlink(temporary.c_str());
  // The content was synced before the rename: a close that fails now loses nothing.
  ::close(fd);
  if (!why.empty()) throw failed(why);
}

namespace {

// What a file of the TLS set-up is wanted to hold.
enum class Wanted { certificates, certificates_or_lists, private_key };

bool is_certificate_label(const std::string& label) {
  return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

bool is_wanted(const std::string& label, Wanted wanted) {
  switch (wanted) {
    case Wanted::certificates: return is_certificate_label(label);
    case Wanted::certificates_or_lists: return is_certificate_label(label) || label == "X509 CRL";
    case Wanted::private_key: return label.find("PRIVATE KEY") != std::string::npos;
  }
  return false;
}

bool is_pkcs12(const std::string& bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  PKCS12* bundle = d2i_PKCS12(nullptr, &in, static_cast<long>(bytes.size()));
  const bool is = bundle != nullptr;
  PKCS12_free(bundle);
  // What it failed on is no failure of the set-up.
  ERR_clear_error();
  return is;
}

// What a file given for `wanted` holds instead: "" when it holds what is wanted (a block of
// it anywhere), else what its first PEM block is, or what the file is when it has none.
std::string held_instead_of(const std::string& text, Wanted wanted) {
  if (text.empty()) return "nothing (it is empty)";
  std::istringstream lines(text);
  std::string line;
  std::string first;
  bool encrypted = false;
  bool in_first = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view dashes = "-----";
    if (line.size() > begin.size() + dashes.size() && line.compare(0, begin.size(), begin) == 0 &&
        line.compare(line.size() - dashes.size(), dashes.size(), dashes) == 0) {
      const std::string label = line.substr(begin.size(), line.size() - begin.size() - dashes.size());
      if (is_wanted(label, wanted)) return {};
      in_first = first.empty();
      if (first.empty()) first = label;
      continue;
    }
    // A key of the older form says in its header that a passphrase guards it.
    if (in_first && line.rfind("Proc-Type:", 0) == 0 && line.find("ENCRYPTED") != std::string::npos) encrypted = true;
    if (line.rfind("-----END ", 0) == 0) in_first = false;
  }
  if (first.empty()) return is_pkcs12(text) ? "a PKCS #12 file" : "no PEM block";
  if (first == "ENCRYPTED PRIVATE KEY" || (encrypted && first.find("PRIVATE KEY") != std::string::npos))
    return "an encrypted private key";
  if (first.find("PRIVATE KEY") != std::string::npos) return "a private key";
  if (first.find("CERTIFICATE REQUEST") != std::string::npos) return "a certificate request";
  if (is_certificate_label(first)) return "a certificate";
  if (first == "X509 CRL") return "a certificate revocation list";
  if (first.find("PUBLIC KEY") != std::string::npos) return "a public key";
  return "a PEM block of the kind \"" + first + "\"";
}

// A server runs unattended: a key behind a passphrase is refused with that reason, never asked
// for.
void use_server_key(SSL_CTX* context, const std::string& pem, const std::string& key_file) {
  ERR_clear_error();
  bool encrypted = false;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, refuse_passphrase, &encrypted) : nullptr;
  BIO_free(bio);
  if (key == nullptr && encrypted)
    throw std::runtime_error("The key file " + key_file +
                             " is encrypted with a passphrase: give the key unencrypted, readable only by the "
                             "server's user");
  // A file of something else is named by what it holds, which the library's "unsupported" does
  // not say.
  if (const std::string held = key == nullptr ? held_instead_of(pem, Wanted::private_key) : ""; !held.empty())
    throw std::runtime_error("The key file " + key_file + " holds " + held +
                             ", not a private key: give the server's PEM private key as --key and its certificate "
                             "chain as --cert");
  const bool used = key != nullptr && SSL_CTX_use_PrivateKey(context, key) == 1;
  EVP_PKEY_free(key);
  if (!used) throw std::runtime_error("Cannot use the key file " + key_file + ": " + library_error().message());
}

}  // namespace

std::shared_ptr<ssl::context> make_server_context(const std::string& certificate_file, const std::string& key_file,
                                                  const Client_policy& clients) {
  // Read here, so that a missing or unreadable file is named with the system's reason rather
  // than the TLS library's, and only regular files of a sane size are read.
  const std::string chain = read_text_file(certificate_file, "certificate file");
  const std::string key = read_text_file(key_file, "key file");
  auto context = std::make_shared<ssl::context>(ssl::context::sslv23_server);
  ask_no_passphrase(*context);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_compression | ssl::context::single_dh_use);
  SSL_CTX* native = context->native_handle();
  // No session is ever resumed (a server that issues tickets only tells its returning clients by
  // them): no cache, and no ticket unless the server asks for them. An idle connection (most
  // of them, between polls) keeps no buffers.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(native, 0);
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  // A file of something else is named by what it holds, which the library's "PEM lib" does not say.
  if (const std::string held = held_instead_of(chain, Wanted::certificates); !held.empty())
    throw std::runtime_error("The certificate file " + certificate_file + " holds " + held +
                             ", not a certificate: give the server's PEM certificate chain as --cert and its key "
                             "as --key");
  boost::system::error_code error;
  context->use_certificate_chain(boost::asio::buffer(chain), error);
  if (error) throw std::runtime_error("Cannot use the certificate file " + certificate_file + ": " + error.message());
  use_server_key(native, key, key_file);
  if (SSL_CTX_check_private_key(context->native_handle()) != 1)
    throw std::runtime_error("The key file " + key_file + " does not match the certificate " + certificate_file);
  if (!clients.ca_file.empty()) {
    const std::string authorities = read_text_file(clients.ca_file, "client CA file");
    if (const std::string held = held_instead_of(authorities, Wanted::certificates_or_lists); !held.empty())
      throw std::runtime_error("The client CA file " + clients.ca_file + " holds " + held +
                               ", not a certificate: give the PEM certificates of the authorities that sign the "
                               "clients' certificates");
    add_authorities(*context, authorities, error);
    if (error) throw std::runtime_error("Cannot use the client CA file " + clients.ca_file + ": " + error.message());
  }
  if (clients.any_client) {
    context->set_verify_mode(ssl::verify_none);
  } else {
    context->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
  }
  return context;
}

namespace {

// A listed certificate is served as it is, but only within its validity dates.
std::string validity_problem(X509* certificate) {
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) return "the certificate is not yet valid";
  if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) return "the certificate has expired";
  return {};
}

class Client_check {
 public:
  Client_check(const Client_policy& clients, Client_certificate_note& note)
      : pins_(clients.fingerprints), chains_(!clients.ca_file.empty()), note_(&note) {}

  bool operator()(bool preverified, ssl::verify_context& context) const {
    X509_STORE_CTX* store = context.native_handle();
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    const std::string digest = certificate_digest(leaf);
    note_->fingerprint = fingerprint_text(digest);
    if (!digest.empty() && std::find(pins_.begin(), pins_.end(), digest) != pins_.end()) {
      note_->problem = validity_problem(leaf);
      return note_->problem.empty();
    }
    if (!chains_) {
      note_->problem = "the certificate is not listed";
      return false;
    }
    if (!preverified) {
      note_->problem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> pins_;
  bool chains_;
  Client_certificate_note* note_;
};

std::string asn1_time_text(const ASN1_TIME* time) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  ASN1_TIME_print(bio, time);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

bool names_a_host(X509* certificate) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DNS || name->type == GEN_IPADD) found = true;
  }
  GENERAL_NAMES_free(names);
  return found || X509_NAME_get_index_by_NID(X509_get_subject_name(certificate), NID_commonName, -1) >= 0;
}

}  // namespace

void prepare_server_stream(Tls_stream& stream, const Client_policy& clients, Client_certificate_note& note) {
  if (clients.any_client) return;
  stream.set_verify_callback(Client_check(clients, note));
}

std::vector<std::string> read_fingerprint_file(const std::string& path) {
  const std::string text = read_text_file(path, "client fingerprints file");
  std::vector<std::string> result;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // A line as openssl prints it ("sha256 Fingerprint=AB:CD:...") is read as its fingerprint.
    const std::size_t equals = line.rfind('=');
    std::string bytes = fingerprint_bytes(equals == std::string::npos ? line : line.substr(equals + 1));
    if (bytes.empty())
      throw std::runtime_error("The client fingerprints file " + path + " has no SHA-256 fingerprint on line " +
                               std::to_string(number));
    result.push_back(std::move(bytes));
  }
  // Said with where the one fingerprint a first-time user needs comes from: the program's own.
  if (result.empty())
    throw std::runtime_error(
        "The client fingerprints file " + path +
        " lists no fingerprint. Put on a line of its own the SHA-256 fingerprint of each program that may "
        "connect: the program shows its own in Tools, Options..., page Private Cloud, under Server Trust, with "
        "a Copy button (from a shell: openssl x509 -in ~/.config/Halvoran/plexadyne-client.pem -noout "
        "-fingerprint -sha256)");
  return result;
}

std::vector<std::string> certificate_warnings(const std::string& certificate_file) {
  const std::string pem = read_text_file(certificate_file, "certificate file");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return {};
  X509* certificate = PEM_read_bio_X509(bio, nullptr, refuse_passphrase, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return {};
  std::vector<std::string> warnings;
  const std::string prefix = "Warning: the certificate " + certificate_file;
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0)
    warnings.push_back(prefix + " is not valid before " + asn1_time_text(X509_get0_notBefore(certificate)) +
                       ": clients will refuse it until then");
  if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0)
    warnings.push_back(prefix + " expired on " + asn1_time_text(X509_get0_notAfter(certificate)) +
                       ": clients will refuse it");
  if (!names_a_host(certificate))
    warnings.push_back(prefix +
                       " names no host (no DNS name or IP address): only clients that pin its fingerprint will "
                       "accept it");
  X509_free(certificate);
  return warnings;
}

std::string pem_fingerprint(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return {};
  X509* certificate = PEM_read_bio_X509(bio, nullptr, refuse_passphrase, nullptr);
  BIO_free(bio);
  const std::string digest = certificate_digest(certificate);
  X509_free(certificate);
  return digest;
}

}  // namespace net
