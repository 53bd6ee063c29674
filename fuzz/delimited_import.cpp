// A delimited file on the road the import dialog takes: the detection over the file's head,
// the user's choices (separator, decimal mark, quote, header and skipped lines, encoding and
// each column's kind), the preview over the head, the import of the whole file and the sheet's
// typing of what it made, after which every variable has a name of its own and every name the
// typing changed is answered. The whole file is read a second time with the parallel reader,
// which must give the same table and report as the sequential one.
//
// The input's first four bytes are the choices, all zero for none (what the detection found):
//   byte 0, which choices are made: bit 0 separator, 1 decimal mark, 2 quote, 3 header lines,
//     4 skipped lines, 5 encoding; bit 6 the locale's date form; bit 7 the file is longer
//     than the dialog reads (its head is the first half of the bytes, cut anywhere);
//   byte 1: the separator (bits 0-2), the decimal mark (bit 3), the quote (bits 4-5), the
//     header lines (bits 6-7);
//   byte 2: the skipped lines (bits 0-2), the encoding (bit 3), the date form (bits 4-5);
//   byte 3: the column kinds: 0 keeps the detected ones; otherwise column j takes kind
//     (byte 3 + j * (1 + byte 3 / 8)) mod 5 in the dialog's order (number, date-time, text
//     label, category, left out), so that 1 picks date-time for a single column.
// The rest is the file.

#include "fuzz_support.hpp"

#include "utility/sheet/delimited_import.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"
#include "utility/sheet/time_value.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using hv::Column_kind;

constexpr char separators[] = {',', ';', '\t', ' ', '|', ':', 'x', '"'};
constexpr char quotes[] = {'"', '\'', 0, ','};
constexpr Column_kind kinds[] = {Column_kind::number, Column_kind::date_time, Column_kind::text_label,
                                 Column_kind::category, Column_kind::left_out};
const hv::Date_form date_forms[] = {{hv::Date_form::month_day_year, '/'},
                                    {hv::Date_form::day_month_year, '.'},
                                    {hv::Date_form::year_month_day, '-'},
                                    {hv::Date_form::day_month_year, '/'}};

struct Choices {
  std::uint8_t made = 0, format = 0, lines = 0, kinds = 0;
  bool has(int bit) const { return (made >> bit & 1) != 0; }
};

void same_report(const hv::Import_report& a, const hv::Import_report& b) {
  plx_fuzz::require(a.problem == b.problem && a.rows == b.rows, "both reads find the same problem and rows");
  plx_fuzz::require(a.number_columns == b.number_columns && a.date_columns == b.date_columns &&
                        a.label_columns == b.label_columns && a.category_columns == b.category_columns &&
                        a.left_out_columns == b.left_out_columns,
                    "both reads count the same columns");
  plx_fuzz::require(a.not_numbers == b.not_numbers && a.first_not_number.line == b.first_not_number.line &&
                        a.first_not_number.column == b.first_not_number.column,
                    "both reads count the same cells that are no numbers");
  plx_fuzz::require(a.not_dates == b.not_dates && a.first_not_date.line == b.first_not_date.line &&
                        a.first_not_date.column == b.first_not_date.column,
                    "both reads count the same cells that are no date-times");
  plx_fuzz::require(a.short_lines == b.short_lines && a.first_short_line == b.first_short_line &&
                        a.first_short_cells == b.first_short_cells && a.long_lines == b.long_lines &&
                        a.first_long_line == b.first_long_line && a.first_long_cells == b.first_long_cells,
                    "both reads count the same short and long lines");
  plx_fuzz::require(a.open_quote_line == b.open_quote_line, "both reads find the same open quote");
}

void same_table(const hv::CSV_data& a, const hv::CSV_data& b) {
  plx_fuzz::require(a.column_count() == b.column_count(), "both reads make the same columns");
  for (std::size_t c = 0; c < a.columns.size(); ++c) {
    plx_fuzz::require(a.columns[c].size() == b.columns[c].size(), "both reads make the same rows");
    for (std::size_t r = 0; r < a.columns[c].size(); ++r) {
      plx_fuzz::require(a.columns[c][r].type == b.columns[c][r].type, "both reads make cells of one type");
      plx_fuzz::require(hv::cell_to_string(a.columns[c][r]) == hv::cell_to_string(b.columns[c][r]),
                        "both reads make the same cells");
    }
  }
}

