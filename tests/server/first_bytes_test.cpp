// What a connection's first bytes show before the TLS library reads them: a ClientHello is
// whole only once its handshake message is, whichever records carry it.

#include "server/first_bytes.hpp"
#include "server/flood_peers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace first_bytes_test {

using net::First_bytes;

First_bytes shown(const std::string& bytes, bool cut = false) {
  return net::first_bytes_shown(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), cut);
}

std::string joined(const std::vector<std::string>& pieces, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count && i < pieces.size(); ++i) bytes += pieces[i];
  return bytes;
}

TEST(FirstBytes, AClientHelloIsWholeOnlyWithItsWholeHandshakeMessage) {
  const std::string hello = plx_test::client_hello_bytes();
  const std::vector<std::string> records = plx_test::split_into_records(hello, 16);
  ASSERT_EQ(records.size(), 16u);
  ASSERT_GT(records[0].size(), 9u);  // a whole record, more than its header and the message's
  const std::string change_cipher_spec = plx_test::change_cipher_spec_record();
  struct Case {
    const char* what;
    std::string bytes;
    bool cut;
    First_bytes shows;
  };
  const std::vector<Case> cases = {
      {"nothing", "", false, First_bytes::none},
      {"one byte of a record header", hello.substr(0, 1), false, First_bytes::part},
      {"a record header", hello.substr(0, 5), false, First_bytes::part},
      {"a record header and the message's type", hello.substr(0, 6), false, First_bytes::part},
      {"one record but its last byte", hello.substr(0, hello.size() - 1), false, First_bytes::part},
      {"one whole record", hello, false, First_bytes::hello},
      {"one whole record and more after it", hello + change_cipher_spec, false, First_bytes::hello},
      {"the first of 16 records", records[0], false, First_bytes::part},
      {"15 of 16 records", joined(records, 15), false, First_bytes::part},
      {"16 of 16 records but the last byte", joined(records, 16).substr(0, joined(records, 16).size() - 1), false,
       First_bytes::part},
      {"16 of 16 records", joined(records, 16), false, First_bytes::hello},
      {"15 of 16 records, as many as could be looked at", joined(records, 15), true, First_bytes::more},
      {"a whole one within as many as could be looked at", hello, true, First_bytes::hello},
      {"no TLS at all", "GET / HTTP/1.1\r\n", false, First_bytes::other},
      {"a ChangeCipherSpec first", change_cipher_spec + hello, false, First_bytes::other},
      {"a ChangeCipherSpec between two parts", records[0] + change_cipher_spec + records[1], false,
       First_bytes::other},
      {"a first message other than a ClientHello", std::string("\x16\x03\x01\x00\x02\x02\x00", 7), false,
       First_bytes::other},
      {"records that carry nothing", std::string("\x16\x03\x01\x00\x00\x16\x03\x01\x00\x00", 10), false,
       First_bytes::part},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.bytes, c.cut), c.shows) << c.what;
}

}  // namespace first_bytes_test
