/*
 * Pins the exact results of the text helpers: number formatting, case folding, splitting, hex and
 * base64 coding, stream reading and the clean-up of line endings and number texts. One table of
 * format cases is run twice, first under the locale the process starts with and then under a
 * German one, so a formatter that follows the process locale passes the first run and fails the
 * second. The fixture for the second run must put the old locale back, because setlocale changes
 * the whole process. The other tests share no data and work on literals or their own locals.
 */
#include "utility/text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace text_test {

struct Format_case {
  const char* format;
  double x;
  const char* expected;
};

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

const Format_case format_cases[] = {
    {"%g", 1e300, "1e300"},
    {"%g", 0.0001, "0.0001"},
    {"%g", 1e-5, "1e-5"},
    {"%.1e", 150000, "1.5e5"},
    {"%.0e", 2e-7, "2e-7"},
    {"%.0e", 1, "1e0"},
    {"%E", 1.5e-100, "1.500000E-100"},
    {"%.4g", 1234567, "1.235e6"},
    {"%.15g", 0.1, "0.1"},
    {"%.3f", -2.5, "-2.500"},
    {"%e s", 1, "1.000000e0 s"},
    {"%a", 1.875, "0x1.ep+0"},
    {"%g", nan_value, "nan"},
    {"%.3f", -nan_value, "nan"},
    {"%g", inf_value, "inf"},
    {"%g", -inf_value, "-inf"},
    {"abc", 1.0, "abc"},
    {"abc", nan_value, "abc"},
    {"", 1.0, ""},
    {"%2147483648f", 1.0, "???"},
};

void expect_format_cases() {
  for (const Format_case& c : format_cases) {
    // The format and number are added to the message because every row fails at this same line.
    EXPECT_EQ(hv::format_double(c.format, c.x), c.expected) << c.format << " " << c.x;
  }
}

TEST(Format_double, cases) {
  expect_format_cases();
  // A null format is accepted and gives an empty text.
  EXPECT_EQ(hv::format_double(nullptr, 1.0), "");
  // Cut to 255 characters: the padding fills them before the digits come.
  EXPECT_EQ(hv::format_double("%300.1f", 1.0), std::string(255, ' '));
  // Padding on the right keeps the digits: 3 characters of number and 252 blanks make the 255 that
  // remain.
  EXPECT_EQ(hv::format_double("%-300.1f", 1.0), "1.0" + std::string(252, ' '));
}

// Stored numbers must not follow the process locale.
class Comma_locale : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, so the old locale has to be
  // stored before the assertion can fail.
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  // Held as a copy, since a later setlocale call may overwrite the text behind the pointer that
  // the query returned.
  std::string previous_;
};

TEST_F(Comma_locale, format_double_keeps_the_point) {
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.1f", 1.5);
  // Without this check the cases below could pass under a locale that already writes a point, and
  // would prove nothing.
  ASSERT_STREQ(plain, "1,5") << "the locale is not in effect";
  expect_format_cases();
  EXPECT_EQ(hv::format_double("%.2f", 1234.5), "1234.50");
  // The ' flag asks printf for the locale's thousands grouping; none may show up in the result.
  EXPECT_EQ(hv::format_double("%'.1f", 1234567.0), "1234567.0");
  // The process locale is left as it was.
  std::snprintf(plain, sizeof plain, "%.1f", 1.5);
  EXPECT_STREQ(plain, "1,5");
}

TEST(Errno_text, current_errno_message) {
  // errno_text takes no argument and reads errno, so the value is set directly before the call.
  errno = ENOENT;
  EXPECT_EQ(hv::errno_text(), std::strerror(ENOENT));
  errno = 123456;
  EXPECT_EQ(hv::errno_text(), "Unknown error 123456");
}

