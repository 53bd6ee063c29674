#include "utility/sheet/text_import.hpp"

#include <boost/regex.hpp>

#include <istream>
#include <locale>
#include <string>
#include <vector>

namespace hv {
namespace {

const CSV_cell& cell_at(const CSV_data& table, int row, int column) {
  return table.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
}

// The first data row: the first row holding a number; without one, the row after the first
// non-empty row (the row count when every row is empty).
int first_data_row(const Spreadsheet_data& sheet) {
  const CSV_data& table = sheet.csv;
  const int rows = table.row_count();
  if (table.column_count() == 0) return 0;
  for (int r = 0; r < rows; ++r) {
    if (row_has_number(sheet, r)) return r;
  }
  for (int r = 0; r < rows; ++r) {
    if (!table.is_row_empty(r)) return r + 1;
  }
  return rows;
}

}  // namespace

bool row_has_number(const Spreadsheet_data& sheet, int row) {
  for (const CSV_data::Column& column : sheet.csv.columns) {
    if (cell_is_numeric(column[static_cast<std::size_t>(row)])) return true;
  }
  return false;
}

double header_row_score(const Spreadsheet_data& sheet, int row) {
  const CSV_data& table = sheet.csv;
  const int rows = table.row_count();
  if (row < 0 || table.column_count() == 0 || row >= rows) return 0;
  boost::regex word;
  word.imbue(std::locale::classic());  // the user's locale must not change what a word is
  word.assign("^\\w+$", boost::regex::perl);

  double score = 0;
  std::vector<std::string> counted;  // texts of this row with a non-empty cell below
  std::string text;
  for (int i = 0; i < table.column_count(); ++i) {
    const CSV_cell& cell = cell_at(table, row, i);
    if (cell_is_empty(cell) || cell_is_numeric(cell)) {
      --score;
      continue;
    }
    int below = row + 1;
    while (below < rows && cell_is_empty(cell_at(table, below, i))) ++below;
    if (below == rows) continue;
    cell_to_string(cell, text);
    if (cell_is_numeric(cell_at(table, below, i))) ++score;
    bool repeated = false;
    for (const std::string& earlier : counted) repeated = repeated || earlier == text;
    if (!repeated) ++score;
    if (boost::regex_match(text, word)) ++score;
    counted.push_back(text);
  }
  return score;
}

Spreadsheet_data read_table_text(std::istream& in, bool comma, bool find_header) {
  Spreadsheet_data read{std::string()};
  if (comma)
    read.csv.read(in, ',');
  else
    read.csv.read_auto_delimiter(in);
  read.update_byte_count();
  if (!find_header) return read;

  const CSV_data& table = read.csv;
  const int rows = table.row_count();
  const int columns = table.column_count();
  const int data = first_data_row(read);

  // Without any number below the first data row, a table whose rows from there on are all
  // empty has no data at all.
  bool number_below = false;
  for (int r = data; r < rows && !number_below; ++r) number_below = row_has_number(read, r);
  if (!number_below) {
    int last = rows;
    while (last > data && table.is_row_empty(last - 1)) --last;
    if (last == data) return Spreadsheet_data{std::string()};
  }

  int header = -1;
  if (data > 0) {
    header = data - 1;
    double best = header_row_score(read, header);
    for (int b = 0; b < data; ++b) {
      const double score = header_row_score(read, b);
      if (score > best) {
        best = score;
        header = b;
      }
    }
  }

  Spreadsheet_data result{std::string()};
  CSV_data& out = result.csv;
  out.resize(2 + rows - data, columns);
  for (int i = 0; i < columns; ++i) {
    if (header >= 1) out.set_cell(0, i, cell_at(table, header - 1, i));
    if (header >= 0) out.set_cell(1, i, cell_at(table, header, i));
    out.copy_column(i, 2, table, i, data);
  }
  result.update_byte_count();
  return result;
}

Spreadsheet_data parse_spreadsheet_text(Spreadsheet_parse_result& result, std::istream& in) {
  return parse_spreadsheet(result, read_table_text(in, false, true));
}

}  // namespace hv
