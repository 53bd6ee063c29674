/*
 * Checks the number parsers on tables of texts: the strict integer parser alone, then the strict
 * and lenient real parsers side by side on the same inputs. Each real result passes through
 * expect_real, which compares bits for failures and NaN, and value plus sign for the rest. The
 * remaining tests cover ranges that stop inside a longer text, independence from the process
 * locale, and the exact rounding of a scaled mantissa.
 */
#include "utility/sheet/number_parse.hpp"

#include "support/archive_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// Compared as bits because a NaN is unequal to itself, so EXPECT_EQ on the doubles would fail even
// for the right result.
constexpr std::uint64_t failure_bits = 0x7FF8000000000000;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A result: nullopt for a failure, else the value (NaN stands for any accepted NaN form).
using Real = std::optional<double>;

void expect_real(bool ok, double value, const Real& expected, const std::string& what) {
  SCOPED_TRACE(what);
  if (!expected) {
    EXPECT_FALSE(ok) << value;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), failure_bits) << "a failure writes the one quiet NaN";
    return;
  }
  // ASSERT leaves only this helper, so the caller's loop still goes on to its next check.
  ASSERT_TRUE(ok);
  if (std::isnan(*expected)) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), failure_bits) << "every accepted NaN is the positive quiet NaN";
  } else {
    // Exact equality, with no tolerance; it works for the infinities too.
    EXPECT_EQ(value, *expected);
    // 0.0 == -0.0 holds, so only the sign bit can show that "-0" was read as +0.
    EXPECT_EQ(std::signbit(value), std::signbit(*expected)) << value;
  }
}

TEST(Number_parse, strict_integer) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The pairs around INT64_MAX and INT64_MIN hold the last accepted value and the first one beyond
  // it, which must fail and not wrap. Leading zeros do not mean octal: "007" is 7.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"1e3", std::nullopt},
      {"5.", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    std::int64_t value = -1;
    const bool ok = hv::parse_int64(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(ok, c.value.has_value());
    // The overload without an output must give the same answer as the one that writes the value.
    EXPECT_EQ(hv::parse_int64(text.data(), text.data() + text.size()), ok);
    if (ok && c.value) {
      EXPECT_EQ(value, *c.value);
    }
  }
}

// The three real parsers on one table: strict, then lenient.
TEST(Number_parse, strict_and_formatted_reals) {
  // strict is the expectation for parse_double, formatted the one for every form of
  // parse_formatted_number and is_formatted_number.
  struct Case {
    const char* text;
    Real strict;
    Real formatted;
  };
  // A default optional is empty, so this entry in the table means that the parser must refuse the
  // text.
  const Real fails;
  // The lenient rules combine: in "($5K)" the parentheses negate, the dollar sign is dropped and K
  // multiplies by 1000, giving -5000; "50%" is divided by 100, giving 0.5; "1,5" loses its comma
  // and reads as 15. The 21-digit text ends in 159 and its expected literal in 150, yet both round
  // to the same double, 10 times 2^64, since neighbours there lie 32768 apart.
  const Case cases[] = {
      {"42", 42.0, 42.0},
      {" 42", 42.0, 42.0},
      {"\t42\r\n", 42.0, 42.0},
      {"\v42", fails, fails},  // vertical tab is no blank
      {"-0", 0.0, 0.0},        // a negative zero reads as +0
      {"9223372036854775808", 9.223372036854776e18, 9.223372036854776e18},
      {"18446744073709551615", 18446744073709551615.0, 18446744073709551615.0},
      {"184467440737095516159", 184467440737095516150.0, 184467440737095516150.0},
      {"5.", 5.0, 5.0},
      {".5", 0.5, 0.5},
      {"0.1", 0.1, 0.1},
      {"-123.456", -123.456, -123.456},
      {".", fails, fails},
      {"1e", fails, fails},
      {"1e+", 1.0, 1.0},
      {"1E-", 1.0, 1.0},
      {"2.5E2", 250.0, 250.0},
      {"1e+x", fails, fails},
      {"1e5x", fails, fails},
      {"1e400", inf, inf},
      {"1e-400", 0.0, 0.0},
      {"1e99999999999", inf, inf},  // an exponent beyond 32 bits still gives the limit
      {"1e-99999999999", 0.0, 0.0},
      {"-5", -5.0, -5.0},
      {"- 5", fails, fails},
      {"+-5", fails, fails},
      {"nan", nan, fails},  // only the bare form is refused by the lenient parser
      {"+nan", nan, nan},
      {"-nan", nan, nan},
      {"(nan)", fails, nan},
      {"$nan", fails, nan},
      {"inf", inf, inf},
      {"-inf", -inf, -inf},
      {"-1.#IND", nan, nan},
      {"+1.#QNAN", nan, nan},
      {"-1.#INF", -inf, -inf},
      {"NaN", fails, fails},
      {"Inf", fails, fails},
      {"infinity", fails, fails},
      {"1.#INF00", fails, fails},
      {"0x10", fails, fails},
      {"$1,234.50", fails, 1234.5},
      {"(12)", fails, -12.0},
      {"( 12 )", fails, -12.0},
      {"(5)", fails, -5.0},
      {"($5K)", fails, -5000.0},
      {"$-5", fails, -5.0},
      {"-$5", fails, fails},
      {"$5", fails, 5.0},
      {"50%", fails, 0.5},
      {"5 %", fails, 0.05},
      {"2M", fails, 2000000.0},
      {"3G", fails, 3000000000.0},
      {"5k", fails, fails},
      {"5KK", fails, fails},
      {"1,5", fails, 15.0},
      {"1, 000\v", fails, 1000.0},  // with a comma, every C-locale space goes too
      {"1 000", fails, fails},
      {"(5", fails, fails},
      {"()", fails, fails},
      {"( )", fails, fails},
      {"$", fails, fails},
      {"%", fails, fails},
      {",", fails, fails},
      {"", fails, fails},
      {"   ", fails, fails},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const char* first = text.data();
    const char* last = first + text.size();
    // No case expects 7, so a parser that fails without writing its NaN, or succeeds without
    // writing the value, is noticed. The value is set again before each call for the same reason.
    double value = 7;
    bool ok = hv::parse_double(first, last, value);
    expect_real(ok, value, c.strict, "strict " + text);
    EXPECT_EQ(hv::parse_double(first, last), c.strict.has_value()) << text;
    value = 7;
    ok = hv::parse_formatted_number(first, last, value);
    expect_real(ok, value, c.formatted, "formatted " + text);
    value = 7;
    ok = hv::parse_formatted_number(text, value);
    expect_real(ok, value, c.formatted, "string form " + text);
    value = 7;
    ok = hv::parse_formatted_number(text.c_str(), value);
    expect_real(ok, value, c.formatted, "C text " + text);
    EXPECT_EQ(hv::is_formatted_number(first, last), c.formatted.has_value()) << text;
    EXPECT_EQ(hv::is_formatted_number(text), c.formatted.has_value()) << text;
    EXPECT_EQ(hv::is_formatted_number(text.c_str()), c.formatted.has_value()) << text;
  }
}

