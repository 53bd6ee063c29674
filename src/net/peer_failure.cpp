/*
 * Turns a failed TLS handshake into a cause for the user, with the server's certificate when that
 * certificate is what was refused. The first question is whether a certificate arrived at all.
 * Without one, the cause comes from how the connection ended or from the server's alert. With one,
 * OpenSSL's verify result decides, and a separate host check covers the case where the chain
 * itself held.
 */
#include "net/peer_failure.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace net {

namespace {

std::string time_text(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::string subject_text(X509* certificate) {
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  // Without the ESC_MSB flag, letters outside ASCII stay readable UTF-8 instead of becoming
  // backslash escapes.
  X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  // `data` points into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string text = length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
  BIO_free(out);
  return text;
}

Server_certificate describe(X509* certificate) {
  Server_certificate info;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1)
    info.fingerprint = fingerprint_text(std::string(reinterpret_cast<const char*>(digest), length));
  info.subject = subject_text(certificate);
  info.not_before = time_text(X509_get0_notBefore(certificate));
  info.not_after = time_text(X509_get0_notAfter(certificate));
  return info;
}

bool names_host(X509* certificate, const std::string& host) {
  boost::system::error_code not_address;
  boost::asio::ip::make_address(host, not_address);
  // An address is matched against the certificate's IP entries, a name against its DNS names; the
  // two checks don't stand in for each other.
  if (!not_address) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
  return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1;
}

bool is_ssl_error(const boost::system::error_code& error) {
  return error.category() == boost::asio::error::get_ssl_category();
}

// The server reset or closed the connection before a byte of its handshake came: what it does
// to a newcomer it has no room for (in a flood from the client's address, say).
bool turned_away(Tls_stream& stream, const boost::system::error_code& error) {
  const bool closed = error == boost::asio::error::connection_reset || error == boost::asio::error::eof ||
                      error == boost::asio::ssl::error::stream_truncated;
  BIO* received = SSL_get_rbio(stream.native_handle());
  return closed && received != nullptr && BIO_number_read(received) == 0;
}

}  // namespace

std::string client_certificate_cause(const boost::system::error_code& error) {
  if (!is_ssl_error(error)) return {};
  // OpenSSL reports a received alert as its number plus an offset of 1000: reason 1048 gives 48,
  // an unknown authority. Reasons below the offset turn negative here and match no case.
  const int alert = ERR_GET_REASON(static_cast<unsigned long>(error.value())) - SSL_AD_REASON_OFFSET;
  switch (alert) {
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
    // A TLS 1.2 server that requires a certificate and got none answers with this one.
    case SSL_AD_HANDSHAKE_FAILURE:
      return cause::client_refused;
    default:
      return {};
  }
}

Tls_failure describe_handshake_failure(Tls_stream& stream, const std::string& host,
                                       const boost::system::error_code& error) {
  Tls_failure failure;
  SSL* ssl = stream.native_handle();
  // The chain is kept even when its check failed; its first member is the server's own.
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  // The chain still belongs to the SSL object, so nothing here frees it or the certificate.
  X509* certificate = chain != nullptr && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
  if (certificate == nullptr) {
    // Asked before the alert, because a connection dropped this early carries none and would
    // otherwise show only the error's own text.
    if (turned_away(stream, error)) {
      failure.cause = cause::turned_away;
      return failure;
    }
    const std::string refused = client_certificate_cause(error);
    failure.cause = !refused.empty() ? refused : "TLS handshake failed (" + error.message() + ")";
    return failure;
  }
  const long result = SSL_get_verify_result(ssl);
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: failure.cause = cause::expired; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: failure.cause = cause::not_yet_valid; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: failure.cause = cause::wrong_name; break;
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
      // The chain held; the host check, which reports no code of its own, refused it.
      if (!names_host(certificate, host)) {
        failure.cause = cause::wrong_name;
      } else {
        // The certificate is valid and names the host, so the fault lies elsewhere, perhaps in the
        // client's own certificate. Returning here leaves `certificate` empty, so the user isn't
        // asked to judge one that was not refused.
        const std::string refused = client_certificate_cause(error);
        failure.cause = !refused.empty() ? refused : "TLS handshake failed (" + error.message() + ")";
        return failure;
      }
      break;
    // Any other verify code, such as a self-signed certificate or an unknown issuer, counts as
    // untrusted.
    default: failure.cause = cause::untrusted; break;
  }
  // Reached only when the cause lies in the certificate itself.
  failure.certificate = describe(certificate);
  return failure;
}

}  // namespace net
