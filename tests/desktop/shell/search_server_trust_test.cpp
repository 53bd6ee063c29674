#include "desktop/shell/search_server_trust.hpp"

#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Fingerprints = std::vector<std::string>;

TEST(SearchServerTrust, AnEmptyStoreTrustsTheSystemsAuthoritiesOnly) {
  const net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.ca_file, "");
  EXPECT_TRUE(trust.fingerprints.empty());
}

TEST(SearchServerTrust, ReadsTheCaFileAndOneFingerprintPerLine) {
  QSettings settings;
  settings.setValue("searchServerCaFile", "  /etc/plexadyne/servers.pem\n");
  settings.setValue("searchServerFingerprints", "AB:CD:EF\n\n   0123abcd  \r\n\n");
  const net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.ca_file, "/etc/plexadyne/servers.pem");
  EXPECT_EQ(trust.fingerprints, (Fingerprints{"AB:CD:EF", "0123abcd"}));
}

TEST(SearchServerTrust, AStoredListMeansTheSameAsLines) {
  QSettings settings;
  settings.setValue("searchServerFingerprints", QStringList{"aa", " ", "bb\ncc"});
  EXPECT_EQ(searchServerTrust().fingerprints, (Fingerprints{"aa", "bb", "cc"}));
}

}  // namespace