// The text goes on after each range, so a parser that looked for a terminator would see more
// digits. Ranges are half open: offsets 0 to 2 give 12, and offsets 1 to 3 give 23.
TEST(Number_parse, range_is_not_read_past_its_end) {
  const std::string text = "12345";
  double value = 0;
  ASSERT_TRUE(hv::parse_double(text.data(), text.data() + 2, value));
  EXPECT_EQ(value, 12.0);
  std::int64_t integer = 0;
  ASSERT_TRUE(hv::parse_int64(text.data() + 1, text.data() + 3, integer));
  EXPECT_EQ(integer, 23);
  ASSERT_TRUE(hv::parse_formatted_number(text.data(), text.data() + 1, value));
  EXPECT_EQ(value, 1.0);
}

TEST(Number_parse, formatted_numbers_ignore_the_process_locale) {
  double point = 0, comma = 0;
  bool point_ok = false, comma_ok = false;
  {
    plx_test::Comma_locale guard;
    // GTEST_SKIP returns from the test, so the checks below never see the unset results.
    if (!guard.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    point_ok = hv::parse_formatted_number("1.5", point);
    comma_ok = hv::parse_formatted_number("1,5", comma);
  }
  EXPECT_TRUE(point_ok);
  EXPECT_EQ(point, 1.5);
  EXPECT_TRUE(comma_ok);
  // de_DE writes the decimal mark as a comma, so a parser that followed the locale would return
  // 1.5 here.
  EXPECT_EQ(comma, 15.0);  // a comma is a thousands separator in every locale
}

}  // namespace

namespace {

// The value rule: the digits as one integer, scaled once by the C library's power of ten.
TEST(Number_parse, value_is_the_mantissa_scaled_by_one_power_of_ten) {
  // 10^22 is the last power of ten a double holds exactly, so exponents up to 40 on both sides
  // also cover powers that are rounded themselves.
  for (int k = -40; k <= 40; ++k) {
    for (const char* mantissa : {"7", "123456789", "9007199254740993", "18446744073709551615"}) {
      const std::string text = std::string(mantissa) + "e" + std::to_string(k);
      double value = 0;
      ASSERT_TRUE(hv::parse_double(text.data(), text.data() + text.size(), value)) << text;
      // The mantissa is rounded before it is scaled: 9007199254740993 is 2^53 + 1 and becomes
      // 9007199254740992.
      const double m = std::stod(mantissa);
      // Negative exponents divide by the positive power. For 7e-1, 7 / 10 gives 0.7, while 7 * 0.1
      // would give 0.7000000000000001, because 0.1 is not exact.
      const double expected = k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k);
      EXPECT_EQ(value, expected) << text;
    }
  }
}

}  // namespace
