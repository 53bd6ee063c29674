// The spreadsheet's own file (gzip or plain XML): what loads becomes a data set, is saved
// and must open again.

#include "fuzz_support.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::Spreadsheet_data sheet;
  std::istringstream in{std::string(plx_fuzz::bytes(data, size))};
  if (!sheet.load_from_stream(in)) return 0;
  (void)sheet.column_names();
  for (const bool with_row_numbers : {false, true}) {
    math::Data_set d;
    d.assign_from_spreadsheet(sheet, with_row_numbers);
  }
  std::ostringstream saved;
  plx_fuzz::require(sheet.save_to_stream(saved), "a loaded spreadsheet saves");
  hv::Spreadsheet_data again;
  std::istringstream back(saved.str());
  plx_fuzz::require(again.load_from_stream(back), "a saved spreadsheet opens again");
  plx_fuzz::require(again.csv.columns.size() == sheet.csv.columns.size(), "a saved spreadsheet keeps its columns");
  return 0;
}
