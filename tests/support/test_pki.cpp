/*
 * Builds certificates and keys in memory with OpenSSL, turns them into PEM text and puts such text
 * into files for tests that need paths. An identity passes through make_certificate, which fills
 * in and signs, and then pem_identity, which serialises. make_pki makes each authority before the
 * certificates it issues, since signing needs the issuer's name and key. The result sits in one
 * static object that test_pki hands out and Passphrase_files draws on. A failing OpenSSL call ends
 * in a std::runtime_error from checked or check.
 */
#include "support/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace plx_test {
namespace {

// Deleter for unique_ptr: OpenSSL objects go back through their own free functions, also when a
// later step throws.
struct Key_free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct Cert_free {
  void operator()(X509* p) const { X509_free(p); }
};
struct Bio_free {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Key_free>;
using Cert = std::unique_ptr<X509, Cert_free>;

// Passes a non-null pointer straight through, so a call can be wrapped in place. Ownership does
// not change: the caller still frees what it would have freed.
template <class T>
T* checked(T* p, const char* what) {
  if (p == nullptr) throw std::runtime_error(std::string("Test certificates: ") + what + " failed");
  return p;
}

// Tests for <= 0, not != 1, because X509_sign returns the signature's size on success and some
// OpenSSL calls report errors as negative numbers.
void check(int result, const char* what) {
  if (result <= 0) throw std::runtime_error(std::string("Test certificates: ") + what + " failed");
}

Key new_key() { return Key(checked(EVP_EC_gen("P-256"), "EVP_EC_gen")); }

// `ctx` supplies the subject and issuer certificates from which values such as "hash" are
// computed.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = checked(X509V3_EXT_conf_nid(nullptr, ctx, nid, value), "an extension");
  // X509_add_ext stores a copy (-1: at the end), so `ext` is still ours. It is freed before the
  // result is checked, or a throw would leak it.
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(added, "X509_add_ext");
}

// What a certificate is for, and when it is valid (seconds from now).
struct Certificate_kind {
  // Must stay the first field: make_pki sets it by position with Certificate_kind{true}.
  bool is_ca = false;
  // Read only when is_ca is false; an authority gets no extended key usage.
  const char* usage = "serverAuth";
  long not_before = -3600;
  long not_after = 2 * 86400;
};

// A certificate for `key` named `common_name` (no common name when null), signed by the
// issuer (itself when null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, const Certificate_kind& kind,
                      const char* alt_names, X509* issuer, EVP_PKEY* issuer_key) {
  const bool is_ca = kind.is_ca;
  // Shared by all calls, so serial numbers differ even between the two authorities. The increment
  // needs no lock because the calls all come from make_pki, which runs inside the initialisation
  // of the static in test_pki.
  static long serial = 1;
  Cert cert(checked(X509_new(), "X509_new"));
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  check(X509_set_version(cert.get(), 2), "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++), "the serial number");
  checked(X509_gmtime_adj(X509_getm_notBefore(cert.get()), kind.not_before), "notBefore");
  checked(X509_gmtime_adj(X509_getm_notAfter(cert.get()), kind.not_after), "notAfter");
  // Must come before the extensions, as the subject key identifier is a hash of this key.
  check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Edits the certificate's own name in place. The organisation is set in every certificate, so
  // the subject is not empty even without a common name.
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Plexadyne tests"), -1,
                                   -1, 0),
        "the organisation");
  if (common_name != nullptr)
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                     0),
          "the common name");
  // When self-signed, the certificate is its own signer, so its subject has to be complete before
  // it is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "the issuer name");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  add_extension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  // "always" makes a missing issuer key identifier an error. The issuers have one, because the
  // line above adds it to every certificate made here.
  if (issuer != nullptr)
    add_extension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), &ctx, NID_ext_key_usage, kind.usage);
  }
  if (alt_names != nullptr) add_extension(cert.get(), &ctx, NID_subject_alt_name, alt_names);
  // Signing comes last because the signature covers everything set above. Pass `issuer` and
  // `issuer_key` together or leave both null: an issuer without its key would give a certificate
  // signed by `key`, which does not verify against that issuer.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()), "X509_sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer and is not null-terminated, so the text is copied by
  // length while the BIO is alive.
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

