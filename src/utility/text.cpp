/*
 * Builds text from numbers, errors and bytes, and takes such text apart again. The functions work
 * on their arguments and return new strings; what they share is one C locale object, created on
 * first use and kept for the life of the process. Number printing switches the calling thread to
 * that locale only around the printf call and then shortens the exponent. The upper and lower case
 * copies and iequals follow the global locale instead, so their results can change with it. The
 * text repairs are chains of replace_all passes in which the order of the passes decides the
 * result.
 */
#include "utility/text.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <istream>
#include <iterator>
#include <locale>
#include <locale.h>
#include <stdexcept>

namespace hv {

namespace {

// The C locale for the calling thread while a number is printed: the process locale (set
// from the user's environment) must not turn the decimal point into a comma in stored text.
class C_numeric_scope {
 public:
  // uselocale changes the calling thread alone, so other threads keep their locale. If newlocale
  // failed, no switch is made and previous_ stays zero, which tells the destructor that there is
  // nothing to restore.
  C_numeric_scope() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c_locale != locale_t(0)) previous_ = uselocale(c_locale);
  }
  ~C_numeric_scope() {
    if (previous_ != locale_t(0)) uselocale(previous_);
  }
  // A copy would restore the saved locale a second time, possibly after the thread had moved on to
  // another one.
  C_numeric_scope(const C_numeric_scope&) = delete;
  C_numeric_scope& operator=(const C_numeric_scope&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// After "e+" / "E+" drop the sign and leading zeros, after "e-" / "E-" the leading zeros,
// keeping at least one exponent digit. A printf exponent always carries a sign, which keeps
// hexadecimal digits of "%a" output and ordinary words out of reach.
std::string compact_exponent(const char* text) {
  // For "1.5e+05" the "e" is copied, the "+" skipped, and the loop below steps over the "0"
  // because a digit follows it, which gives "1.5e5". In "1e+00" the last "0" has no digit after it
  // and stays, which gives "1e0".
  std::string out;
  const std::size_t n = std::strlen(text);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    out.push_back(c);
    if ((c != 'e' && c != 'E') || i + 1 >= n || (text[i + 1] != '+' && text[i + 1] != '-')) {
      continue;
    }
    ++i;
    if (text[i] == '-') out.push_back('-');
    while (i + 2 < n && text[i + 1] == '0' && is_digit(text[i + 2])) ++i;
  }
  return out;
}

// Works in one pass from left to right and never looks again at text it has put in. `from` must
// not be empty, since `start` would then never advance.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (std::size_t pos; (pos = s.find(from, start)) != std::string::npos; start = pos + from.size()) {
    out.append(s, start, pos - start);
    out += to;
  }
  out.append(s, start, std::string::npos);
  s.swap(out);
}

// The GNU and the POSIX strerror_r differ in their result; both fill or return the text.
[[maybe_unused]] const char* strerror_result(int, const char* buffer) { return buffer; }
// The type that strerror_r returns picks the overload: an int means the text is in the buffer, a
// pointer is itself the text and may point elsewhere. The overload not picked goes uncalled, hence
// the attribute.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

const char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for "=" and white space too, so the decoder has to skip those before it takes -1 for an
// error.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string format_double(const char* format, double x) {
  if (format == nullptr) return std::string();
  // Comes before the NaN and infinity tests, so a fixed text is returned whatever x is.
  if (format[0] != '%') return format;
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buffer[256];
  int written;
  {
    // The inner block ends the locale switch as soon as the number is printed. Output longer than
    // the buffer, such as "%f" of 1e300, is cut to 255 characters and still terminated.
    C_numeric_scope c_locale;
    written = std::snprintf(buffer, sizeof buffer, format, x);
  }
  if (written < 0) return "???";
  return compact_exponent(buffer);
}

std::string errno_text() {
  // Saved first, because later library calls may change errno.
  const int error = errno;
  char buffer[256];
  // Leaves an empty message if strerror_r fails without writing anything.
  buffer[0] = '\0';
  const char* text = strerror_result(strerror_r(error, buffer, sizeof buffer), buffer);
  std::string out(text);
  if (out.size() > 255) out.resize(255);
  return out;
}

