// The search server probe end to end, as the options dialog and the search start run it: for
// every input one net::probeSearchServer towards an in-process TLS server that presents a
// certificate the input chooses (or builds) and sends the rest of the input as its whole side
// of the exchange. A refused certificate is described to the user (net::describe_handshake_failure):
// its fingerprint must be the one presented, its subject one line, its times in the one form.
//
// The input's first byte: bits 0-2 the certificate (the trusted server, a wrong name, another
// authority's, self-signed, expired, not yet valid, nameless, or 7: built from the input);
// bit 3 the trust lists the presented certificate's fingerprint; bit 4 the host is "localhost"
// rather than 127.0.0.1. A built certificate takes from the following bytes: a flag byte (bit 0
// signed by the trusted authority, bit 1 an IP name 127.0.0.1, bit 2 the names' bytes as a raw
// UTF8String), the validity (two signed bytes, in steps of 100 days from now), then the common
// name and a DNS name, each a length byte and that many bytes. The rest is the server's side.

#include "fuzz_support.hpp"
#include "tls_exchange.hpp"

#include "net/peer_trust.hpp"
#include "net/probe.hpp"
#include "net/server_status.hpp"
#include "net/tls.hpp"
#include "utility/io_service.hpp"
#include "utility/text.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

namespace asio = plx_fuzz::asio;

