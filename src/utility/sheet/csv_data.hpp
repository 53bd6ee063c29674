#pragma once
// The user's table of cells, stored by column.
//
// Row 0 holds each column's description, row 1 its name, and data rows begin at row 2; the
// table itself gives rows no meaning. A cell is a packed 9-byte value (payload and type byte)
// so that a column is one contiguous array; numbers and texts of at most 7 bytes live inside
// the cell, longer texts once per distinct text in the table's pool, and cells point at them.
//
// The table is not thread-safe: whoever changes it from several threads serialises the
// changes. No operation checks its indices; callers resize first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hv {

enum Cell_type : std::uint8_t {
  CELL_INLINE_TEXT = 0,  // up to 7 bytes of text in the payload, NUL-terminated inside it
  CELL_POOLED_TEXT = 1,  // the address of a std::string in the table's pool (null: no text)
  CELL_REAL = 2,         // a double
  CELL_INTEGER = 3,      // a signed 64-bit integer
};
// Any other type code reads as an empty cell.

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

  template <class T>
  void set_payload(Cell_type t, const T& value) {
    static_assert(sizeof(T) <= sizeof(payload));
    std::memset(payload, 0, sizeof payload);
    std::memcpy(payload, &value, sizeof(T));
    type = t;
  }
};
static_assert(sizeof(CSV_cell) == 9, "a column of n cells must occupy 9 n bytes");

// True for an inline text of length 0, a pooled cell without text or with an empty text, and
// a cell of an unknown type; number cells are never empty.
bool cell_is_empty(const CSV_cell& cell);

// True for every number cell; for a text cell, whether its text is a formatted number.
bool cell_is_numeric(const CSV_cell& cell);

// The cell's text without a copy: the inline or pooled text, empty for numbers and unknown
// types. Valid while the cell and its table's pool are.
std::string_view cell_text(const CSV_cell& cell);

// The cell's text: texts as they are; reals as printf's "%.15g" in the "C" locale, with
// "nan", "inf" and "-inf"; integers in decimal; empty for an unknown type. The second form
// writes into `out`, replacing what it held.
std::string cell_to_string(const CSV_cell& cell);
void cell_to_string(const CSV_cell& cell, std::string& out);

// The cell's value: a real as stored, an integer converted, a text read as a formatted number
// (NaN when it is none), NaN for anything else.
double cell_to_double(const CSV_cell& cell);

// Makes the cell from text when no pool is needed: the empty text, an integer, a real, or a
// text of at most 7 bytes; true then. False, with the cell untouched, for a longer text.
bool cell_from_text(CSV_cell& cell, const char* text, std::size_t length);

class CSV_data {
 public:
  using Column = std::vector<CSV_cell>;

  // Looks texts up by their bytes without building a std::string.
  struct Text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>()(text);
    }
  };
  using Text_pool = std::unordered_set<std::string, Text_hash, std::equal_to<>>;

  // Owns every text longer than 7 bytes that a cell refers to. The set's nodes keep their
  // addresses while they are in it, so cells can point at them; entries go only with clear()
  // and the table.
  Text_pool text_pool;
  std::vector<Column> columns;

  CSV_data() = default;
  // The copy's cells point into its own pool, which holds just the texts they use.
  CSV_data(const CSV_data& other);
  CSV_data& operator=(const CSV_data& other);
  CSV_data(CSV_data&&) noexcept = default;
  CSV_data& operator=(CSV_data&&) noexcept = default;
  ~CSV_data() = default;

  void swap(CSV_data& other) noexcept;

  // The number of cells of column 0 (every column has as many), 0 without columns.
  int row_count() const { return columns.empty() ? 0 : static_cast<int>(columns.front().size()); }
  int column_count() const { return static_cast<int>(columns.size()); }

  // Releases every column and every pooled text.
  void clear();
  // Exactly `columns` columns of exactly `rows` cells; new cells are empty, surplus ones go.
  // Pooled texts stay.
  void resize(int rows, int column_total);
  // Capacity only: room for that many columns, and in every existing column for that many
  // cells.
  void reserve(int rows, int column_total);

  // True when the row's cell is empty in every column (also without columns).
  bool is_row_empty(int row) const;
  // True when every cell of the column is empty (also without columns).
  bool is_column_empty(int column) const;

  // The stores need an existing cell (row below row_count, column below column_count).
  // A source cell from any table: a pooled text is pooled again here.
  void set_cell(int row, int column, const CSV_cell& source);
  // An integer or real when the text parses as one, else the text (pooled when it is longer
  // than 7 bytes).
  void set_cell_text(int row, int column, const std::string& text);
  void set_cell_text(int row, int column, const char* text);
  void set_cell_text(int row, int column, const char* text, std::size_t length);
  void set_cell_unsigned(int row, int column, std::uint32_t value);

  // The pool's entry for the text, inserted when absent; null for the empty text.
  const std::string* pool_text(std::string_view text);

  // Copies column `source_column` of `source` from `source_row` on into column
  // `destination_column` from `destination_row` on, growing this table as needed.
  void copy_column(int destination_column, int destination_row, const CSV_data& source,
                   int source_column, int source_row);
  // copy_column into a new last column, from row 0 to row 0.
  void append_column(const CSV_data& source, int source_column);

  void insert_rows(int first_row, int count);
  void remove_rows(int first_row, int count);
  void insert_columns(int first_column, int count);
  void remove_columns(int first_column, int count);
  // Appends the rows of a matrix given as columns (its row count is the length of its column
  // 0), widening the table when it has more columns; pooled texts are pooled again here.
  void append_rows(const std::vector<Column>& matrix);

  // The delimited-text forms (csv_reader.cpp, csv_writer.cpp). Reading replaces the whole
  // content, one record per row and one field per column, and returns true; a failed parse
  // worker is raised as std::runtime_error. Writing always separates with ','.
  bool read(std::istream& in, char delimiter);
  // The comma reading when it gives more than one column, else the tab reading when that
  // does, else the comma reading.
  bool read_auto_delimiter(std::istream& in);
  void write(std::ostream& out) const;
  std::string to_string() const;

  // The archive form: one string "csv_text", the text of write() (spreadsheet_archive.cpp).
  template <class Archive>
  void save(Archive& ar, unsigned int version) const;
  template <class Archive>
  void load(Archive& ar, unsigned int version);
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

}  // namespace hv
