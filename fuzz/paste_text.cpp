// Text pasted into the data sheet or the results tables (UTF-8 as the clipboard gives it).

#include "paste_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = plx_fuzz::bytes(data, size);
  hv::Spreadsheet_data sheet;
  plx_fuzz::paste(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), sheet, 0);
  plx_fuzz::use_sheet(sheet);
  return 0;
}
