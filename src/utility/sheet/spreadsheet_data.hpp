#pragma once
// One of the user's tables as the rest of the system sees it: a named cell table.

#include "utility/sheet/csv_data.hpp"

#include <string>

namespace hv {

struct Spreadsheet_data {
  std::string name;
  CSV_data csv;  // row 0 descriptions, row 1 names, data from row 2
};

}  // namespace hv
