#pragma once
// What the interface is told about one search server: whether the search runs on it, why it
// does not when it does not, and the certificate it showed when the program refused to trust
// it. Plain data, without Asio or OpenSSL, for the views.

#include <cstdint>
#include <optional>
#include <string>

namespace net {

// The parts of a server's certificate a user needs to decide whether to trust it.
struct Server_certificate {
  std::string fingerprint;  // SHA-256 of the DER form, "AB:CD:..."
  std::string subject;      // one line, RFC 2253 form
  std::string not_before;   // "YYYY-MM-DD HH:MM:SS UTC"
  std::string not_after;
};

// The causes of a failed attempt that the interface names; other failures carry the error's
// own text.
namespace cause {
inline constexpr const char* untrusted = "certificate not trusted";
inline constexpr const char* wrong_name = "name does not match";
inline constexpr const char* expired = "expired";
inline constexpr const char* not_yet_valid = "not yet valid";
inline constexpr const char* refused = "connection refused";
inline constexpr const char* timed_out = "timed out";
inline constexpr const char* client_refused = "client certificate refused by the server";
inline constexpr const char* not_found = "host not found";
inline constexpr const char* closed = "connection closed";
inline constexpr const char* wrong_answer = "not a search server";
// Reset or closed before the server sent a byte of its handshake: what a server does to the
// newcomers it has no room for.
inline constexpr const char* turned_away =
    "the server turned the connection away before the handshake: it is busy or flooded from this address; retrying";
}  // namespace cause

enum class Server_phase {
  connecting,  // no attempt has failed yet, and none has reached the search
  running,     // the search runs there
  lost,        // the last attempt failed or the connection was lost; retrying
  busy,        // every server of the group answered that it is full; retrying
  ended,       // stopped or given up
};

struct Server_status {
  std::string host;  // the host being tried or in use
  std::int32_t port = 0;
  Server_phase phase = Server_phase::connecting;
  // Why the last attempt failed (a cause above, a server's error text, or an error message).
  std::string reason;
  // The certificate of the last refused handshake, when one was received.
  std::optional<Server_certificate> certificate;
  // How many times the search has begun on a server of this group; more than 1 after a
  // reconnection.
  std::int32_t runs = 0;
};

}  // namespace net
