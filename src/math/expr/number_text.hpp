#pragma once
// Locale-independent number text for the expression printers.
//
// Printed expressions are stored, compared and used as cache keys, so a comma-decimal process
// locale (which the desktop sets from the user's environment) must not change them. These
// helpers format under the classic "C" locale whatever the process locale is.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace math {

// True when `format` is a printf format with exactly one conversion of a double
// ("%[flags][width][.precision]" followed by one of a A e E f F g G), any other text around it
// and "%%" escapes allowed. Anything else would make printf read an argument that is not there.
bool is_real_format(const char* format);

// Formats `value` with the printf format `format` into `buffer` of `size` characters, under
// the "C" locale. Returns the number of characters written (at most size - 1, the text being
// cut there), or 0 when nothing could be formatted: an empty result, an output error, or a
// format that fails `is_real_format`.
int format_real(char* buffer, std::size_t size, const char* format, double value);

// Appends the decimal text of an integer ("%d" without the locale).
inline void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace math
