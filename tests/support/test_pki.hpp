#pragma once
// Throw-away certificates for TLS tests, made with OpenSSL at first use in each test process,
// so that no private key is ever committed. Every key is a fresh P-256 key; every certificate
// is valid from an hour ago for two days, but for the ones that are out of date on purpose.

#include <string>

namespace plx_test {

// A certificate with its private key, both PEM.
struct Pem_identity {
  std::string certificate;
  std::string private_key;
  // SHA-256 of the certificate's DER form: 32 raw bytes (hv::to_hex gives the text form).
  std::string sha256;
};

struct Test_pki {
  Pem_identity ca;               // the test CA that tests trust
  Pem_identity server;           // from ca: IP 127.0.0.1 and DNS localhost
  Pem_identity wrong_name;       // from ca, for DNS wrong-name.invalid only
  Pem_identity other_ca;         // a second CA that nobody trusts
  Pem_identity other_ca_server;  // from other_ca, names as server
  Pem_identity self_signed;      // its own issuer, names as server
  // Server certificates a server warns about at its start: from ca, names as server.
  Pem_identity expired_server;   // ended a day ago
  Pem_identity future_server;    // valid from tomorrow
  Pem_identity nameless_server;  // neither a common name nor alternative names
  // Client certificates (extended key usage clientAuth).
  Pem_identity client;              // from ca
  Pem_identity expired_client;      // from ca, ended a day ago
  Pem_identity other_ca_client;     // from other_ca
  Pem_identity self_signed_client;  // its own issuer
};

// The process's certificates, made once (thread-safe).
const Test_pki& test_pki();

// A PEM private key written again behind the passphrase "secret" with AES-256: in PKCS #8 (as
// `openssl pkey -aes256` writes it) or, when `traditional`, in the older form with a Proc-Type
// header.
std::string encrypted_key(const std::string& private_key, bool traditional = false);
// A PEM text whose first block says it is encrypted (it is not): a reader that follows the header
// asks for a passphrase before it finds out.
std::string marked_encrypted(const std::string& pem);

// A private temporary directory for PEM files (trust stores, a server's --cert and --key),
// removed with everything in it when the object goes.
class Pem_directory {
public:
  Pem_directory();
  ~Pem_directory();
  Pem_directory(const Pem_directory&) = delete;
  Pem_directory& operator=(const Pem_directory&) = delete;

  // Writes `text` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, const std::string& text) const;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// The test server's certificate and key written in `files`, with the key again behind a
// passphrase in both its forms and the certificate in a block marked encrypted: the paths.
struct Passphrase_files {
  explicit Passphrase_files(const Pem_directory& files);
  std::string certificate;
  std::string key;
  std::string encrypted;    // PKCS #8
  std::string traditional;  // with a Proc-Type header
  std::string odd_certificate;
};

}  // namespace plx_test
