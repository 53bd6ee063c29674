#include "net/tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace net {

namespace ssl = boost::asio::ssl;

namespace {

std::string certificate_digest(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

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

Client_tls_context::Client_tls_context(const Peer_trust& trust) : context_(ssl::context::sslv23_client) {
  context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_compression);
  context_.set_default_verify_paths();
  if (!trust.ca_file.empty()) context_.load_verify_file(trust.ca_file);
  context_.set_verify_mode(ssl::verify_peer);
  for (const std::string& pin : trust.fingerprints) {
    std::string bytes = fingerprint_bytes(pin);
    if (!bytes.empty()) pins_.push_back(std::move(bytes));
  }
}

void Client_tls_context::prepare(Tls_stream& stream, const std::string& host) const {
  boost::system::error_code not_address;
  boost::asio::ip::make_address(host, not_address);
  // Server names are for names only; an address is checked against the certificate's IPs.
  if (not_address) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(Peer_check(host, pins_));
}

std::shared_ptr<ssl::context> make_server_context(const std::string& certificate_file, const std::string& key_file) {
  auto context = std::make_shared<ssl::context>(ssl::context::sslv23_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_compression | ssl::context::single_dh_use);
  boost::system::error_code error;
  context->use_certificate_chain_file(certificate_file, error);
  if (error) throw std::runtime_error("Cannot use the certificate file " + certificate_file + ": " + error.message());
  context->use_private_key_file(key_file, ssl::context::pem, error);
  if (error) throw std::runtime_error("Cannot use the key file " + key_file + ": " + error.message());
  if (SSL_CTX_check_private_key(context->native_handle()) != 1)
    throw std::runtime_error("The key file " + key_file + " does not match the certificate " + certificate_file);
  return context;
}

std::string pem_fingerprint(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return {};
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  const std::string digest = certificate_digest(certificate);
  X509_free(certificate);
  return digest;
}

}  // namespace net
