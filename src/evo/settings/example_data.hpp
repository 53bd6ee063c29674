#pragma once
// The example table of a new project.

#include "utility/sheet/spreadsheet_data.hpp"

namespace evo {

// The row count every caller passes; the table is then the fixed text below.
inline constexpr int example_rows = 98;

// rows + 2 rows (descriptions, names, data) and `columns` columns: x, y = (x - 1) sin(2x) + e
// and w = 0.1 / (e^2 + 0.1) over x from -3 to 3 with normal noise e, then normal columns r1,
// r2, ... Same arguments, same table. columns must be at least 3, and exactly 3 for
// example_rows (std::invalid_argument otherwise).
hv::Spreadsheet_data make_example_spreadsheet(int rows, unsigned columns);

// The delimited text of the example table of example_rows rows.
const char* example_data_text();

}  // namespace evo
