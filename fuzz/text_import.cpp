// Delimited text as the data import reads it: the table with the header search, the typed
// import with its generated columns and names, and the data set made from it.

#include "fuzz_support.hpp"
#include "utility/sheet/text_import.hpp"

#include <algorithm>
#include <exception>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(plx_fuzz::bytes(data, size));
  for (const bool comma : {false, true}) {
    std::istringstream in(text);
    const hv::Spreadsheet_data table = hv::read_table_text(in, comma, !comma);
    for (int row = 0; row < std::min(3, table.csv.row_count()); ++row) {
      (void)hv::header_row_score(table, row);
      (void)hv::row_has_number(table, row);
    }
  }
  std::istringstream in(text);
  hv::Spreadsheet_parse_result result;
  try {
    const hv::Spreadsheet_data sheet = hv::parse_spreadsheet_text(result, in);
    plx_fuzz::require(result.is_time_column.size() == sheet.csv.columns.size(), "one time flag per column");
    math::Data_set d;
    d.assign_from_spreadsheet(sheet, false);
    (void)d.compute_stats();
  } catch (const std::runtime_error&) {
    // A worker's refusal, reported once every worker has ended.
  }
  return 0;
}
