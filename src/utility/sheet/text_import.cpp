#include "utility/sheet/text_import.hpp"

#include "utility/sheet/delimited_format.hpp"
#include "utility/text.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <istream>
#include <string_view>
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

namespace {

// The head of the text that the separator and decimal mark are found from.
constexpr std::size_t detection_bytes = 64 * 1024;

// Every record of the text in its own row, under the separator, decimal mark, quote and
// encoding that the head of the text shows; numbers with a decimal comma become numbers.
void read_detected(std::istream& in, CSV_data& table) {
  const std::string bytes = read_stream(in);
  const Text_encoding encoding = guess_encoding(bytes);
  const std::string text = decode_text(bytes, encoding).text;
  const Text_format format = detect_format(std::string_view(text).substr(0, detection_bytes), Date_form(),
                                           text.size() > detection_bytes);
  table.clear();
  Record_reader reader(text, format);
  std::vector<std::string_view> fields;
  std::string number;
  for (int row = 0; reader.next(fields); ++row) {
    if (row >= table.row_count() || static_cast<int>(fields.size()) > table.column_count())
      table.resize(std::max(table.row_count(), row + 1),
                   std::max(table.column_count(), static_cast<int>(fields.size())));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      const bool comma_number = format.decimal_mark == ',' && number_in_sheet_syntax(fields[i], ',', number);
      const std::string_view text_of = comma_number ? std::string_view(number) : fields[i];
      table.set_cell_text(row, static_cast<int>(i), text_of.data(), text_of.size());
    }
  }
  int rows = table.row_count();
  while (rows > 0 && table.is_row_empty(rows - 1)) --rows;
  int columns = table.column_count();
  while (columns > 0 && table.is_column_empty(columns - 1)) --columns;
  table.resize(columns == 0 ? 0 : rows, columns);
}

}  // namespace

Spreadsheet_data read_table_text(std::istream& in, bool comma, bool find_header) {
  Spreadsheet_data read{std::string()};
  if (comma)
    read.csv.read(in, ',');
  else
    read_detected(in, read.csv);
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
