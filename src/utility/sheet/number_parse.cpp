#include "utility/sheet/number_parse.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace hv {
namespace {

// The blanks both parsers trim. Vertical tab and form feed are deliberately not among them.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The C library's isspace in the "C" locale, whatever locale the process has: the interface
// sets the process locale from the user's environment, and the number syntax must not follow.
bool is_c_space(char c) { return is_blank(c) || c == '\v' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void trim_blanks(const char*& first, const char*& last) {
  while (first != last && is_blank(*first)) ++first;
  while (last != first && is_blank(last[-1])) --last;
}

bool equals(const char* first, const char* last, std::string_view word) {
  return static_cast<std::size_t>(last - first) == word.size() &&
         std::memcmp(first, word.data(), word.size()) == 0;
}

// Far beyond any exponent a digit count can balance, and small enough that adding it to the
// digit adjustment never overflows: an exponent of any length then gives infinity or 0, as
// the value rule says it should.
constexpr std::int64_t exponent_limit = 1000000000;

// The powers of ten that a double holds exactly. The C library's pow gives exactly these
// values; looking them up spares the call for the common case of short numbers.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double power_of_ten(std::int64_t exponent) {
  constexpr auto exact = static_cast<std::int64_t>(std::size(exact_powers_of_ten));
  if (exponent < exact) return exact_powers_of_ten[exponent];
  return std::pow(10.0, static_cast<double>(exponent));
}

bool fail(double& out) {
  out = parse_failure_nan();
  return false;
}

}  // namespace

double parse_failure_nan() { return std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}); }

bool parse_double(const char* first, const char* last, double& out) {
  trim_blanks(first, last);
  if (first == last) return fail(out);

  bool negative = false;
  if (last - first >= 2 && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }

  // Forms other programs print for the special values; exact and case-sensitive.
  if (equals(first, last, "nan") || equals(first, last, "1.#IND") ||
      equals(first, last, "1.#QNAN")) {
    out = parse_failure_nan();  // the sign is ignored for every NaN form
    return true;
  }
  if (equals(first, last, "inf") || equals(first, last, "1.#INF")) {
    out = negative ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
    return true;
  }

  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t mantissa = 0;
  std::int64_t adjustment = 0;  // decimal exponent of the mantissa's last kept digit
  bool any_digit = false;
  const char* p = first;

  bool overflowed = false;
  for (; p != last && is_digit(*p); ++p) {
    any_digit = true;
    const auto d = static_cast<std::uint64_t>(*p - '0');
    if (!overflowed && mantissa <= (max - d) / 10) {
      mantissa = mantissa * 10 + d;
    } else {
      overflowed = true;
      ++adjustment;
    }
  }
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && is_digit(*p); ++p) {
      any_digit = true;
      const auto d = static_cast<std::uint64_t>(*p - '0');
      if (!overflowed && mantissa <= (max - d) / 10) {
        mantissa = mantissa * 10 + d;
        --adjustment;
      } else {
        overflowed = true;
      }
    }
  }
  if (!any_digit) return fail(out);

  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p == last) return fail(out);
    bool negative_exponent = false;
    if (*p == '+' || *p == '-') {
      negative_exponent = *p == '-';
      ++p;
    }
    if (p != last) {
      if (!is_digit(*p)) return fail(out);
      std::int64_t exponent = 0;
      for (; p != last && is_digit(*p); ++p) {
        exponent = exponent * 10 + (*p - '0');
        if (exponent > exponent_limit) exponent = exponent_limit;
      }
      adjustment += negative_exponent ? -exponent : exponent;
    }
  }
  if (p != last) return fail(out);

  if (mantissa == 0) {
    out = 0.0;  // also for a negative sign: -0 reads as +0
    return true;
  }
  double value = static_cast<double>(mantissa);
  if (adjustment >= 0) {
    value *= power_of_ten(adjustment);
  } else {
    value /= power_of_ten(-adjustment);
  }
  out = negative ? -value : value;
  return true;
}

bool parse_double(const char* first, const char* last) {
  double ignored = 0;
  return parse_double(first, last, ignored);
}

bool parse_formatted_number(const char* first, const char* last, double& out) {
  trim_blanks(first, last);
  if (first == last) return fail(out);
  // Only the bare form is refused; signed, bracketed and currency forms of it are NaN.
  if (equals(first, last, "nan")) return fail(out);

  if (std::memchr(first, ',', static_cast<std::size_t>(last - first)) != nullptr) {
    std::string compact;
    compact.reserve(static_cast<std::size_t>(last - first));
    for (const char* p = first; p != last; ++p) {
      if (*p != ',' && !is_c_space(*p)) compact.push_back(*p);
    }
    return parse_formatted_number(compact.data(), compact.data() + compact.size(), out);
  }

  bool negate = false;
  double factor = 1.0;
  if (last - first > 1) {
    bool affixes = true;
    if (last - first >= 3 && *first == '(' && last[-1] == ')') {
      ++first;
      --last;
      trim_blanks(first, last);
      if (first == last) return fail(out);
      negate = true;
      affixes = last - first > 1;
    }
    if (affixes) {
      if (*first == '$') {
        ++first;
        if (first == last) return fail(out);
      }
      switch (last[-1]) {
        case '%': factor = 0.01; break;
        case 'K': factor = 1000.0; break;
        case 'M': factor = 1000000.0; break;
        case 'G': factor = 1000000000.0; break;
        default: break;
      }
      if (factor != 1.0) {
        --last;
        if (first == last) return fail(out);
      }
    }
  }
  trim_blanks(first, last);
  if (first == last) return fail(out);
  if (negate) factor = -factor;

  double value = 0;
  if (!parse_double(first, last, value)) return fail(out);
  // A NaN keeps its one bit pattern whatever the factor's sign.
  out = std::isnan(value) ? value : value * factor;
  return true;
}

bool parse_formatted_number(const std::string& text, double& out) {
  return parse_formatted_number(text.data(), text.data() + text.size(), out);
}

bool parse_formatted_number(const char* text, double& out) {
  return parse_formatted_number(text, text + std::strlen(text), out);
}

bool is_formatted_number(const char* first, const char* last) {
  double ignored = 0;
  return parse_formatted_number(first, last, ignored);
}

bool is_formatted_number(const std::string& text) {
  return is_formatted_number(text.data(), text.data() + text.size());
}

bool is_formatted_number(const char* text) { return is_formatted_number(text, text + std::strlen(text)); }

}  // namespace hv
