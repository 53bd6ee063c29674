/*
 * Checks url_encode and url_decode against tables of exact results, then against each other on the
 * 256 byte values and on random strings.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http/impl/connection_impl.hpp"

namespace {

using namespace std::string_literals;

TEST(UrlEncode, KeepsUnreservedCharactersAndEscapesEveryOtherByte) {
  const struct {
    // Inputs are std::string because the \"\\0\"s case needs its null byte; from a plain literal
    // it would arrive empty.
    std::string in, out;
  } cases[] = {
      {" ", "%20"},
      {"/", "%2F"},
      {"=", "%3D"},
      {"+", "%2B"},
      {"*", "%2A"},
      {"~", "~"},
      {"\xC3\xA9", "%C3%A9"},
      {"\0"s, "%00"},
      {"", ""},
      {"\x7F\x80\xFF", "%7F%80%FF"},
      {"AZaz09-_.", "AZaz09-_."},
      {"Action=DescribeInstances&Version=2014-06-15",
       "Action%3DDescribeInstances%26Version%3D2014-06-15"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::url_encode(c.in), c.out) << c.in;
}

TEST(UrlDecode, DecodesEscapesAndPlusAndStopsAtAMalformedEscape) {
  const struct {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"a%20b", true, "a b"},
      {"a+b", true, "a b"},
      {"a%2", false, "a"},
      {"%zz", false, ""},
      {"", true, ""},
      {"%C3%a9", true, "\xC3\xA9"},
      {"%00x", true, "\0x"s},
      {"%", false, ""},
      {"50%25", true, "50%"},
      // Stream extraction reads what it can of the two characters.
      {"%2g", true, "\x02"},
  };
  for (const auto& c : cases) {
    // The old text must be gone in each case, failures included: \"a%2\" leaves \"a\" and \"%zz\"
    // leaves nothing.
    std::string out = "stale";
    EXPECT_EQ(http::url_decode(c.in, out), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(UrlEncoding, DecodingTheEncodingGivesTheBytesBack) {
  std::string every_byte;
  // An int counter, since an unsigned char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string out;
  ASSERT_TRUE(http::url_decode(http::url_encode(every_byte), out));
  EXPECT_EQ(out, every_byte);

  // The fixed seed repeats the same strings on each run; their lengths are 0 to 39.
  std::mt19937 generator(7);
  for (int round = 0; round < 200; ++round) {
    std::string text(generator() % 40, '\0');
    for (char& c : text) c = static_cast<char>(generator() & 0xFF);
    const std::string encoded = http::url_encode(text);
    for (const char c : encoded) ASSERT_TRUE(c > 0x20 && c < 0x7F) << "printable ASCII only";
    ASSERT_TRUE(http::url_decode(encoded, out));
    EXPECT_EQ(out, text);
  }
}

}  // namespace
