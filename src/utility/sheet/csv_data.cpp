#include "utility/sheet/csv_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace hv {
namespace {

std::string_view inline_text(const CSV_cell& cell) {
  const char* text = reinterpret_cast<const char*>(cell.payload);
  const void* nul = std::memchr(text, 0, sizeof(cell.payload));
  return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                    : sizeof(cell.payload)};
}

// The whole text as a number in the C locale's form, NaN when any of it is not part of one.
double text_to_double(std::string_view text) {
  double value = std::numeric_limits<double>::quiet_NaN();
  if (text.empty()) return value;
  const char* first = text.data();
  const char* last = first + text.size();
  // A leading '+' is part of a number in the C form, but not of the reader's syntax.
  if (*first == '+' && last - first > 1 && first[1] != '+' && first[1] != '-') ++first;
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(first, last, parsed);
  if (end != last) return value;
  if (ec == std::errc()) return parsed;
  if (ec == std::errc::result_out_of_range) {
    // The reader leaves the value alone outside the range of double; the C form gives the
    // nearest: a signed zero below it (1e-400), a signed infinity above it (1e400). A tiny
    // measurement must not turn into a missing value.
    const bool negative = *first == '-';
    const char* mantissa = first + (negative ? 1 : 0);
    const char* exponent = std::find_if(mantissa, last, [](char c) { return c == 'e' || c == 'E'; });
    const bool tiny = exponent != last && exponent + 1 != last && exponent[1] == '-';
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace

bool cell_is_empty(const CSV_cell& cell) {
  switch (cell.type) {
    case CELL_INLINE_TEXT:
      return cell.payload[0] == 0;
    case CELL_POOLED_TEXT: {
      const auto* text = cell.payload_as<const std::string*>();
      return text == nullptr || text->empty();
    }
    case CELL_REAL:
    case CELL_INTEGER:
      return false;
    default:
      return true;
  }
}

double cell_to_double(const CSV_cell& cell) {
  switch (cell.type) {
    case CELL_REAL:
      return cell.payload_as<double>();
    case CELL_INTEGER:
      return static_cast<double>(cell.payload_as<std::int64_t>());
    case CELL_INLINE_TEXT:
      return text_to_double(inline_text(cell));
    case CELL_POOLED_TEXT: {
      const auto* text = cell.payload_as<const std::string*>();
      return text ? text_to_double(*text) : std::numeric_limits<double>::quiet_NaN();
    }
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

bool CSV_data::is_row_empty(int row) const {
  for (const Column& column : columns) {
    if (!cell_is_empty(column[static_cast<std::size_t>(row)])) return false;
  }
  return true;
}

}  // namespace hv
