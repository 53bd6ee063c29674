#pragma once
// A spreadsheet model over a small table given as comma-separated text, and the table read
// back as text, for the model's tests.

#include "desktop/data/spreadsheet_model.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/table_text.hpp"

#include <QString>

#include <string>

namespace plx_test {

// The table from `text` (rows by line, cells by comma), shown in a visible area of at least
// `rows` x `columns`.
inline void load_sheet(SpreadsheetModel& model, const std::string& text, int rows, int columns) {
  model.sheet->csv = read_table(text);
  model.growRows(rows - model.rowCount());
  model.growColumns(columns - model.columnCount());
}

// The texts of the first rows x columns cells, read from the table itself: rows end with '/',
// cells are separated by '|', a cell the table does not hold reads as empty.
inline std::string grid(const SpreadsheetModel& model, int rows, int columns) {
  const hv::CSV_data& t = model.sheet->csv;
  std::string out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c != 0) out += '|';
      if (r < t.row_count() && c < t.column_count())
        out += hv::cell_to_string(t.columns[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]);
    }
    out += '/';
  }
  return out;
}

inline QString display(const SpreadsheetModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

}  // namespace plx_test
