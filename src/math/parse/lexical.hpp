#pragma once
// The byte classes and number literals of formula text.
//
// Bytes are classified as ISO 8859-1 characters whatever the process locale, so a UTF-8
// text is classified byte by byte: the lead and continuation bytes of an accented letter are
// letters, a no-break space (byte 160) is a blank.

#include <cstdint>

namespace math::parse_detail {

// Bytes 9 to 13, 32 and 160.
constexpr bool is_blank(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }

// ASCII letters and digits, the superscripts two, three and one, and the Latin-1 letters.
constexpr bool is_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == 178 || c == 179 || c == 185 || (c >= 192 && c <= 214) || (c >= 216 && c <= 246) ||
         c >= 248;
}

inline const char* skip_blanks(const char* first, const char* last) {
  while (first != last && is_blank(static_cast<unsigned char>(*first))) ++first;
  return first;
}

// An optional sign and decimal digits whose value fits 32 bits, at `first` (no blanks
// skipped). On success `first` moves past the digits; on failure (no digit, or a value out of
// range) it is unchanged.
bool scan_int32(const char*& first, const char* last, std::int32_t& value);

// A real literal at `first` (no blanks skipped): an optional sign, then digits with an
// optional fraction (".5" and "5." included) and an optional exponent, or "nan" with an
// optional parenthesised tail, or "inf"/"infinity", both in any letter case. An exponent
// without digits, or one too large for 32 bits, is not part of the number. The value is the
// correctly rounded double, whatever the process locale; a magnitude beyond the double range
// gives infinity, one below it zero. On failure `first` is unchanged.
bool scan_real(const char*& first, const char* last, double& value);

}  // namespace math::parse_detail
