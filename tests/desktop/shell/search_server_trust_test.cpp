/*
 * Checks how the stored settings become the trust and the client identity used for search servers.
 * Each case writes keys through QSettings and then calls searchServerTrust(), which takes up
 * changed keys on the next call, as the last case relies on. That case also compares the result
 * with ownClientIdentity() and desktopClientIdentity(). The first case checks the defaults, so it
 * needs a store in which the trust keys are not set.
 */
#include "desktop/shell/search_server_trust.hpp"

#include "net/tls.hpp"
#include "support/test_pki.hpp"

#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Fingerprints = std::vector<std::string>;

TEST(SearchServerTrust, AnEmptyStoreTrustsTheSystemsAuthoritiesOnly) {
  const net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.ca_file, "");
  EXPECT_TRUE(trust.fingerprints.empty());
  // The session tickets are kept beside the program's own identity, in the settings folder.
  EXPECT_EQ(trust.ticket_folder + "/" + net::client_identity_file_name, ownClientIdentity().file);
}

TEST(SearchServerTrust, ReadsTheCaFileAndOneFingerprintPerLine) {
  QSettings settings;
  settings.setValue("searchServerCaFile", "  /etc/plexadyne/servers.pem\n");
  // Splitting at the line ends gives five pieces, three of them empty. The spaces and the carriage
  // return around the second fingerprint go, while colons and letter case stay as typed.
  settings.setValue("searchServerFingerprints", "AB:CD:EF\n\n   0123abcd  \r\n\n");
  const net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.ca_file, "/etc/plexadyne/servers.pem");
  EXPECT_EQ(trust.fingerprints, (Fingerprints{"AB:CD:EF", "0123abcd"}));
}

TEST(SearchServerTrust, AStoredListMeansTheSameAsLines) {
  QSettings settings;
  // An entry may itself hold several lines: three entries, one of them blank, give three
  // fingerprints.
  settings.setValue("searchServerFingerprints", QStringList{"aa", " ", "bb\ncc"});
  EXPECT_EQ(searchServerTrust().fingerprints, (Fingerprints{"aa", "bb", "cc"}));
}

// What every connection presents: the program's own, else the chosen files (a certificate file
// that holds its key too needs no key file).
TEST(SearchServerTrust, AChosenCertificateIsPresentedInPlaceOfTheProgramsOwn) {
  const net::Client_identity own = ownClientIdentity();
  // With an empty identity the comparisons below could hold without proving anything.
  ASSERT_FALSE(own.fingerprint.empty());
  EXPECT_EQ(searchServerTrust().identity_file, own.file);
  EXPECT_EQ(searchServerTrust().identity_key_file, own.file);

  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string certificate = files.write("client.crt", pki.client.certificate);
  const std::string key = files.write("client.key", pki.client.private_key);
  const std::string both = files.write("both.pem", pki.client.certificate + pki.client.private_key);
  // The two files that hold a private key are limited to their owner before they are used.
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(both.c_str(), 0600), 0);
  QSettings settings;
  settings.setValue("searchClientCertificateFile", QString::fromStdString(certificate));
  settings.setValue("searchClientKeyFile", QString::fromStdString(key));
  net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.identity_file, certificate);
  EXPECT_EQ(trust.identity_key_file, key);
  // The fingerprint comes from the certificate itself, so this shows that the chosen file was read
  // and not just its path passed on.
  EXPECT_EQ(desktopClientIdentity().fingerprint, net::fingerprint_text(pki.client.sha256));

  settings.setValue("searchClientCertificateFile", QString::fromStdString(both));
  // Without a key file the certificate's path has to be given for both.
  settings.remove("searchClientKeyFile");
  trust = searchServerTrust();
  EXPECT_EQ(trust.identity_file, both);
  EXPECT_EQ(trust.identity_key_file, both);

  // Never a certificate the user did not choose: when the chosen one fails, none.
  const std::string other = files.write("other.key", pki.server.private_key);
  ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
  settings.setValue("searchClientKeyFile", QString::fromStdString(other));
  EXPECT_EQ(searchServerTrust().identity_file, "");
  EXPECT_EQ(desktopClientIdentity().fingerprint, "");
  EXPECT_EQ(ownClientIdentity().fingerprint, own.fingerprint);
}

}  // namespace
