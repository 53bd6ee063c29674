// A data set built from the user's table.

#include "math/data/data_set.hpp"

#include "utility/sheet/spreadsheet_data.hpp"

#include <utility>

namespace math {

void Data_set::assign_from_spreadsheet(const hv::Spreadsheet_data& table, bool with_row_numbers) {
  series.clear();
  x_stats.clear();

  // Blocks of consecutive non-empty rows from the first data row on; empty rows cut them.
  constexpr std::int32_t first_data_row = 2;
  const hv::CSV_data& csv = table.csv;
  const std::int32_t rows = csv.row_count();
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks;  // [first, past the last)
  for (std::int32_t r = first_data_row; r < rows;) {
    while (r < rows && csv.is_row_empty(r)) ++r;
    if (r >= rows) break;
    const std::int32_t first = r;
    while (r < rows && !csv.is_row_empty(r)) ++r;
    blocks.emplace_back(first, r);
  }

  series.reserve(blocks.size());
  const std::size_t columns = static_cast<std::size_t>(csv.column_count());
  const std::size_t offset = with_row_numbers ? 1 : 0;
  for (const auto& [first, last] : blocks) {
    const std::int32_t length = last - first;
    Data_series s;
    s.x.resize(columns + offset);
    for (hv::aligned_vector<double>& column : s.x) column.resize(length);
    if (with_row_numbers) {
      // The numbering runs over the whole table (row 2 is 1), so a block after empty rows
      // continues with a gap.
      for (std::int32_t m = 0; m < length; ++m) s.x[0][m] = static_cast<double>(first + m - 1);
    }
    for (std::size_t c = 0; c < columns; ++c) {
      const hv::CSV_data::Column& cells = csv.columns[c];
      hv::aligned_vector<double>& column = s.x[c + offset];
      for (std::int32_t m = 0; m < length; ++m) {
        column[m] = hv::cell_to_double(cells[static_cast<std::size_t>(first + m)]);
      }
    }
    series.push_back(std::move(s));
  }

  update_stats();
}

}  // namespace math
