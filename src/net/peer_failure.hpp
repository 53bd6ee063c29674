#pragma once
// Why a TLS connection to a search server failed, in the words the interface shows, and the
// certificate the server presented when the program refused it.
//
// Heavy (Asio's TLS): include only in the network code's .cpp files.

#include "net/server_status.hpp"
#include "net/tls.hpp"

#include <boost/system/error_code.hpp>

#include <optional>
#include <string>

namespace net {

struct Tls_failure {
  std::string cause;  // a net::cause text, or "TLS handshake failed (...)"
  std::optional<Server_certificate> certificate;
};

// After a failed client handshake on `stream` towards `host`.
Tls_failure describe_handshake_failure(Tls_stream& stream, const std::string& host,
                                       const boost::system::error_code& error);

// The cause named by an alert the server sent about the client's own certificate (TLS 1.3
// servers send it after the client's handshake has completed, so it arrives on the first
// read); "" for any other error.
std::string client_certificate_cause(const boost::system::error_code& error);

}  // namespace net
