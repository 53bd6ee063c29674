// Cell texts as the table holds them: read as numbers one by one and as a table that becomes
// a data set. Lines are rows, tabs separate cells; the first two rows are the description and
// the name of each column.

#include "fuzz_support.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <cstring>

namespace {

hv::CSV_cell cell_of(const std::string& text, hv::CSV_data& table) {
  hv::CSV_cell cell;
  if (text.size() < sizeof(cell.payload)) {
    std::memcpy(cell.payload, text.data(), text.size());
  } else {
    const std::string* pooled = &*table.text_pool.insert(text).first;
    std::memcpy(cell.payload, &pooled, sizeof(pooled));
    cell.type = hv::CELL_POOLED_TEXT;
  }
  return cell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::string>> rows(1);
  std::string text;
  for (const char c : plx_fuzz::bytes(data, size)) {
    if (c == '\t' || c == '\n') {
      rows.back().push_back(text);
      text.clear();
      if (c == '\n') rows.emplace_back();
    } else {
      text += c;
    }
  }
  rows.back().push_back(text);
  std::size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  if (columns > 64) return 0;
  hv::Spreadsheet_data sheet;
  sheet.csv.columns.resize(columns);
  for (const auto& r : rows) {
    for (std::size_t c = 0; c < columns; ++c) {
      const hv::CSV_cell cell = c < r.size() ? cell_of(r[c], sheet.csv) : hv::CSV_cell();
      (void)hv::cell_to_double(cell);
      (void)hv::cell_is_empty(cell);
      sheet.csv.columns[c].push_back(cell);
    }
  }
  for (const bool with_row_numbers : {false, true}) {
    math::Data_set d;
    d.assign_from_spreadsheet(sheet, with_row_numbers);
    plx_fuzz::round_trip(d, "data_set");
  }
  return 0;
}
