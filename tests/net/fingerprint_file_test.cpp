// The server's file of client fingerprints as a first-time user writes it: pasted from the
// program's Copy button or from openssl, and the message when it lists none.

#include "net/tls.hpp"
#include "support/test_pki.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string failure(const std::string& path) {
  try {
    net::read_fingerprint_file(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

TEST(FingerprintFile, TheProgramsAndOpensslsFormsAreRead) {
  const plx_test::Test_pki& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const std::string copied = net::fingerprint_text(pki.client.sha256);  // AB:CD:... as the Copy button gives it
  std::string lower = copied;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string path = files.write(
      "clients.txt", "\n" + copied + "\n  \nsha256 Fingerprint=" + lower + "\r\nSHA256 Fingerprint=" + copied + "\n");
  const std::vector<std::string> read = net::read_fingerprint_file(path);
  ASSERT_EQ(read.size(), 3u);
  for (const std::string& bytes : read) EXPECT_EQ(bytes, pki.client.sha256);

  // A line that is no fingerprint, before or after the '=', is named by its number.
  EXPECT_NE(failure(files.write("bad.txt", copied + "\nsha256 Fingerprint=not hex\n")).find("line 2"),
            std::string::npos);
}

// An empty file is the first thing a new server meets: the message says where the one
// fingerprint it needs comes from.
TEST(FingerprintFile, AFileListingNoneSaysWhereAProgramsFingerprintIsShown) {
  plx_test::Pem_directory files;
  for (const char* text : {"", "\n  \n\t\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string path = files.write("clients.txt", text);
    const std::string message = failure(path);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("lists no fingerprint"), std::string::npos) << message;
    EXPECT_NE(message.find("Tools, Options..., page Private Cloud"), std::string::npos) << message;
    EXPECT_NE(message.find("Copy"), std::string::npos) << message;
    EXPECT_NE(message.find("openssl x509 -in ~/.config/Halvoran/plexadyne-client.pem"), std::string::npos) << message;
  }
}

}  // namespace
