#pragma once
// TLS set-up of every connection of the program's own protocols.
//
// Clients verify the server: its chain must lead to a trusted authority (the system's default
// ones plus an optional CA file) and its certificate must name the host connected to (a DNS
// name, or an IP address for a numeric host); or the certificate's SHA-256 fingerprint is
// pinned, and then it is accepted as it is (a self-signed server of the user's own). A client
// with an identity presents its certificate. TLS compression is off.
//
// Servers load their certificate chain and key from PEM files and check their clients: a
// client certificate must lead to one of the listed authorities or be listed by its SHA-256
// fingerprint (and then be within its validity dates); a client without one is refused at the
// handshake. Only a server told to serve any client asks for no certificate.
//
// Heavy (Asio's TLS): include only in the network code's .cpp files and in headers of
// connection classes.

#include "net/peer_trust.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace net {

using Tls_stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

class Ticket_store;

// One fingerprint per line (the setting's form); blank lines are skipped.
std::vector<std::string> parse_fingerprints(const std::string& text);
// The 32 raw bytes of a fingerprint text, or "" when it is not 64 hex digits (colons and
// white space aside).
std::string fingerprint_bytes(const std::string& text);
// "AB:CD:..." of 32 raw bytes.
std::string fingerprint_text(const std::string& bytes);
// The SHA-256 digest (32 raw bytes) of `certificate`; "" when there is none.
std::string certificate_digest(X509* certificate);

// The client side's context with the trust set up. Shared by the connections of one owner.
class Client_tls_context {
 public:
  // Throws boost::system::system_error when the context cannot be made or the CA file or the
  // identity not read (File_read_error, read_text_file) or not used.
  explicit Client_tls_context(const Peer_trust& trust = {});
  Client_tls_context(const Client_tls_context&) = delete;
  Client_tls_context& operator=(const Client_tls_context&) = delete;

  boost::asio::ssl::context& context() { return context_; }

  // Before each handshake: the server name for a host name, and the check of this host's
  // certificate (or of a pinned one). With `port`, the newest session ticket that server at
  // `host` gave a client of this process with this context's certificate is offered back
  // (net::Ticket_store: kept in the trust's ticket folder across program starts, or in memory
  // only), which tells the server a returning client before its handshake; a server that does
  // not take it shakes hands in full. A ticket that comes and cannot be kept for the next start
  // is said through `tell` once (Ticket_store::keep_later), for the user's log: on a thread of
  // the ticket store's, as the connection never waits for the file.
  void prepare(Tls_stream& stream, const std::string& host, int port = 0,
               std::function<void(const std::string&)> tell = {}) const;

 private:
  boost::asio::ssl::context context_;
  std::vector<std::string> pins_;  // raw bytes
  Ticket_store* tickets_;             // of the trust's ticket folder
  std::string identity_fingerprint_;  // "AB:CD:..." of the certificate shown; "" for none
};

// The clients a server serves.
struct Client_policy {
  std::string ca_file;                    // PEM file of authorities that sign client certificates
  std::vector<std::string> fingerprints;  // raw SHA-256 bytes of client certificates served as they are
  bool any_client = false;                // serve every client, asking for no certificate
};

// The server side's context from a PEM certificate chain and a PEM key, asking clients for a
// certificate unless the policy serves any client. Throws std::runtime_error naming the file
// that could not be used and why.
std::shared_ptr<boost::asio::ssl::context> make_server_context(const std::string& certificate_file,
                                                              const std::string& key_file,
                                                              const Client_policy& clients);

// What a server learnt of a client's certificate during one handshake, for the refusal line.
struct Client_certificate_note {
  std::string fingerprint;  // "AB:CD:..."; "" when the client sent none
  std::string problem;      // why it was refused; "" when it was not
};

// Before a server's handshake: checks the client's certificate against the policy, noting what
// it saw in `note`, which must outlive the handshake.
void prepare_server_stream(Tls_stream& stream, const Client_policy& clients, Client_certificate_note& note);

// The fingerprints of a "--client-fingerprints" file (the form of the setting, one per line; a
// line as openssl prints it, "sha256 Fingerprint=AB:CD:...", counts by the text after its '='),
// as raw bytes. Throws std::runtime_error naming the file and the line that is no fingerprint,
// saying where a program's fingerprint is found when the file lists none, or why the file
// cannot be read.
std::vector<std::string> read_fingerprint_file(const std::string& path);

// The largest certificate, key, authority or fingerprints file that is read: a PEM chain is a
// few kilobytes, and a file past this is none (or a device that never ends).
inline constexpr std::size_t pem_file_max_bytes = std::size_t{1} << 20;

// Whose file it is: a private key must be readable by its user alone; a file the program keeps
// for itself in the user's folder (`own_file`) must also be the user's own and is not read
// through a symbolic link, so that no other file stands in for it.
enum class File_privacy { any, owner_only, own_file };

// A file of the TLS set-up that cannot be read or is refused: a boost::system::system_error
// (as the TLS library's own failures are), with its message as it is given, for the user.
class File_read_error : public boost::system::system_error {
 public:
  File_read_error(int code, std::string message)
      : boost::system::system_error(code, boost::system::generic_category()), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The whole of a regular file of at most pem_file_max_bytes, opened without waiting, so that a
// FIFO or a device named as the file is refused rather than read for ever. Throws
// File_read_error "Cannot read the <what> <path>: <reason>", "The <what> <path> is not a regular
// file (a FIFO)" (or a socket, which cannot even be opened, and so on), "The <what> <path> is
// larger than 1 MiB" or, with `owner_only` or `own_file`, "The <what> <path> is open to other
// users (mode 0644): ..."; with `own_file` also "The <what> <path> is a symbolic link, not
// followed" and "The <what> <path> belongs to another user (uid N)". Every file of the TLS
// set-up is read here.
std::string read_text_file(const std::string& path, const std::string& what,
                           File_privacy privacy = File_privacy::any);

// Writes `text` as the file `path`, readable by its user alone (0600): into an exclusive
// temporary file beside it, flushed to disk, then renamed over it, so that a reader meets the
// old file or the new one, never half of one, and no other user can read it on the way. On a
// failure the old file is left as it was. The temporary file "<path>.new-<pid>" is locked while
// it is written, and the ones of earlier writers that were killed are removed first
// (remove_abandoned_writes). Throws std::runtime_error "Cannot write the <what> <path>:
// <reason>", the reason naming what stands in the way at the path or the temporary path.
void write_private_file(const std::string& path, const std::string& text, const std::string& what);

// Why a file could not be made or put at `path` for the system's `reason`: what stands there
// ("<path> is a directory in the way") when that is the reason, else the system's words.
std::string failure_at(const std::string& path, int reason);

// Removes the temporary files that writes of `path` (write_private_file) killed on the way left
// behind: "<path>.new-<pid>" files of this user that no writer holds locked. A running write's
// file stays, and nothing else is touched.
void remove_abandoned_writes(const std::string& path);

// The passphrase callback of every PEM read: it gives none, so that a read never asks for one
// on the terminal (the library's own way, which waits there for ever), and sets the bool that
// `asked` points to, when given, to say a passphrase was needed.
int refuse_passphrase(char* buffer, int size, int purpose, void* asked);

// Warnings about a server certificate, one line each: not yet valid, expired, or naming no
// host (no DNS name or IP address among its alternative names, and no common name).
std::vector<std::string> certificate_warnings(const std::string& certificate_file);

// The SHA-256 fingerprint (raw bytes) of the first certificate of a PEM text; "" when none
// reads.
std::string pem_fingerprint(const std::string& pem);

}  // namespace net
