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

// Bytes that show a kind.
struct Case {
  const char* what;
  std::string bytes;
  bool cut;
  First_bytes shows;
};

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
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.bytes, c.cut), c.shows) << c.what;
}

// The record of `length` bytes' header of a handshake record, then `body`.
std::string record(std::size_t length, const std::string& body) {
  std::string bytes("\x16\x03\x01", 3);
  bytes.push_back(static_cast<char>(length >> 8));
  bytes.push_back(static_cast<char>(length & 0xff));
  return bytes + body;
}

// A ClientHello whose handshake message is `message_bytes` long in all, in one record: its
// header's length says so, its body is zeros (the reader looks at no more than the header).
std::string hello_message(std::size_t message_bytes) {
  std::string message(message_bytes, '\0');
  message[0] = '\x01';
  const std::size_t body = message_bytes - 4;
  message[1] = static_cast<char>(body >> 16);
  message[2] = static_cast<char>(body >> 8 & 0xff);
  message[3] = static_cast<char>(body & 0xff);
  return message;
}

// A handshake record that carries nothing, or more than 2^14 bytes, is sent by no TLS peer:
// wherever it comes, before the message, between its parts, after it, holding a whole message
// or with only its header arrived, the bytes are no ClientHello; a record of 2^14 bytes, the
// largest, is one.
TEST(FirstBytes, RecordsNoTlsPeerSendsAreNoClientHello) {
  const std::string hello = plx_test::client_hello_bytes();
  const std::string message = hello.substr(5);
  const std::vector<std::string> records = plx_test::split_into_records(hello, 16);
  const std::string empty = record(0, "");
  const std::string largest = hello_message(1 << 14);
  const std::string over = hello_message((1 << 14) + 1);
  const std::vector<Case> cases = {
      {"two records that carry nothing", empty + empty, false, First_bytes::malformed},
      {"an empty record, then a whole ClientHello", empty + hello, false, First_bytes::malformed},
      {"an empty record between two parts", records[0] + empty + joined(records, 16).substr(records[0].size()), false,
       First_bytes::malformed},
      {"a whole ClientHello, then an empty record", hello + empty, false, First_bytes::hello},
      {"a whole message in a record of 2^14 + 1 bytes", record(over.size(), over), false, First_bytes::malformed},
      {"only the header of a record of 2^14 + 1 bytes", record(over.size(), ""), false, First_bytes::malformed},
      {"the header of a record of 65535 bytes, cut", record(65535, std::string(32000, '\x01')), true,
       First_bytes::malformed},
      {"a whole message in a record of 2^14 bytes", record(largest.size(), largest), false, First_bytes::hello},
      {"the first 2^14 bytes of a longer message, then the rest", record(1 << 14, over.substr(0, 1 << 14)) +
                                                                     record(1, over.substr(1 << 14)),
       false, First_bytes::hello},
      {"a record of 2^14 bytes, only part arrived", record(largest.size(), largest.substr(0, 100)), false,
       First_bytes::part},
      {"one whole ClientHello record", hello, false, First_bytes::hello},
      {"its message alone, in a record of its size", record(message.size(), message), false, First_bytes::hello},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.bytes, c.cut), c.shows) << c.what;
}

}  // namespace first_bytes_test