// What the import made of the plan's columns: one output column each but for the left-out
// ones, names in row 1; the cells of date-time columns that the sheet cannot read as a
// date-time or a time of day are exactly the ones the report counts.
void check_import(const hv::Import_result& result, const hv::Import_plan& plan, bool has_nul) {
  const hv::Import_report& report = result.report;
  if (report.problem == hv::Import_report::Problem::unreadable_bytes ||
      report.problem == hv::Import_report::Problem::empty_file)
    return;
  std::vector<std::size_t> outputs;
  for (std::size_t j = 0; j < plan.columns.size(); ++j)
    if (plan.columns[j].kind != Column_kind::left_out) outputs.push_back(j);
  plx_fuzz::require(result.table.columns.size() == outputs.size(), "one column for each column not left out");
  if (outputs.empty()) return;
  plx_fuzz::require(result.table.row_count() == report.rows + 2, "the report counts the table's data rows");
  // The plan's names, each in its name form, a repeated one with the suffix that makes it a
  // name of its own, and every such change reported.
  std::vector<hv::Column_rename> renames;
  const std::vector<std::string> names = hv::imported_names(plan, &renames);
  plx_fuzz::require(report.renamed.size() == renames.size(), "every repeated name is reported");
  for (std::size_t k = 0; k < renames.size(); ++k)
    plx_fuzz::require(report.renamed[k].column == renames[k].column && report.renamed[k].new_name == renames[k].new_name,
                      "every repeated name is reported as it became");
  std::int64_t not_dates = 0;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const hv::CSV_data::Column& column = result.table.columns[o];
    // Each name as the sheet keeps it and the typing names the variable: shown one way.
    plx_fuzz::require(hv::cell_to_string(column[1]) == names[outputs[o]], "row 1 holds the names as they are");
    plx_fuzz::require(hv::stable_column_name(names[outputs[o]]) == names[outputs[o]], "the names keep their form");
    if (plan.columns[outputs[o]].kind != Column_kind::date_time) continue;
    for (std::size_t r = 2; r < column.size(); ++r) {
      const hv::CSV_cell& cell = column[r];
      if (hv::cell_is_empty(cell)) continue;
      const std::string text = hv::cell_to_string(cell);
      if (hv::parse_time(text).is_not_a_date_time() && !hv::is_time_of_day(text)) ++not_dates;
    }
  }
  // A short text of the sheet ends at a NUL byte, so a cell that holds one may show as empty.
  if (has_nul) return;
  plx_fuzz::require(not_dates == report.not_dates, "the report counts every cell that is no date-time");
}

