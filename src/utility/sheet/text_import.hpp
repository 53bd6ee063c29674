#pragma once
// The import from delimited text. Files written by other programs often start with title
// lines, units or comments; the header search finds the row of names and the first data row,
// keeps the row above the names as descriptions, and drops the rest above the data.

#include "utility/sheet/spreadsheet_import.hpp"

#include <iosfwd>

namespace hv {

// read_table_text(in, false, true), then parse_spreadsheet on the table it gives.
Spreadsheet_data parse_spreadsheet_text(Spreadsheet_parse_result& result, std::istream& in);

// The table of the text: read with ',' (comma), or under the separator (tab, ';', ',' or
// blanks), decimal mark, quote and encoding found from the text's head (delimited_format.hpp),
// numbers with a decimal comma becoming numbers. With `find_header` it is rebuilt as descriptions, names and data rows: the data start
// at the first row that holds a number, the names are the best-scoring row above them
// (header_row_score; the row right above the data keeps ties), and the descriptions the row
// above the names. A text without numbers and with at most one non-empty row gives a table
// without columns.
Spreadsheet_data read_table_text(std::istream& in, bool comma, bool find_header);

// How much `row` looks like a row of names: per column -1 for an empty or numeric cell; for a
// text above a non-empty cell, +1 when that cell is numeric, +1 when the text is new in the
// row, +1 when it is one word of letters, digits and '_'. 0 for a row outside the table.
double header_row_score(const Spreadsheet_data& sheet, int row);

// True when some column's cell of `row` is numeric.
bool row_has_number(const Spreadsheet_data& sheet, int row);

}  // namespace hv