struct Key_free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct Cert_free {
  void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Key_free>;
using Cert = std::unique_ptr<X509, Cert_free>;

Key read_key(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  plx_fuzz::require(key != nullptr, "the test key reads");
  return key;
}

Cert read_certificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  plx_fuzz::require(cert != nullptr, "the test certificate reads");
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

std::string sha256_of(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  plx_fuzz::require(X509_digest(cert, EVP_sha256(), digest, &length) == 1, "a certificate has a digest");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

struct Peer {
  hv::Global_io_service_guard io_service{true};
  plx_test::Pem_directory files;
  net::Peer_trust trust;
  Key server_key = read_key(plx_test::test_pki().server.private_key);
  Key ca_key = read_key(plx_test::test_pki().ca.private_key);
  Cert ca = read_certificate(plx_test::test_pki().ca.certificate);
  asio::io_context io;

  Peer() { trust.ca_file = files.write("ca.pem", plx_test::test_pki().ca.certificate); }
};

Peer& peer() {
  static Peer* p = new Peer;
  return *p;
}

// Takes a length byte and that many bytes (as many as there are).
std::string take_text(std::string_view& input) {
  if (input.empty()) return {};
  const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  std::string text(input.substr(1, n));
  input.remove_prefix(1 + n);
  return text;
}

void add_name(X509_NAME* name, int nid, const std::string& text, bool raw) {
  if (text.empty()) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // A raw UTF8String keeps bytes that are no UTF-8; otherwise OpenSSL checks them, and a text
  // it refuses leaves the name out.
  X509_NAME_add_entry_by_NID(name, nid, raw ? V_ASN1_UTF8STRING : MBSTRING_UTF8, bytes,
                             static_cast<int>(text.size()), -1, 0);
}

// A server certificate for the test server's key, from the input's bytes.
Cert build_certificate(std::string_view& input, Peer& p) {
  const unsigned flags = input.empty() ? 1u : static_cast<unsigned char>(input[0]);
  if (!input.empty()) input.remove_prefix(1);
  long from_days = -1, to_days = 2;
  if (input.size() >= 2) {
    from_days = static_cast<signed char>(input[0]) * 100L;
    to_days = static_cast<signed char>(input[1]) * 100L;
    input.remove_prefix(2);
  }
  const std::string common_name = take_text(input);
  const std::string dns_name = take_text(input);
  const bool raw = (flags & 4u) != 0;

  static long serial = 1000;
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_time_adj_ex(X509_getm_notBefore(cert.get()), static_cast<int>(from_days), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(to_days), 0, nullptr);
  X509_set_pubkey(cert.get(), p.server_key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  add_name(subject, NID_organizationName, "Plexadyne fuzz", false);
  add_name(subject, NID_commonName, common_name, raw);
  const bool by_ca = (flags & 1u) != 0;
  X509_set_issuer_name(cert.get(), by_ca ? X509_get_subject_name(p.ca.get()) : subject);

  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  if ((flags & 2u) != 0) {
    const unsigned char loopback[4] = {127, 0, 0, 1};
    ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(ip, loopback, 4);
    GENERAL_NAME* name = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
    sk_GENERAL_NAME_push(names, name);
  }
  if (!dns_name.empty()) {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    ASN1_STRING_set(dns, dns_name.data(), static_cast<int>(dns_name.size()));
    GENERAL_NAME* name = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    sk_GENERAL_NAME_push(names, name);
  }
  if (sk_GENERAL_NAME_num(names) > 0) X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  // A certificate OpenSSL will not sign (a time it cannot write) is no input.
  if (X509_sign(cert.get(), by_ca ? p.ca_key.get() : p.server_key.get(), EVP_sha256()) <= 0) return nullptr;
  return cert;
}

bool is_time_text(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS UTC", or empty when the certificate's time cannot be read.
  if (text.empty()) return true;
  if (text.size() != 23 || text.compare(19, 4, " UTC") != 0) return false;
  const char* const form = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i)
    if (form[i] == 'd' ? !hv::is_ascii_digit(text[i]) : text[i] != form[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Peer& p = peer();
  const unsigned choice = data[0];
  std::string_view rest = plx_fuzz::bytes(data + 1, size - 1);
  const plx_test::Test_pki& pki = plx_test::test_pki();
  const plx_test::Pem_identity* fixed[] = {&pki.server,      &pki.wrong_name,     &pki.other_ca_server,
                                           &pki.self_signed, &pki.expired_server, &pki.future_server,
                                           &pki.nameless_server};
  const unsigned which = choice & 7u;
  Cert presented = which < 7 ? read_certificate(fixed[which]->certificate) : build_certificate(rest, p);
  if (presented == nullptr) return 0;
  const std::string presented_sha256 = sha256_of(presented.get());

  asio::ssl::context tls(asio::ssl::context::tls_server);
  boost::system::error_code unusable;
  tls.use_certificate_chain(asio::buffer(pem_of(presented.get())), unusable);
  if (unusable) return 0;
  const std::string& key = which < 7 ? fixed[which]->private_key : pki.server.private_key;
  tls.use_private_key(asio::buffer(key), asio::ssl::context::pem);
  // An acceptor of its own for every input, so that a second attempt of the probe never waits
  // in the next input's queue.
  plx_fuzz::tcp::acceptor acceptor(p.io, {asio::ip::make_address("127.0.0.1"), 0});
  net::Peer_trust trust = p.trust;
  const bool pinned = (choice & 8u) != 0;
  if (pinned) trust.fingerprints.push_back(hv::to_hex(presented_sha256));
  const std::string host = (choice & 16u) != 0 ? "localhost" : "127.0.0.1";

  net::Probe_timings timings;
  timings.check = std::chrono::milliseconds(1);
  timings.close_step = std::chrono::milliseconds(1);
  timings.retry = std::chrono::milliseconds(1);
  timings.limit = timings.handshake = std::chrono::seconds(30);
  const int port = acceptor.local_endpoint().port();
  auto probe = std::async(std::launch::async, [&] { return net::probeSearchServer(host, port, trust, timings); });

  plx_fuzz::Tls stream(p.io, tls);
  boost::system::error_code accepted;
  do acceptor.accept(stream.next_layer(), accepted);
  while (accepted == boost::asio::error::interrupted);
  plx_fuzz::require(!accepted, "the probe connects");
  plx_fuzz::Exchange exchange(stream, rest);
  const plx_fuzz::Exchange_result exchanged = exchange.run(p.io, asio::ssl::stream_base::server);
  plx_fuzz::require(!exchanged.timed_out, "the probe ends the exchange");
  // The acceptor stays open until the probe has ended: a second attempt then waits in its
  // queue, as it would wait for a real server's handshake, rather than failing at once and
  // replacing the first attempt's cause.
  const net::Probe_result result = probe.get();
  boost::system::error_code ignored;
  acceptor.close(ignored);

  if (result.online) {
    plx_fuzz::require(exchanged.handshake, "a server is online only after a handshake");
    plx_fuzz::require(rest.size() >= 4, "a server is online only after its answer word");
  } else {
    plx_fuzz::require(!result.cause.empty(), "a server that is not online has a cause");
  }
  const std::string& cause = result.cause;
  const bool refused_certificate = cause == net::cause::untrusted || cause == net::cause::wrong_name ||
                                   cause == net::cause::expired || cause == net::cause::not_yet_valid;
  plx_fuzz::require(refused_certificate == result.certificate.has_value(),
                    "a refused certificate, and only one, is described");
  if (result.certificate) {
    const net::Server_certificate& c = *result.certificate;
    plx_fuzz::require(c.fingerprint == net::fingerprint_text(presented_sha256),
                      "the description names the certificate presented");
    plx_fuzz::require(c.subject.find_first_of(std::string("\n\r\0", 3)) == std::string::npos,
                      "the subject is one line");
    plx_fuzz::require(is_time_text(c.not_before) && is_time_text(c.not_after), "the times are in the one form");
  }
  if (!pinned && which > 0 && which < 7) {
    const char* expected[] = {nullptr,          net::cause::wrong_name, net::cause::untrusted,
                              net::cause::untrusted, net::cause::expired, net::cause::not_yet_valid,
                              net::cause::wrong_name};
    plx_fuzz::require(cause == expected[which], "a known bad certificate is refused for its fault");
  }
  return 0;
}
