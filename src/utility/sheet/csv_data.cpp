#include "utility/sheet/csv_data.hpp"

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
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(first, last, parsed);
  if (ec == std::errc() && end == last) value = parsed;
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