std::string to_upper_copy(const std::string& s) {
  std::string out(s);
  std::use_facet<std::ctype<char>>(std::locale()).toupper(out.data(), out.data() + out.size());
  return out;
}

std::string to_lower_copy(const std::string& s) {
  std::string out(s);
  std::use_facet<std::ctype<char>>(std::locale()).tolower(out.data(), out.data() + out.size());
  return out;
}

std::string to_lower_ascii(std::string s) {
  for (char& c : s) c = to_lower_ascii(c);
  return s;
}

bool iequals(const std::string& a, const std::string& b) {
  // Equal sizes let the loop below use one index for both strings.
  if (a.size() != b.size()) return false;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ctype.toupper(a[i]) != ctype.toupper(b[i])) return false;
  }
  return true;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test has to come first: without it the unsigned subtraction would wrap for a suffix
  // longer than `s`.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> split(const std::string& s, const std::string& delimiters) {
  std::vector<std::string> pieces;
  // Without this return the loop would give one empty piece for an empty string.
  if (s.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = s.find_first_of(delimiters, start);
    if (pos == std::string::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    // "a,,b" gives "a", "" and "b". For "a," the next search starts at the end of the string,
    // where substr is still valid and yields the last empty piece.
    pieces.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string> split_commas(const std::string& s) { return split(s, ","); }

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up do not become negative indexes into `digits`.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

std::string read_stream(std::istream& in) {
  // Reads the stream buffer directly, so white space is kept.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string normalize_line_endings(const std::string& s) {
  std::string out(s);
  // The pairs must go first; otherwise "\r\n" would turn into two line feeds.
  replace_all(out, "\r\n", "\n");
  replace_all(out, "\r", "\n");
  return out;
}

std::string normalize_number_text(const std::string& s) {
  std::string out(s);
  replace_all(out, "1.#INF", "inf");
  replace_all(out, "1.#IND", "nan");
  replace_all(out, "1.#QNAN", "nan");
  // Must follow the replacements above, because "-1.#IND" has become "-nan" by now and ends as
  // "nan". "-1.#INF" keeps its sign as "-inf".
  replace_all(out, "-nan", "nan");
  return normalize_line_endings(out);
}

std::string base64_encode(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((length + 2) / 3 * 4 + 1);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes: "Man" becomes "TWFu".
    const unsigned group = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
    out.push_back(base64_alphabet[(group >> 18) & 0x3F]);
    out.push_back(base64_alphabet[(group >> 12) & 0x3F]);
    out.push_back(base64_alphabet[(group >> 6) & 0x3F]);
    out.push_back(base64_alphabet[group & 0x3F]);
  }
  const std::size_t rest = length - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing ones count as zero bits. "Ma" gives "TWE=" and
    // "M" gives "TQ==".
    const unsigned group = (unsigned(bytes[i]) << 16) | (rest == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
    out.push_back(base64_alphabet[(group >> 18) & 0x3F]);
    out.push_back(base64_alphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? base64_alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_decode(const char* text, std::size_t length) {
  std::string out;
  out.reserve(length / 4 * 3 + 3);
  unsigned bits = 0;
  int pending = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=' || is_ascii_space(c)) continue;
    const int v = base64_value(c);
    if (v < 0) throw std::invalid_argument("Illegal characters in a base64 encoded string.");
    // `bits` collects 6 bits per character and `pending` counts those not yet written, at most 12,
    // so the 16-bit mask loses nothing needed. "TWE=" leaves 6, then 4 after the first byte, then
    // 2 after the second; those last bits are dropped.
    bits = ((bits << 6) | unsigned(v)) & 0xFFFFu;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  // A lone character in the last group cannot stand for a byte: the text was cut.
  if (pending == 6) return std::string();
  return out;
}

}  // namespace hv
