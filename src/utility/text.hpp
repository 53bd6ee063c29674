#pragma once
// Byte-string helpers: number printing, system error text, case, splitting, hexadecimal and
// base64, whole-stream reading and repair of text written on another platform. No state;
// callable from any thread.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace hv {

// x printed with the printf `format` (one floating conversion), then the exponent compacted:
// 1.5e+05 -> 1.5e5, 2e-07 -> 2e-7, 1e+00 -> 1e0. The decimal point is always ".", whatever the
// process locale, since the text is stored and compared. A null format gives "", a format not
// starting with "%" is returned as it is, NaN gives "nan", infinities "inf" / "-inf", a
// printing error "???"; the text is at most 255 characters.
std::string format_double(const char* format, double x);

// The system's message for the current errno (at most 255 characters).
std::string errno_text();

// Every byte through the global locale's toupper / tolower.
std::string to_upper_copy(const std::string& s);
std::string to_lower_copy(const std::string& s);

// The C locale's classes and case, whatever the process locale, for texts that become names
// or keys, which the user's locale must not change. Bytes above 0x7F are in no class.
inline bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
std::string to_lower_ascii(std::string s);

// Same length and equal byte by byte after the global locale's toupper.
bool iequals(const std::string& a, const std::string& b);

// True when `suffix` ends `s` (always for an empty suffix).
bool ends_with(const std::string& s, const std::string& suffix);

// `s` cut at every byte found in `delimiters`; adjacent or outer delimiters give empty
// pieces, so there is one piece more than delimiters. An empty `s` gives no pieces.
std::vector<std::string> split(const std::string& s, const std::string& delimiters);
std::vector<std::string> split_commas(const std::string& s);

// Two upper-case hexadecimal digits per byte, no separators.
std::string to_hex(const std::string& bytes);

// Everything left in the stream.
std::string read_stream(std::istream& in);

// "\r\n" and lone "\r" become "\n".
std::string normalize_line_endings(const std::string& s);

// The non-finite number texts of other runtimes ("1.#INF", "1.#IND", "1.#QNAN", "-nan") become
// "inf" and "nan", then the line endings are normalized.
std::string normalize_number_text(const std::string& s);

// Standard base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string base64_encode(const void* data, std::size_t length);

// Skips white space and "=" wherever they stand; any other byte outside the alphabet throws
// std::invalid_argument "Illegal characters in a base64 encoded string.". A lone character in
// the last group makes the result empty.
std::string base64_decode(const char* text, std::size_t length);

}  // namespace hv
