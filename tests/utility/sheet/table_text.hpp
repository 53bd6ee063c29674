#pragma once
// A table written out for comparisons in tests: rows end with '/', cells are separated by
// '|'. The typed form marks integers with '#' and reals with '~', and shows texts as they are.

#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/csv_reader.hpp"

#include <sstream>
#include <string>

namespace plx_test {

inline std::string shape(const hv::CSV_data& t, bool typed = false) {
  std::string out;
  for (int r = 0; r < t.row_count(); ++r) {
    for (int c = 0; c < t.column_count(); ++c) {
      if (c != 0) out += '|';
      const hv::CSV_cell& cell = t.columns[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
      if (typed && cell.type == hv::CELL_INTEGER) out += '#';
      if (typed && cell.type == hv::CELL_REAL) out += '~';
      out += hv::cell_to_string(cell);
    }
    out += '/';
  }
  return out;
}

inline std::string typed_shape(const hv::CSV_data& t) { return shape(t, true); }

inline hv::CSV_data read_table(const std::string& text, char delimiter = ',') {
  hv::CSV_data t;
  std::istringstream in(text);
  t.read(in, delimiter);
  return t;
}

}  // namespace plx_test
