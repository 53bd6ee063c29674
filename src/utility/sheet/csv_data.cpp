/*
 * Stores a table as columns of small typed cells: a real, an integer, a short text inside the
 * cell, or a pointer to a longer text in the table's own text_pool. Text enters through
 * cell_from_text, which tries a number first and then the inline form; set_cell_text pools what
 * fits neither. A pooled cell is only valid together with the pool it points into, so code that
 * brings in cells of another table pools their text again here. The row and column operations keep
 * all columns equally long.
 */
#include "utility/sheet/csv_data.hpp"

#include "utility/sheet/number_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace hv {
namespace {

// A text that fills the whole payload has no NUL, hence the bounded search. The view points into
// the cell and dies with it.
std::string_view inline_text(const CSV_cell& cell) {
  const char* text = reinterpret_cast<const char*>(cell.payload);
  const void* nul = std::memchr(text, 0, sizeof(cell.payload));
  return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                    : sizeof(cell.payload)};
}

void append_real(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
  } else if (std::abs(x) > std::numeric_limits<double>::max()) {
    // With NaN handled above, only the infinities exceed the largest finite double.
    out += x < 0 ? "-inf" : "inf";
  } else {
    // to_chars in general form with a precision is printf's "%.15g" in the "C" locale; the
    // process locale must not turn 0.1 into "0,1" in a saved table.
    char buffer[32];
    // The longest output, such as -1.23456789012345e-300, takes 22 characters, so the buffer
    // always suffices. Fifteen digits print 0.1 + 0.2 as 0.3, but do not bring back every double
    // exactly.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    out.append(buffer, result.ptr);
  }
}

void append_integer(std::string& out, std::int64_t x) {
  char buffer[24];
  // The longest value, the least 64-bit integer, takes 20 characters with its sign.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  out.append(buffer, result.ptr);
}

