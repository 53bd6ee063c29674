#include "math/expr/number_text.hpp"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace math {
namespace {

// One "C" locale for the whole process, made once and never freed: printing may run on any
// thread until the process ends.
locale_t classic_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Switches the calling thread to the "C" locale for the lifetime of the guard.
class Classic_locale_guard {
 public:
  Classic_locale_guard() : previous_(uselocale(classic_locale())) {}
  ~Classic_locale_guard() { uselocale(previous_); }
  Classic_locale_guard(const Classic_locale_guard&) = delete;
  Classic_locale_guard& operator=(const Classic_locale_guard&) = delete;

 private:
  locale_t previous_;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_real_format(const char* format) {
  if (format == nullptr) return false;
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (is_digit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (is_digit(*p)) ++p;
    }
    switch (*p) {
      case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        ++conversions;
        break;
      default:
        return false;  // a length modifier, '*', another conversion or a cut-off "%"
    }
  }
  return conversions == 1;
}

int format_real(char* buffer, std::size_t size, const char* format, double value) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (!is_real_format(format) || classic_locale() == static_cast<locale_t>(nullptr)) return 0;
  int written;
  {
    Classic_locale_guard guard;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    written = std::snprintf(buffer, size, format, value);
#pragma GCC diagnostic pop
  }
  if (written <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  if (static_cast<std::size_t>(written) >= size) written = static_cast<int>(size - 1);
  return written;
}

}  // namespace math