Pem_identity pem_identity(X509* cert, EVP_PKEY* key) {
  Pem_identity out;
  std::unique_ptr<BIO, Bio_free> cert_bio(checked(BIO_new(BIO_s_mem()), "BIO_new"));
  check(PEM_write_bio_X509(cert_bio.get(), cert), "PEM_write_bio_X509");
  out.certificate = bio_text(cert_bio.get());
  std::unique_ptr<BIO, Bio_free> key_bio(checked(BIO_new(BIO_s_mem()), "BIO_new"));
  // The null cipher writes the key unencrypted; encrypted_key makes the protected forms from this
  // text.
  check(PEM_write_bio_PrivateKey(key_bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  out.private_key = bio_text(key_bio.get());
  // Room for the longest digest OpenSSL has; `length` comes back as 32 for SHA-256, and only those
  // bytes are kept.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  check(X509_digest(cert, EVP_sha256(), digest, &length), "X509_digest");
  out.sha256.assign(reinterpret_cast<const char*>(digest), length);
  return out;
}

// The address has an entry of its own type, since a client that connects by IP address is not
// matched against DNS entries.
constexpr const char* server_names = "IP:127.0.0.1,DNS:localhost";

Test_pki make_pki() {
  Test_pki pki;
  const Certificate_kind authority{true};
  const Certificate_kind server_kind{};
  Certificate_kind client_kind;
  client_kind.usage = "clientAuth";
  const Key ca_key = new_key();
  const Cert ca =
      make_certificate(ca_key.get(), "Plexadyne test CA", authority, nullptr, nullptr, nullptr);
  pki.ca = pem_identity(ca.get(), ca_key.get());

  // One from `ca` (or self-signed when null) with a fresh key.
  const auto issue = [](const char* name, const Certificate_kind& kind, const char* alt_names,
                        X509* issuer, EVP_PKEY* issuer_key) {
    // Key and certificate are freed on return; only their PEM text and digest go on.
    const Key key = new_key();
    const Cert cert = make_certificate(key.get(), name, kind, alt_names, issuer, issuer_key);
    return pem_identity(cert.get(), key.get());
  };

  pki.server = issue("localhost", server_kind, server_names, ca.get(), ca_key.get());
  pki.wrong_name = issue("wrong-name.invalid", server_kind, "DNS:wrong-name.invalid", ca.get(),
                         ca_key.get());

  const Key other_ca_key = new_key();
  const Cert other_ca = make_certificate(other_ca_key.get(), "Plexadyne other test CA", authority,
                                         nullptr, nullptr, nullptr);
  pki.other_ca = pem_identity(other_ca.get(), other_ca_key.get());
  pki.other_ca_server =
      issue("localhost", server_kind, server_names, other_ca.get(), other_ca_key.get());
  pki.self_signed = issue("localhost", server_kind, server_names, nullptr, nullptr);

  // With 86400 seconds to a day, the validity runs from 72 to 24 hours ago; `future` runs from 24
  // to 72 hours ahead.
  Certificate_kind expired = server_kind;
  expired.not_before = -3 * 86400;
  expired.not_after = -86400;
  Certificate_kind future = server_kind;
  future.not_before = 86400;
  future.not_after = 3 * 86400;
  pki.expired_server = issue("localhost", expired, server_names, ca.get(), ca_key.get());
  pki.future_server = issue("localhost", future, server_names, ca.get(), ca_key.get());
  pki.nameless_server = issue(nullptr, server_kind, nullptr, ca.get(), ca_key.get());

  pki.client = issue("Plexadyne test client", client_kind, nullptr, ca.get(), ca_key.get());
  // Copied from client_kind to keep the clientAuth usage; only the dates come from `expired`.
  Certificate_kind expired_client = client_kind;
  expired_client.not_before = expired.not_before;
  expired_client.not_after = expired.not_after;
  pki.expired_client =
      issue("Plexadyne expired client", expired_client, nullptr, ca.get(), ca_key.get());
  pki.other_ca_client = issue("Plexadyne unknown client", client_kind, nullptr, other_ca.get(),
                              other_ca_key.get());
  pki.self_signed_client =
      issue("Plexadyne self-signed client", client_kind, nullptr, nullptr, nullptr);
  return pki;
}

}  // namespace

const Test_pki& test_pki() {
  // If make_pki throws, the static stays uninitialised and the next call tries again.
  static const Test_pki pki = make_pki();
  return pki;
}

std::string encrypted_key(const std::string& private_key, bool traditional) {
  // A read-only view of `private_key`, not a copy, so the string must outlive the BIO.
  const std::unique_ptr<BIO, Bio_free> in(
      checked(BIO_new_mem_buf(private_key.data(), static_cast<int>(private_key.size())), "BIO_new_mem_buf"));
  const Key key(checked(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), "PEM_read_bio_PrivateKey"));
  const std::unique_ptr<BIO, Bio_free> out(checked(BIO_new(BIO_s_mem()), "BIO_new"));
  // The length passed with it, 6, leaves out the terminating null.
  auto* passphrase = reinterpret_cast<unsigned char*>(const_cast<char*>("secret"));
  check(traditional ? PEM_write_bio_PrivateKey_traditional(out.get(), key.get(), EVP_aes_256_cbc(), passphrase, 6,
                                                           nullptr, nullptr)
                    : PEM_write_bio_PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), passphrase, 6, nullptr, nullptr),
        "writing an encrypted key");
  return bio_text(out.get());
}

std::string marked_encrypted(const std::string& pem) {
  // For "-----BEGIN CERTIFICATE-----" the newline is at 27, so the header goes in at 28. Without a
  // newline, npos + 1 wraps to 0 and the header goes in front of the whole text. The blank line
  // after the header is what separates it from the base64 body.
  const std::size_t first_line = pem.find('\n') + 1;
  return pem.substr(0, first_line) + "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
         pem.substr(first_line);
}

Pem_directory::Pem_directory() {
  // mkdtemp overwrites the six X's in place, so this must be a writable string ending in them.
  std::string pattern = (std::filesystem::temp_directory_path() / "plexadyne-pem-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

Pem_directory::~Pem_directory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; what could
  // not be removed stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Replaces a file of the same name.
std::string Pem_directory::write(const std::string& name, const std::string& text) const {
  const std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check, because buffered data may fail to reach the file only at this point.
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + file);
  return file;
}

// Keeps only paths, not `files` itself: they lead nowhere once that Pem_directory is destroyed.
Passphrase_files::Passphrase_files(const Pem_directory& files) {
  const Test_pki& pki = test_pki();
  certificate = files.write("server.pem", pki.server.certificate);
  key = files.write("server.key", pki.server.private_key);
  encrypted = files.write("enc.key", encrypted_key(pki.server.private_key));
  traditional = files.write("traditional.key", encrypted_key(pki.server.private_key, true));
  odd_certificate = files.write("odd.pem", marked_encrypted(pki.server.certificate));
}

}  // namespace plx_test
