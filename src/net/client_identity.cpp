/*
 * Makes, loads and checks the key and certificate a client shows to a server.
 * load_or_create_client_identity tries the PEM file in the given folder through usable; when that
 * fails, make_identity_pem builds a new key with a self-signed certificate, which is written to
 * the same path. read_client_identity takes the user's own files instead, writes nothing and
 * throws when they do not fit together. Both fill in the fingerprint and the names through
 * describe. Keys, certificates and buffers are held by unique_ptr, so a throw halfway frees them.
 */
#include "net/client_identity.hpp"

#include "net/tls.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

namespace net {

namespace {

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
using Bio = std::unique_ptr<BIO, Bio_free>;

// OpenSSL reports a failure by its return value; this turns it into an exception, so a half-built
// certificate is given up. `what` lands inside the message: "the key" gives "Cannot make the
// client identity: the key failed".
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("Cannot make the client identity: ") + what + " failed");
}

// Long enough that a user never has to hand a server a new fingerprint.
constexpr long lifetime_seconds = 20L * 365 * 86400;

// Returns the private key followed by its certificate as one PEM text. The signature covers the
// other fields, so fields and extensions have to be set before X509_sign.
std::string make_identity_pem() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "the key");
  Cert cert(X509_new());
  require(cert != nullptr, "the certificate");
  // X.509 counts its versions from zero: 2 means version 3, which the extensions below need.
  require(X509_set_version(cert.get(), 2) == 1, "the version");
  // A random serial: two identities of one user must not look alike to a server's log.
  std::random_device random;
  // The mask keeps 31 bits, so the serial is not negative and fits a 32-bit long as well.
  require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(random() & 0x7fffffff)) == 1,
          "the serial number");
  // An hour back, for clocks that differ a little.
  require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "the start date");
  // Counted from now, not from the start date: 20 * 365 * 86400 = 630,720,000 seconds, which still
  // fits a 32-bit long.
  require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime_seconds) != nullptr, "the end date");
  require(X509_set_pubkey(cert.get(), key.get()) == 1, "the public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Plexadyne client"), -1, -1, 0) == 1,
          "the name");
  // Issuer and subject are the same, as in any self-signed certificate. The call copies the name,
  // so the CN entry has to be in it by now.
  require(X509_set_issuer_name(cert.get(), name) == 1, "the issuer");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:FALSE"},
                                   std::pair{NID_key_usage, "critical,digitalSignature"},
                                   std::pair{NID_ext_key_usage, "clientAuth"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "an extension");
    const int added = X509_add_ext(cert.get(), extension, -1);
    // X509_add_ext stored a copy, so this one is ours to free, and that happens before the check
    // so that a throw does not leak it.
    X509_EXTENSION_free(extension);
    require(added == 1, "an extension");
  }
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "the signature");
  Bio bio(BIO_new(BIO_s_mem()));
  require(bio != nullptr, "the buffer");
  require(PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "the key text");
  require(PEM_write_bio_X509(bio.get(), cert.get()) == 1, "the certificate text");
  char* data = nullptr;
  // `data` points into the BIO's own memory and has no closing zero; the string copies n bytes
  // before the BIO is freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Gives an empty text when the name cannot be printed: the names are for showing, and usable does
// not depend on them.
std::string name_text(const X509_NAME* name) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// `pem`: the text `cert` was read from, whose first certificate it is.
void describe(X509* cert, const std::string& pem, Client_identity& identity) {
  identity.fingerprint = fingerprint_text(pem_fingerprint(pem));
  identity.subject = name_text(X509_get_subject_name(cert));
  identity.issuer = name_text(X509_get_issuer_name(cert));
}

// The first certificate, or the first private key, in a PEM text; null when there is none.
Cert read_pem_certificate(const std::string& pem) {
  // The BIO reads the memory of `pem` without copying it, so the text has to outlive it.
  const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, refuse_passphrase, nullptr) : nullptr);
}

// Passing a passphrase callback keeps OpenSSL from its default one, which would ask at the
// terminal. Blocks of other kinds are skipped, so the key may share its file with certificates.
Key read_pem_key(const std::string& pem) {
  const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, nullptr) : nullptr);
}

// Whether the program's own identity text is usable; `identity` describes it when it is.
bool usable(const std::string& pem, Client_identity& identity) {
  const Key key = read_pem_key(pem);
  const Cert cert = read_pem_certificate(pem);
  if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1) return false;
  // The comparison is negative when the end date has passed; such an identity is replaced by a new
  // one.
  if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0) return false;
  // Described after the checks, so that `identity` stays as it was when one of them fails.
  describe(cert.get(), pem, identity);
  return !identity.fingerprint.empty();
}

std::string system_reason() { return std::strerror(errno); }

}  // namespace

Client_identity load_or_create_client_identity(const std::string& directory) {
  // Two threads of one program making it at once would each hand out their own fingerprint.
  static std::mutex making;
  std::lock_guard lock(making);
  // mkdir makes one level: a folder that exists already is fine, a missing parent ends in the
  // throw.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Cannot make the folder " + directory + ": " + system_reason());
  Client_identity identity;
  identity.file = identity.key_file = directory + "/" + client_identity_file_name;
  bool found = false;
  try {
    found = usable(read_text_file(identity.file, "client identity"), identity);
    // A key that others can read is no longer private to this user's clients.
    struct stat status {};
    // The mask picks the bits of group and others: 0644 & 077 = 044 leads to the chmod, 0600 & 077
    // = 0 leaves the file alone.
    if (found && ::stat(identity.file.c_str(), &status) == 0 && (status.st_mode & 077) != 0)
      ::chmod(identity.file.c_str(), 0600);
  } catch (const std::runtime_error&) {
    // None yet, or unreadable: made anew below.
  }
  // A new identity means a new fingerprint, so a server that was given the old one has to be told
  // again.
  if (!found) {
    const std::string pem = make_identity_pem();
    write_private_file(identity.file, pem, "client identity");
    // Called for its side effect: it reads the new text back and fills in the fingerprint and the
    // names.
    usable(pem, identity);
  }
  return identity;
}

Client_identity read_client_identity(const std::string& certificate_file, const std::string& key_file) {
  Client_identity identity;
  identity.file = certificate_file;
  identity.key_file = key_file.empty() ? certificate_file : key_file;
  const std::string certificate_pem = read_text_file(certificate_file, "certificate file");
  const Cert cert = read_pem_certificate(certificate_pem);
  if (!cert) throw std::runtime_error("The certificate file " + certificate_file + " holds no PEM certificate");
  // With one file for both, it is read a second time here, now under the owner-only demand that
  // the certificate alone does not need.
  const std::string key_pem = read_text_file(identity.key_file, "key file", File_privacy::owner_only);
  const Key key = read_pem_key(key_pem);
  if (!key)
    throw std::runtime_error("The key file " + identity.key_file +
                             " holds no private key that can be read (a PEM key without a passphrase)");
  if (X509_check_private_key(cert.get(), key.get()) != 1)
    throw std::runtime_error("The key file " + identity.key_file + " is not the key of the certificate " +
                             certificate_file);
  describe(cert.get(), certificate_pem, identity);
  return identity;
}

}  // namespace net