// The sheet's typing of an imported table, as the program runs it whenever it needs the data:
// every variable ends with a name of its own, and every column the name pass gave a name in
// place of one another column carries (the notes it files under the column say so) is answered
// with the name it got.
void type_table(const hv::CSV_data& table) {
  hv::Spreadsheet_data sheet;
  sheet.csv = table;
  hv::Spreadsheet_parse_result record;
  const hv::Spreadsheet_data typed = hv::parse_spreadsheet(record, sheet);
  plx_fuzz::require(record.is_time_column.size() == typed.csv.columns.size(), "one time flag per column");
  if (typed.csv.row_count() < 2) return;
  const std::vector<std::string> names = typed.column_names();
  std::set<std::string> distinct(names.begin(), names.end());
  plx_fuzz::require(distinct.size() == names.size(), "every variable has a name of its own");
  std::set<int> changed;
  for (const auto& [column, texts] : typed.notes())
    for (const std::string& text : texts)
      if (column >= 0 && text.find(" already exists") != std::string::npos) changed.insert(column);
  std::set<int> answered;
  for (const hv::Column_rename& rename : record.renamed) {
    plx_fuzz::require(rename.column >= 0 && static_cast<std::size_t>(rename.column) < names.size() &&
                          names[static_cast<std::size_t>(rename.column)] == rename.new_name,
                      "a changed name is answered as the column got it");
    answered.insert(rename.column);
  }
  plx_fuzz::require(answered == changed, "every changed name is answered, once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Two workers for the import and the typing: the same run on every machine, and no look at
  // the processors (a read of /proc/cpuinfo) for every input.
  hv::set_physical_core_override(2);
  const Choices choices{data[0], data[1], data[2], data[3]};
  const std::string_view file = plx_fuzz::bytes(data + 4, size - 4);
  const bool cut = choices.has(7) && file.size() >= 2;
  const std::string_view head = cut ? file.substr(0, file.size() / 2) : file;
  const bool nul = file.find('\0') != std::string_view::npos;
  const hv::Date_form dates = choices.has(6) ? date_forms[choices.lines >> 4 & 3] : hv::Date_form();

  // The dialog opens on what the detection found.
  hv::Import_plan plan = hv::detect_plan(head, dates, cut);
  plx_fuzz::require(plan.format.header_lines >= 0 && plan.format.header_lines <= 2, "0 to 2 header lines");
  hv::Decoded_text decoded = hv::decode_text(head, plan.format.encoding, cut);

  // The choices, applied as the dialog applies a change of its controls.
  hv::Text_format& f = plan.format;
  if (choices.has(0)) f.separator = separators[choices.format & 7];
  if (choices.has(1)) f.decimal_mark = (choices.format >> 3 & 1) != 0 ? ',' : '.';
  if (choices.has(2)) f.quote = quotes[choices.format >> 4 & 3];
  if (choices.has(4)) f.skip_lines = choices.lines & 7;
  if (choices.has(5)) {
    const hv::Text_encoding encoding = (choices.lines >> 3 & 1) != 0 ? hv::Text_encoding::latin1 : hv::Text_encoding::utf8;
    if (encoding != f.encoding) {
      f.encoding = encoding;
      decoded = hv::decode_text(head, encoding, cut);
    }
  }
  if (choices.has(3)) {
    f.header_lines = std::min(2, choices.format >> 6);
  } else if ((choices.made & 0x3f) != 0) {
    const std::vector<hv::Text_record> records = hv::read_records(decoded.text, f, 200 + f.skip_lines, cut);
    f.header_lines = hv::detect_header_lines(hv::records_after_skip(records, f), f.decimal_mark, plan.dates);
  }
  if ((choices.made & 0x3f) != 0) plan.columns = hv::detect_plan_columns(decoded.text, f, plan.dates, cut);
  if (choices.kinds != 0) {
    const std::size_t step = 1 + choices.kinds / 8;
    for (std::size_t j = 0; j < plan.columns.size(); ++j)
      plan.columns[j].kind = kinds[(choices.kinds + j * step) % std::size(kinds)];
  }

  // The preview: the head, left-out columns shown as labels.
  if (decoded.ok()) {
    hv::Import_plan shown = plan;
    for (hv::Import_column& c : shown.columns)
      if (c.kind == Column_kind::left_out) c.kind = Column_kind::text_label;
    const hv::Import_result preview = hv::import_text(decoded.text, shown, -1, cut);
    check_import(preview, shown, nul);
    // A preview cut short after a few rows reads those rows alike.
    (void)hv::import_text(decoded.text, shown, 3, cut);
  }

  // The import of the whole file, then the typing of what it made.
  const hv::Import_result result = hv::import_bytes(file, plan);
  check_import(result, plan, nul);
  if (result.report.ok()) type_table(result.table);

  // The parallel reader on the same text: the same table and report whatever the workers.
  const hv::Decoded_text whole = hv::decode_text(file, plan.format.encoding, false);
  if (whole.ok()) {
    hv::set_physical_core_override(1);
    const hv::Import_result one = hv::import_text(whole.text, plan);
    hv::set_physical_core_override(3);
    const hv::Import_result many = hv::import_text(whole.text, plan, -1, false, 1);
    hv::set_physical_core_override(2);
    same_report(one.report, many.report);
    same_table(one.table, many.table);
    same_report(one.report, result.report);
    same_table(one.table, result.table);
  }
  return 0;
}
