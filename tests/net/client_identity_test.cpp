#include "net/client_identity.hpp"
#include "net/tls.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

TEST(ClientIdentity, MadeOncePrivateAndKeptAcrossLoads) {
  plx_test::Pem_directory files;
  const std::string folder = files.path() + "/config";
  const net::Client_identity first = net::load_or_create_client_identity(folder);
  EXPECT_EQ(first.file, folder + "/" + net::client_identity_file_name);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(first.file), 0600u);
  // The form of "searchServerFingerprints", and what a server computes from the certificate.
  EXPECT_FALSE(net::fingerprint_bytes(first.fingerprint).empty()) << first.fingerprint;
  const std::string pem = net::read_text_file(first.file, "identity");
  EXPECT_EQ(first.fingerprint, net::fingerprint_text(net::pem_fingerprint(pem)));
  EXPECT_NE(pem.find("PRIVATE KEY"), std::string::npos);

  const net::Client_identity again = net::load_or_create_client_identity(folder);
  EXPECT_EQ(again.fingerprint, first.fingerprint);
  EXPECT_EQ(net::read_text_file(again.file, "identity"), pem);

  // A copy that others could read is made private again.
  ASSERT_EQ(::chmod(first.file.c_str(), 0644), 0);
  EXPECT_EQ(net::load_or_create_client_identity(folder).fingerprint, first.fingerprint);
  EXPECT_EQ(mode_of(first.file), 0600u);
}

TEST(ClientIdentity, ADamagedOrForeignFileIsReplacedByANewIdentity) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string folder = files.path();
  const std::string file = folder + "/" + net::client_identity_file_name;
  const std::string first = net::load_or_create_client_identity(folder).fingerprint;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"damaged", "-----BEGIN PRIVATE KEY-----\nnot base64\n"},
      {"key of another certificate", pki.server.private_key + pki.client.certificate},
      {"expired", pki.expired_client.private_key + pki.expired_client.certificate},
  };
  for (const auto& [what, text] : cases) {
    std::ofstream(file, std::ios::trunc) << text;
    const net::Client_identity made = net::load_or_create_client_identity(folder);
    EXPECT_FALSE(made.fingerprint.empty()) << what;
    EXPECT_NE(made.fingerprint, first) << what;
    EXPECT_NE(made.fingerprint, net::fingerprint_text(pki.expired_client.sha256)) << what;
    EXPECT_EQ(mode_of(file), 0600u) << what;
  }
  // A certificate with its own key is used as it is.
  std::ofstream(file, std::ios::trunc) << pki.client.private_key + pki.client.certificate;
  EXPECT_EQ(net::load_or_create_client_identity(folder).fingerprint, net::fingerprint_text(pki.client.sha256));
}

}  // namespace
