#include "utility/sheet/column_typing.hpp"

#include "utility/sheet/time_value.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace hv {
namespace {

namespace pt = boost::posix_time;

constexpr int first_data_row = 2;

CSV_cell real_cell(double value) {
  CSV_cell cell;
  cell.set_payload(CELL_REAL, value);
  return cell;
}

// At least half of the column's non-empty data cells match. Stops once the data rows that are
// left could no longer change the answer.
template <class Matches>
bool majority(const CSV_data::Column& cells, int rows, Matches matches) {
  const std::int64_t data_rows = rows - first_data_row;
  std::int64_t non_empty = 0;
  std::int64_t matching = 0;
  for (int r = first_data_row; r < rows; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (cell_is_empty(cell)) continue;
    ++non_empty;
    if (matches(cell) && 2 * ++matching >= data_rows) return true;
  }
  return 2 * matching >= non_empty;
}

// A number cell's text never holds '/' or ':', so reading a cell's own text (empty for a
// number) gives the same date-time as reading its printed form, without a copy.
pt::ptime cell_time(const CSV_cell& cell) { return parse_time(cell_text(cell)); }

// A date-time text: no number, and read by parse_time.
bool is_time_cell(const CSV_cell& cell) {
  return !cell_is_numeric(cell) && !cell_time(cell).is_not_a_date_time();
}

// Whole seconds of `later - earlier`, toward zero. 64 bits: a span from 1900 to 2000 is more
// than 2^31 seconds.
std::int64_t whole_seconds(const pt::ptime& later, const pt::ptime& earlier) {
  const pt::time_duration d = later - earlier;
  return d.ticks() / pt::time_duration::ticks_per_second();
}

// The result's one column, rows 0 and 1 copied from the source column as far as they exist.
CSV_data::Column& start_output_column(const Spreadsheet_data& source, int column,
                                      Process_column_result& result) {
  const int rows = source.csv.row_count();
  CSV_data& out = result.table.csv;
  out.resize(rows, 1);
  const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(column)];
  for (int r = 0; r < first_data_row && r < rows; ++r) out.set_cell(r, 0, cells[static_cast<std::size_t>(r)]);
  return out.columns[0];
}

}  // namespace

bool try_numeric_column(const Spreadsheet_data& source, int column, Process_column_result& result) {
  const int rows = source.csv.row_count();
  const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(column)];
  if (!majority(cells, rows, [](const CSV_cell& cell) { return cell_is_numeric(cell); })) return false;
  CSV_data::Column& out = start_output_column(source, column, result);
  for (int r = first_data_row; r < rows; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (!cell_is_empty(cell)) out[static_cast<std::size_t>(r)] = real_cell(cell_to_double(cell));
  }
  return true;
}

std::pair<pt::ptime, double> find_time_scale(const Spreadsheet_data& source, int column) {
  const std::pair<pt::ptime, double> none{pt::ptime(pt::not_a_date_time), 0.0};
  const int rows = source.csv.row_count();
  const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(column)];
  if (!majority(cells, rows, is_time_cell)) return none;

  pt::ptime earliest(pt::not_a_date_time);
  pt::ptime latest(pt::not_a_date_time);
  for (int r = first_data_row; r < rows; ++r) {
    const pt::ptime t = cell_time(cells[static_cast<std::size_t>(r)]);
    if (t.is_not_a_date_time()) continue;
    if (earliest.is_not_a_date_time() || t < earliest) earliest = t;
    if (latest.is_not_a_date_time() || t > latest) latest = t;
  }
  // With no data row, or only empty cells, the column passed the count but holds no time.
  if (earliest.is_not_a_date_time()) return none;

  const std::int64_t span = whole_seconds(latest, earliest);
  double unit = 1;
  if (span > 31536000)
    unit = 31536000;  // a year of 365 days
  else if (span > 86400)
    unit = 86400;
  else if (span > 3600)
    unit = 3600;
  else if (span > 60)
    unit = 60;
  return {earliest, unit};
}

bool try_time_column(const Spreadsheet_data& source, int column, Process_column_result& result) {
  const auto [origin, unit] = find_time_scale(source, column);
  if (origin.is_not_a_date_time()) return false;
  const int rows = source.csv.row_count();
  const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(column)];
  CSV_data::Column& out = start_output_column(source, column, result);
  result.is_time = true;
  result.time_origin = origin;
  result.time_unit = unit;
  for (int r = first_data_row; r < rows; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (cell_is_empty(cell)) continue;
    const pt::ptime t = cell_time(cell);
    const double value = t.is_not_a_date_time()
                             ? std::numeric_limits<double>::quiet_NaN()
                             : static_cast<double>(whole_seconds(t, origin)) / unit;
    out[static_cast<std::size_t>(r)] = real_cell(value);
  }
  return true;
}

}  // namespace hv
