// Delimited text as the program imports it when the user changes nothing in the import
// dialog: the detected plan, the import of the whole file, the sheet's typing with its
// generated columns and names, and the data set a search is given from it. (The dialog's
// choices and the parallel reader are the delimited_import target's.)

#include "fuzz_support.hpp"
#include "utility/sheet/delimited_import.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"
#include "utility/system_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two workers for the import and the typing: the same run on every machine, and no look at
  // the processors (a read of /proc/cpuinfo) for every input.
  hv::set_physical_core_override(2);
  const std::string_view bytes = plx_fuzz::bytes(data, size);
  const hv::Import_plan plan = hv::detect_plan(bytes, hv::Date_form(), false);
  hv::Import_result imported = hv::import_bytes(bytes, plan);
  if (!imported.report.ok()) return 0;
  hv::Spreadsheet_data sheet;
  sheet.csv.swap(imported.table);
  hv::Spreadsheet_parse_result result;
  const hv::Spreadsheet_data typed = hv::parse_spreadsheet(result, sheet);
  plx_fuzz::require(result.is_time_column.size() == typed.csv.columns.size(), "one time flag per column");
  math::Data_set d;
  d.assign_from_spreadsheet(typed, false);
  (void)d.compute_stats();
  return 0;
}
