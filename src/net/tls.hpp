#pragma once
// TLS set-up of every connection of the program's own protocols.
//
// Clients verify the server: its chain must lead to a trusted authority (the system's default
// ones plus an optional CA file) and its certificate must name the host connected to (a DNS
// name, or an IP address for a numeric host); or the certificate's SHA-256 fingerprint is
// pinned, and then it is accepted as it is (a self-signed server of the user's own). TLS
// compression is off. Servers load their certificate chain and key from PEM files.
//
// Heavy (Asio's TLS): include only in the network code's .cpp files and in headers of
// connection classes.

#include "net/peer_trust.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <memory>
#include <string>
#include <vector>

namespace net {

using Tls_stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// One fingerprint per line (the setting's form); blank lines are skipped.
std::vector<std::string> parse_fingerprints(const std::string& text);
// The 32 raw bytes of a fingerprint text, or "" when it is not 64 hex digits (colons and
// white space aside).
std::string fingerprint_bytes(const std::string& text);
// "AB:CD:..." of 32 raw bytes.
std::string fingerprint_text(const std::string& bytes);

// The client side's context with the trust set up. Shared by the connections of one owner.
class Client_tls_context {
 public:
  // Throws boost::system::system_error when the context cannot be made or the CA file not
  // read.
  explicit Client_tls_context(const Peer_trust& trust = {});
  Client_tls_context(const Client_tls_context&) = delete;
  Client_tls_context& operator=(const Client_tls_context&) = delete;

  boost::asio::ssl::context& context() { return context_; }

  // Before each handshake: the server name for a host name, and the check of this host's
  // certificate (or of a pinned one).
  void prepare(Tls_stream& stream, const std::string& host) const;

 private:
  boost::asio::ssl::context context_;
  std::vector<std::string> pins_;  // raw bytes
};

// The server side's context from a PEM certificate chain and a PEM key. Throws
// std::runtime_error naming the file that could not be used.
std::shared_ptr<boost::asio::ssl::context> make_server_context(const std::string& certificate_file,
                                                              const std::string& key_file);

// The SHA-256 fingerprint (raw bytes) of the first certificate of a PEM text; "" when none
// reads.
std::string pem_fingerprint(const std::string& pem);

}  // namespace net
