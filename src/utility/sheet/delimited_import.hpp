#pragma once
// The import of a delimited text file into the sheet under a format and a kind for each column
// (delimited_format.hpp): the table it makes, in the sheet's layout (row 0 descriptions, row 1
// names, data from row 2), and a report of what it made and met on the way. The caller keeps
// its own table until an import has no problem, so that a failed import changes nothing.
//
// A whole file is read in parallel (one worker per physical core) when no field is quoted;
// the result never depends on the worker count.

#include "utility/sheet/column_names.hpp"
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/delimited_format.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct Import_column {
  std::string name;
  std::string description;
  Column_kind kind = Column_kind::number;
};

struct Import_plan {
  Text_format format;
  Date_form dates;
  std::vector<Import_column> columns;  // in the file's order, left-out ones included
};

// The detected format and columns of a file's head (decoded by the detected encoding).
Import_plan detect_plan(std::string_view head_bytes, const Date_form& dates, bool cut_end);
// The columns under a format the caller chose, detected afresh.
std::vector<Import_column> detect_plan_columns(std::string_view text, const Text_format& format,
                                               const Date_form& dates, bool cut_end);

struct Import_report {
  enum class Problem {
    none,
    empty_file,          // nothing but blanks
    no_data_lines,       // nothing below the header
    no_variable_column,  // no column is a number, date-time or category
    unreadable_bytes,    // a byte the chosen encoding cannot read
  };
  Problem problem = Problem::none;
  // For unreadable bytes: where, and which.
  int bad_line = 0;
  int bad_column = 0;
  unsigned char bad_byte = 0;

  int rows = 0;  // data rows of the table (empty rows inside the data included)
  int number_columns = 0;
  int date_columns = 0;
  int label_columns = 0;
  int category_columns = 0;
  int left_out_columns = 0;

  // A place in the file: its line (from 1) and the column of the plan (from 0).
  struct Place {
    int line = 0;
    int column = -1;
  };
  // Cells of number columns that are no number (they become NaN), and that are empty (also
  // those a short line lacks); both are missing values to a search.
  std::int64_t not_numbers = 0;
  Place first_not_number;
  std::int64_t empty_numbers = 0;
  Place first_empty_number;
  // Cells of date-time columns that are no date-time (kept as text; the typing makes them NaN).
  std::int64_t not_dates = 0;
  Place first_not_date;
  // Lines with fewer cells than the columns (filled with empty cells) and with more (the cells
  // past the last column are left out), with the first of each and its cell count.
  std::int64_t short_lines = 0;
  int first_short_line = 0;
  int first_short_cells = 0;
  std::int64_t long_lines = 0;
  int first_long_line = 0;
  int first_long_cells = 0;
  // A quoted field that the end of the file left open, and the line it starts on (0: none).
  int open_quote_line = 0;
  // Every name the import changed (imported_names); each rename's column is its place in the
  // plan.
  std::vector<Column_rename> renamed;

  bool ok() const { return problem == Problem::none; }
};

struct Import_result {
  CSV_data table;
  Import_report report;
};

// The names the import gives the plan's columns, in the plan's order: the plan's own, each in
// the name form the sheet keeps, made unique among the columns it imports, and the letters of
// its column in the sheet for one without a name (make_sheet_names), so that the preview, the
// sheet and the variables show each column under the one name its formulas use; a left-out
// column keeps its name and takes no part. With `renamed`, every change of a name.
std::vector<std::string> imported_names(const Import_plan& plan, std::vector<Column_rename>* renamed = nullptr);

// Data of this many bytes and more are read in parallel when nothing limits the rows and no
// field is quoted: below it, starting workers costs more than it saves.
inline constexpr std::size_t parallel_import_bytes = std::size_t{4} << 20;

// The decoded text under the plan. `row_limit` >= 0 stops after that many data lines (a
// preview); with `cut_end` the text is the head of a longer file and its last line is left
// out. The table holds what was read also when the report has a problem; an import takes it
// only without one. `parallel_from` is where the parallel read begins; tests and fuzzing
// lower it to check that read against the sequential one on small texts.
Import_result import_text(std::string_view text, const Import_plan& plan, int row_limit = -1,
                          bool cut_end = false, std::size_t parallel_from = parallel_import_bytes);

// The file's bytes, decoded by the plan's encoding (a byte-order mark decides over it), then
// import_text over the whole of them.
Import_result import_bytes(std::string_view bytes, const Import_plan& plan);

}  // namespace hv
