#pragma once
// The number syntax of the user's table. It decides what counts as a number in a cell and
// does not depend on the locale: the decimal point is always '.', and in the lenient form the
// comma is always a thousands separator.
//
// Texts are byte ranges [first, last). No parser allocates, except the comma path of the
// lenient form. No parser throws.

#include <cstdint>
#include <string>

namespace hv {

// Written into the output by every failure of the two real parsers, so that a caller that
// ignores the verdict reads NaN: the positive quiet NaN, bits 0x7FF8000000000000.
double parse_failure_nan();

// Strict whole-text signed 64-bit decimal integer: one optional sign, at least one digit,
// nothing else (no blanks). Overflow fails. The output is meaningful only on true.
bool parse_int64(const char* first, const char* last, std::int64_t& out);
bool parse_int64(const char* first, const char* last);

// Strict whole-text real: blanks (space, tab, LF, CR) trimmed, an optional sign, then either
// one of the forms "nan", "inf", "1.#IND", "1.#INF", "1.#QNAN" (exactly so) or digits with an
// optional point and an optional exponent. Beyond the range of double the result is infinity
// or 0, and succeeds.
bool parse_double(const char* first, const char* last, double& out);
bool parse_double(const char* first, const char* last);

// Lenient: numbers as people format them in tables: thousands commas, a leading '$',
// accounting parentheses for negatives, and one suffix among '%', 'K', 'M', 'G'. The bare
// text "nan" is refused.
bool parse_formatted_number(const char* first, const char* last, double& out);
bool parse_formatted_number(const std::string& text, double& out);
bool parse_formatted_number(const char* text, double& out);

bool is_formatted_number(const char* first, const char* last);
bool is_formatted_number(const std::string& text);
bool is_formatted_number(const char* text);

}  // namespace hv
