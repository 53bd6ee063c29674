#pragma once
// Small tables for the import tests, written as columns of cell texts. Every text goes
// through set_cell_text, as typing it into the spreadsheet would: numbers become number cells.

#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace plx_test {

// Columns of texts (row 0 first); the table has as many rows as the longest column.
inline hv::Spreadsheet_data sheet_of_columns(const std::vector<std::vector<std::string>>& columns) {
  hv::Spreadsheet_data sheet;
  std::size_t rows = 0;
  for (const auto& c : columns) rows = std::max(rows, c.size());
  sheet.csv.resize(static_cast<int>(rows), static_cast<int>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t r = 0; r < columns[c].size(); ++r)
      sheet.csv.set_cell_text(static_cast<int>(r), static_cast<int>(c), columns[c][r]);
  return sheet;
}

// One column: description, name, then the data cells.
inline std::vector<std::string> column(const std::string& name, std::vector<std::string> data) {
  data.insert(data.begin(), {"", name});
  return data;
}

// The text of every cell of a column.
inline std::vector<std::string> column_texts(const hv::CSV_data& table, int c) {
  std::vector<std::string> texts;
  for (const hv::CSV_cell& cell : table.columns[static_cast<std::size_t>(c)])
    texts.push_back(hv::cell_to_string(cell));
  return texts;
}

// Forces the import's worker count for the life of the object.
class Forced_workers {
public:
  explicit Forced_workers(int n) { hv::set_physical_core_override(n); }
  ~Forced_workers() { hv::set_physical_core_override(0); }
  Forced_workers(const Forced_workers&) = delete;
  Forced_workers& operator=(const Forced_workers&) = delete;
};

}  // namespace plx_test
