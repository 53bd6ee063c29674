#pragma once
// Test helpers that fill cells directly, so that tests of the table's readers and of the data
// set builder do not depend on the text reader.

#include "utility/sheet/csv_data.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace plx_test {

inline hv::CSV_cell real_cell(double v) {
  hv::CSV_cell c;
  c.type = hv::CELL_REAL;
  std::memcpy(c.payload, &v, sizeof v);
  return c;
}

inline hv::CSV_cell integer_cell(std::int64_t v) {
  hv::CSV_cell c;
  c.type = hv::CELL_INTEGER;
  std::memcpy(c.payload, &v, sizeof v);
  return c;
}

inline hv::CSV_cell pooled_cell(const std::string* text) {
  hv::CSV_cell c;
  c.type = hv::CELL_POOLED_TEXT;
  std::memcpy(c.payload, &text, sizeof text);
  return c;
}

// An inline text when it fits in 7 bytes, else a text pooled in `table`.
inline hv::CSV_cell text_cell(hv::CSV_data& table, const std::string& text) {
  if (text.size() <= 7) {
    hv::CSV_cell c;
    std::memcpy(c.payload, text.data(), text.size());
    return c;
  }
  return pooled_cell(&*table.text_pool.insert(text).first);
}

}  // namespace plx_test
