#include "math/parse/lexical.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace math::parse_detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* first, const char* last) {
  while (first != last && is_digit(*first)) ++first;
  return first;
}

// Matches `word` (lower case) in any letter case and moves past it.
bool match_word_any_case(const char*& first, const char* last, const char* word) {
  const char* p = first;
  for (; *word != '\0'; ++word, ++p) {
    if (p == last) return false;
    const char c = *p;
    if (c != *word && c != *word - ('a' - 'A')) return false;
  }
  first = p;
  return true;
}

// "nan", optionally followed by a parenthesised text that must be closed, or "inf",
// optionally followed by "inity". Sets `value` to the unsigned value.
bool scan_non_finite(const char*& first, const char* last, double& value) {
  const char* p = first;
  if (match_word_any_case(p, last, "nan")) {
    if (p != last && *p == '(') {
      const char* close = p + 1;
      while (close != last && *close != ')') ++close;
      // An unclosed tail makes the whole word no number.
      if (close == last) return false;
      p = close + 1;
    }
    value = std::numeric_limits<double>::quiet_NaN();
    first = p;
    return true;
  }
  if (match_word_any_case(p, last, "inf")) {
    match_word_any_case(p, last, "inity");
    value = std::numeric_limits<double>::infinity();
    first = p;
    return true;
  }
  return false;
}

// The decimal order of magnitude of an unsigned literal [first, last) whose conversion was
// out of range: positive for an overflow, negative for an underflow.
std::int64_t decimal_magnitude(const char* first, const char* last) {
  std::int64_t position = 0;  // digits before the point, less the zeros leading them
  bool seen_nonzero = false, after_point = false;
  const char* p = first;
  for (; p != last && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      after_point = true;
    } else if (!seen_nonzero) {
      if (*p != '0') {
        seen_nonzero = true;
        if (!after_point) ++position;
      } else if (after_point) {
        --position;
      }
    } else if (!after_point) {
      ++position;
    }
  }
  std::int64_t exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != last; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent;
}

}  // namespace

bool scan_int32(const char*& first, const char* last, std::int32_t& value) {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  // Accumulated in 64 bits; the bound |INT32_MIN| stops it long before an overflow.
  std::int64_t magnitude = 0;
  const std::int64_t bound = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  for (; p != last && is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > bound) return false;
  }
  if (p == digits) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  first = p;
  return true;
}

bool scan_real(const char*& first, const char* last, double& value) {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const mantissa = p;
  p = skip_digits(p, last);
  const bool got_digits = p != mantissa;

  double magnitude = 0.0;
  if (!got_digits && scan_non_finite(p, last, magnitude)) {
    value = negative ? -magnitude : magnitude;
    first = p;
    return true;
  }
  if (p != last && *p == '.') {
    const char* fraction = p + 1;
    const char* after = skip_digits(fraction, last);
    // A dot needs digits on at least one side.
    if (after == fraction && !got_digits) return false;
    p = after;
  } else if (!got_digits) {
    return false;
  }
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* exponent = p + 1;
    std::int32_t unused = 0;
    if (scan_int32(exponent, last, unused)) p = exponent;
  }

  // The span now holds exactly the accepted syntax without its sign, which from_chars reads
  // in the "C" conventions whatever the process locale.
  const auto result = std::from_chars(mantissa, p, magnitude, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range)
    magnitude = decimal_magnitude(mantissa, p) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  else if (result.ec != std::errc() || result.ptr != p)
    return false;  // not reached for the syntax above; kept so a mismatch never reads garbage
  value = negative ? -magnitude : magnitude;
  first = p;
  return true;
}

}  // namespace math::parse_detail
