#pragma once
// The user's table of cells, stored by column.
//
// Row 0 holds each column's description, row 1 its name, and data rows begin at row 2. A cell
// is a packed 9-byte value (payload and type byte) so that a column is one contiguous array;
// texts longer than 7 bytes live once in the table's text pool and cells point at them.

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace hv {

enum Cell_type : std::uint8_t {
  CELL_INLINE_TEXT = 0,  // up to 7 bytes of text in the payload, NUL-terminated inside it
  CELL_POOLED_TEXT = 1,  // the address of a std::string in the table's pool (null: no text)
  CELL_REAL = 2,         // a double
  CELL_INTEGER = 3,      // a signed 64-bit integer
};

struct CSV_cell {
  // Payload first, type byte last; the default cell is the empty inline text.
  unsigned char payload[8] = {};
  std::uint8_t type = CELL_INLINE_TEXT;

  // The payload read as a value of type T (the caller checks `type` first).
  template <class T>
  T payload_as() const {
    static_assert(sizeof(T) <= sizeof(payload));
    T value;
    std::memcpy(&value, payload, sizeof(T));
    return value;
  }
};
static_assert(sizeof(CSV_cell) == 9, "a column of n cells must occupy 9 n bytes");

// True for an inline text of length 0, a pooled cell without text or with an empty text, and
// a cell of an unknown type; number cells are never empty.
bool cell_is_empty(const CSV_cell& cell);

// The cell's value: a real as stored, an integer converted, a text read as a number (NaN when
// the whole text is not a number), NaN for anything else.
double cell_to_double(const CSV_cell& cell);

class CSV_data {
 public:
  using Column = std::vector<CSV_cell>;

  // Owns every text longer than 7 bytes that a cell refers to; the set's nodes keep their
  // addresses while they are in it, so cells can point at them.
  std::unordered_set<std::string> text_pool;
  std::vector<Column> columns;

  // The number of cells of column 0 (every column has as many), 0 without columns.
  int row_count() const { return columns.empty() ? 0 : static_cast<int>(columns.front().size()); }
  int column_count() const { return static_cast<int>(columns.size()); }

  // True when the cell of `row` is empty in every column (also without columns). The row must
  // lie inside every column.
  bool is_row_empty(int row) const;
};

}  // namespace hv