TEST(Case, conversion_and_comparison) {
  EXPECT_EQ(hv::to_upper_copy("Content-Type: x1"), "CONTENT-TYPE: X1");
  EXPECT_EQ(hv::to_lower_copy("Content-Type: X1"), "content-type: x1");
  EXPECT_TRUE(hv::iequals("Content-Type", "content-TYPE"));
  EXPECT_TRUE(hv::iequals("", ""));
  EXPECT_FALSE(hv::iequals("Content-Type", "Content-Typ"));
  EXPECT_FALSE(hv::iequals("a", "b"));
  // The strings differ only after a zero byte, so a comparison that stopped there would call them
  // equal. The explicit length 3 keeps that byte in the string.
  EXPECT_FALSE(hv::iequals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Case, ascii_lowering_leaves_every_other_byte) {
  // The characters @ and [ sit directly before A and after Z in ASCII, so they catch a range check
  // that is off by one.
  EXPECT_EQ(hv::to_lower_ascii("The CAT_9 [Z]@"), "the cat_9 [z]@");
  // Latin-1 and UTF-8 capitals are not folded.
  EXPECT_EQ(hv::to_lower_ascii("\xC9t\xC3\x89"), "\xC9t\xC3\x89");
  EXPECT_EQ(hv::to_lower_ascii(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Ends_with, cases) {
  EXPECT_TRUE(hv::ends_with("data.csv", ".csv"));
  EXPECT_TRUE(hv::ends_with("data.csv", ""));
  EXPECT_TRUE(hv::ends_with("", ""));
  EXPECT_TRUE(hv::ends_with(".csv", ".csv"));
  // The suffix is longer than the text here, which has to give false without reading before the
  // start of the text.
  EXPECT_FALSE(hv::ends_with("csv", ".csv"));
  EXPECT_FALSE(hv::ends_with("data.CSV", ".csv"));
}

TEST(Split, pieces_are_one_more_than_delimiters) {
  using V = std::vector<std::string>;
  // Empty text is the exception to the rule in the test's name: it gives no pieces at all, not one
  // empty piece.
  EXPECT_EQ(hv::split("", ","), V{});
  EXPECT_EQ(hv::split(",", ","), (V{"", ""}));
  EXPECT_EQ(hv::split("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(hv::split(",a,", ","), (V{"", "a", ""}));
  EXPECT_EQ(hv::split("abc", ","), V{"abc"});
  // Each character of the second argument is a delimiter by itself; the three given here cut the
  // text into four pieces.
  EXPECT_EQ(hv::split("a;b,c d", ";, "), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(hv::split("abc", ""), V{"abc"});
  EXPECT_EQ(hv::split_commas("x, y,z"), (V{"x", " y", "z"}));
}

TEST(To_hex, upper_case_and_zero_padded) {
  // Bytes from 0x80 up are negative where char is signed, so they must be widened as unsigned to
  // come out as two digits.
  EXPECT_EQ(hv::to_hex(std::string("\x00\x0f\xab\xff\x10", 5)), "000FABFF10");
  EXPECT_EQ(hv::to_hex(""), "");
}

TEST(Read_stream, reads_what_is_left_including_zero_bytes) {
  std::istringstream in(std::string("first rest\0of it\n", 17));
  std::string word;
  in >> word;
  // The extraction stops before the blank, which leaves 17 - 5 = 12 bytes, the blank and the zero
  // byte among them.
  EXPECT_EQ(hv::read_stream(in), std::string(" rest\0of it\n", 12));
  EXPECT_EQ(hv::read_stream(in), "");
}

TEST(Normalize, line_endings_and_number_texts) {
  // A CR LF pair counts as one line end and a lone CR as another, so the run after c, read as LF,
  // CR LF, CR, CR LF, becomes four line feeds.
  EXPECT_EQ(hv::normalize_line_endings("a\r\nb\rc\n\r\n\r\r\n"), "a\nb\nc\n\n\n\n");
  EXPECT_EQ(hv::normalize_number_text("1.#QNAN,-1.#IND\r\n"), "nan,nan\n");
  // Infinity keeps its sign and NaN drops it. Line endings are converted in the same call, here a
  // lone CR.
  EXPECT_EQ(hv::normalize_number_text("-1.#INF;1.#INF;-nan;-1.#QNAN\r"), "-inf;inf;nan;nan\n");
  EXPECT_EQ(hv::normalize_number_text("1.5,-2\n"), "1.5,-2\n");
}

TEST(Base64, encodes_the_standard_vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"Man", "TWFu"},
      {"M", "TQ=="},    {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(hv::base64_encode(plain.data(), plain.size()), encoded) << encoded;
    EXPECT_EQ(hv::base64_decode(encoded.data(), encoded.size()), plain) << encoded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string text = hv::base64_encode(all.data(), all.size());
  // 256 bytes are 85 groups of three and one byte over; the padded last group makes it 86 groups
  // of 4 characters, 344 in all.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(hv::base64_decode(text.data(), text.size()), all);
}

TEST(Base64, decoding_skips_blanks_and_padding_anywhere) {
  const std::string spaced = " Zm9v\r\nYm\tFy\n";
  EXPECT_EQ(hv::base64_decode(spaced.data(), spaced.size()), "foobar");
  const std::string padded = "Z=m9=v==";
  EXPECT_EQ(hv::base64_decode(padded.data(), padded.size()), "foo");
  // The lone character carries only six bits, less than a byte, and the whole result is then
  // empty: even the "foo" of the complete first group is not returned.
  const std::string lone = "Zm9vY";  // a lone character in the last group
  EXPECT_EQ(hv::base64_decode(lone.data(), lone.size()), "");
  EXPECT_EQ(hv::base64_decode(nullptr, 0), "");
}

TEST(Base64, decoding_reads_only_the_given_length) {
  const char buffer[4] = {'T', 'W', 'F', 'u'};  // no terminating zero
  EXPECT_EQ(hv::base64_decode(buffer, sizeof buffer), "Man");
  const std::string longer = "TWFu*garbage";
  // The * at index 4 would throw if it were read, so a plain result shows that decoding stops at
  // the given length.
  EXPECT_EQ(hv::base64_decode(longer.data(), 4), "Man");
}

TEST(Base64, illegal_characters_throw) {
  // The zero byte needs the explicit length 4 to be part of the input. It counts as illegal, not
  // as an end of text.
  for (const std::string& bad : {std::string("TW*u"), std::string("TWFu\xc3\xa4"),
                                 std::string("TW-u"), std::string("TW\0u", 4)}) {
    // Caught by hand because the wording of the message is checked as well as the type.
    try {
      hv::base64_decode(bad.data(), bad.size());
      ADD_FAILURE() << "no exception for " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Illegal characters in a base64 encoded string.");
    }
  }
}

}  // namespace text_test