// Stores the pointer only: `text` must come from the pool of the table that will hold the cell.
// Null stands for an empty text.
CSV_cell pooled_cell(const std::string* text) {
  CSV_cell cell;
  cell.set_payload(CELL_POOLED_TEXT, text);
  return cell;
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

// A number gives an empty view, not its printed form; cell_to_string prints it. The view lasts
// only as long as the cell, or the pooled string, stays unchanged.
std::string_view cell_text(const CSV_cell& cell) {
  switch (cell.type) {
    case CELL_INLINE_TEXT:
      return inline_text(cell);
    case CELL_POOLED_TEXT: {
      const auto* text = cell.payload_as<const std::string*>();
      return text ? std::string_view(*text) : std::string_view();
    }
    default:
      return {};
  }
}

// Text cells can count as numbers too, since formatted numbers are accepted here while
// cell_from_text converts only what parse_int64 or parse_double reads.
bool cell_is_numeric(const CSV_cell& cell) {
  switch (cell.type) {
    case CELL_REAL:
    case CELL_INTEGER:
      return true;
    case CELL_INLINE_TEXT:
    case CELL_POOLED_TEXT: {
      const std::string_view text = cell_text(cell);
      return is_formatted_number(text.data(), text.data() + text.size());
    }
    default:
      return false;
  }
}

void cell_to_string(const CSV_cell& cell, std::string& out) {
  out.clear();
  switch (cell.type) {
    case CELL_REAL:
      append_real(out, cell.payload_as<double>());
      break;
    case CELL_INTEGER:
      append_integer(out, cell.payload_as<std::int64_t>());
      break;
    default:
      out.assign(cell_text(cell));
      break;
  }
}

std::string cell_to_string(const CSV_cell& cell) {
  std::string out;
  cell_to_string(cell, out);
  return out;
}

double cell_to_double(const CSV_cell& cell) {
  switch (cell.type) {
    case CELL_REAL:
      return cell.payload_as<double>();
    case CELL_INTEGER:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(cell.payload_as<std::int64_t>());
    case CELL_INLINE_TEXT:
    case CELL_POOLED_TEXT: {
      const std::string_view text = cell_text(cell);
      double value = 0;
      parse_formatted_number(text.data(), text.data() + text.size(), value);
      return value;  // NaN when the text is no number
    }
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

// False means that the text is no number and too long for the payload; the cell is then unchanged
// and the caller must pool the text. `text` must not point into this cell's payload, which is
// cleared before the copy.
bool cell_from_text(CSV_cell& cell, const char* text, std::size_t length) {
  if (length == 0) {
    cell = CSV_cell{};
    return true;
  }
  const char* last = text + length;
  std::int64_t integer = 0;
  // Integers go first, since a double would round large ones.
  if (parse_int64(text, last, integer)) {
    cell.set_payload(CELL_INTEGER, integer);
    return true;
  }
  double real = 0;
  if (parse_double(text, last, real)) {
    cell.set_payload(CELL_REAL, real);
    return true;
  }
  // Strictly less, so that at least one zero byte ends the text.
  if (length < sizeof(cell.payload)) {
    std::memset(cell.payload, 0, sizeof cell.payload);
    std::memcpy(cell.payload, text, length);
    cell.type = CELL_INLINE_TEXT;
    return true;
  }
  return false;
}

CSV_data::CSV_data(const CSV_data& other) {
  columns.reserve(other.columns.size());
  for (const Column& source : other.columns) {
    Column& column = columns.emplace_back(source);
    for (CSV_cell& cell : column) {
      // The copied cell still points into the other table's pool; its text is read from there and
      // pooled here.
      if (cell.type == CELL_POOLED_TEXT) cell = pooled_cell(pool_text(cell_text(cell)));
    }
  }
}

CSV_data& CSV_data::operator=(const CSV_data& other) {
  if (this != &other) {
    // The copy is finished before anything changes, so a failed allocation leaves this table as it
    // was.
    CSV_data copy(other);
    swap(copy);
  }
  return *this;
}

// Both members must change hands together, because the pooled cells point into text_pool.
void CSV_data::swap(CSV_data& other) noexcept {
  text_pool.swap(other.text_pool);
  columns.swap(other.columns);
}

// Overwriting or removing cells elsewhere leaves their texts in the pool; here they are released.
void CSV_data::clear() {
  columns.clear();
  text_pool.clear();
}

void CSV_data::resize(int rows, int column_total) {
  columns.resize(static_cast<std::size_t>(column_total));
  for (Column& column : columns) column.resize(static_cast<std::size_t>(rows));
}

// Row capacity goes only to columns that already exist.
void CSV_data::reserve(int rows, int column_total) {
  columns.reserve(static_cast<std::size_t>(column_total));
  for (Column& column : columns) column.reserve(static_cast<std::size_t>(rows));
}

bool CSV_data::is_row_empty(int row) const {
  for (const Column& column : columns) {
    if (!cell_is_empty(column[static_cast<std::size_t>(row)])) return false;
  }
  return true;
}

bool CSV_data::is_column_empty(int column) const {
  if (columns.empty()) return true;
  const Column& cells = columns[static_cast<std::size_t>(column)];
  const auto rows = static_cast<std::size_t>(row_count());
  return std::all_of(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(rows),
                     [](const CSV_cell& c) { return cell_is_empty(c); });
}

// Equal texts share one string. Cells keep its address, so pool entries must stay in place while
// the pool grows. An empty text takes no entry and gives null.
const std::string* CSV_data::pool_text(std::string_view text) {
  if (text.empty()) return nullptr;
  auto found = text_pool.find(text);
  if (found == text_pool.end()) found = text_pool.emplace(text).first;
  return &*found;
}

void CSV_data::set_cell(int row, int column, const CSV_cell& source) {
  CSV_cell& cell = columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
  cell = source.type == CELL_POOLED_TEXT ? pooled_cell(pool_text(cell_text(source))) : source;
}

void CSV_data::set_cell_text(int row, int column, const char* text, std::size_t length) {
  CSV_cell& cell = columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
  if (!cell_from_text(cell, text, length)) cell = pooled_cell(pool_text({text, length}));
}

void CSV_data::set_cell_text(int row, int column, const std::string& text) {
  set_cell_text(row, column, text.data(), text.size());
}

void CSV_data::set_cell_text(int row, int column, const char* text) {
  set_cell_text(row, column, text, std::strlen(text));
}

void CSV_data::set_cell_unsigned(int row, int column, std::uint32_t value) {
  // Every 32-bit unsigned value is a 64-bit integer cell; no detour through text.
  columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)].set_payload(
      CELL_INTEGER, static_cast<std::int64_t>(value));
}

// Copies from source_row to the end of the source column. The table grows as needed and never
// shrinks: 10 source rows from row 2 on, put at row 5 of an 8-row table, make max(8, 5 + 8) = 13
// rows.
void CSV_data::copy_column(int destination_column, int destination_row, const CSV_data& source,
                           int source_column, int source_row) {
  const std::int64_t count = source.columns.empty() ? 0 : source.row_count() - std::int64_t{source_row};
  // A column copied within this table is read from a copy, since growing may move it.
  const bool self = &source == this;
  Column own_copy;
  if (self && count > 0) {
    const Column& from = columns[static_cast<std::size_t>(source_column)];
    own_copy.assign(from.begin() + source_row, from.end());
  }
  const auto target_rows = static_cast<int>(std::max<std::int64_t>(
      {std::int64_t{row_count()}, std::int64_t{destination_row} + count, 0}));
  // Done before the early return, so that even an empty source creates the destination column.
  resize(target_rows, std::max(column_count(), destination_column + 1));
  if (count <= 0) return;
  const CSV_cell* from =
      self ? own_copy.data() : source.columns[static_cast<std::size_t>(source_column)].data() + source_row;
  // Taken only after the resize, which may move the columns.
  Column& to = columns[static_cast<std::size_t>(destination_column)];
  std::copy(from, from + count, to.begin() + destination_row);
  for (std::int64_t i = 0; i < count; ++i) {
    CSV_cell& cell = to[static_cast<std::size_t>(destination_row + i)];
    if (cell.type == CELL_POOLED_TEXT) cell = pooled_cell(pool_text(cell_text(cell)));
  }
}

void CSV_data::append_column(const CSV_data& source, int source_column) {
  copy_column(column_count(), 0, source, source_column, 0);
}

// first_row may equal the row count, which appends.
void CSV_data::insert_rows(int first_row, int count) {
  for (Column& column : columns) {
    column.insert(column.begin() + first_row, static_cast<std::size_t>(count), CSV_cell{});
  }
}

void CSV_data::remove_rows(int first_row, int count) {
  for (Column& column : columns) {
    column.erase(column.begin() + first_row, column.begin() + first_row + count);
  }
}

void CSV_data::insert_columns(int first_column, int count) {
  columns.insert(columns.begin() + first_column, static_cast<std::size_t>(count),
                 Column(static_cast<std::size_t>(row_count())));
}

void CSV_data::remove_columns(int first_column, int count) {
  columns.erase(columns.begin() + first_column, columns.begin() + first_column + count);
}

// matrix[i] holds the new cells of column i. The first entry sets the number of rows, so the
// others must be at least as long. Table columns beyond the matrix get empty cells, as do the old
// rows of columns it adds.
void CSV_data::append_rows(const std::vector<Column>& matrix) {
  const int start = row_count();
  const int added = matrix.empty() ? 0 : static_cast<int>(matrix.front().size());
  resize(start + added, std::max(column_count(), static_cast<int>(matrix.size())));
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    for (int r = 0; r < added; ++r) {
      set_cell(start + r, static_cast<int>(i), matrix[i][static_cast<std::size_t>(r)]);
    }
  }
}

}  // namespace hv
