#pragma once
// How a delimited text file is laid out, and how that is found from its first lines: the field
// separator, the decimal mark, the quote character, the header lines above the data and the
// kind of every column. The detection reads only the head of a file; the same format then
// reads the whole file (delimited_import.hpp).
//
// Texts here are UTF-8 (text_encoding.hpp turns a file's bytes into it).

#include "utility/sheet/date_text.hpp"
#include "utility/sheet/text_encoding.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct Text_format {
  // A byte between fields; ' ' stands for any run of blanks (spaces and tabs), with blanks at
  // the ends of a line ignored.
  char separator = ',';
  char decimal_mark = '.';  // '.' or ','
  char quote = '"';         // 0: fields are never quoted
  int header_lines = 1;     // 0, 1 (names) or 2 (descriptions, then names)
  int skip_lines = 0;       // lines before the header that are left out
  Text_encoding encoding = Text_encoding::utf8;
};

bool operator==(const Text_format& a, const Text_format& b);

// What a column becomes in the sheet.
enum class Column_kind {
  number,     // numbers in the sheet's syntax; cells that are none become NaN
  date_time,  // dates and times in the sheet's date-time form, which the typing reads as time
  text_label, // texts kept in the sheet, marked so that they make no variable
  category,   // texts kept as they are, which the typing turns into indicator variables
  left_out,   // not imported
};

// A column is kept in the sheet but gives no variable when its description (row 0) starts
// with this text; the import writes it for text label columns, and the user may remove it.
extern const char* const text_label_tag;
bool is_text_label_description(std::string_view description);

// One line of the file as fields.
struct Text_record {
  std::vector<std::string> fields;
  int line = 0;  // the line it starts on, from 1
};

// Cuts records from `text` at `pos`, which it advances past each record. Quoted fields may hold
// separators and line breaks (CR LF and CR become LF inside them); a doubled quote inside is
// one quote. Unquoted fields lose the blanks at their ends. An empty line is a record without
// fields.
class Record_reader {
 public:
  Record_reader(std::string_view text, const Text_format& format, int first_line = 1);
  // False at the end of the text.
  bool next(std::vector<std::string_view>& fields);
  std::size_t position() const { return pos_; }
  int line() const { return line_; }             // the line the last record started on
  int next_line() const { return next_line_; }   // the line the next record starts on
  // Whether the text ended inside a quoted field.
  bool ended_in_quote() const { return open_quote_; }

 private:
  std::string_view text_;
  char separator_;
  char quote_;
  std::size_t pos_ = 0;
  int line_ = 0;
  int next_line_ = 1;
  bool open_quote_ = false;
  std::string scratch_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // into text or, flagged, scratch
  std::vector<bool> in_scratch_;
};

// Up to `limit` records of the text (every one when limit < 0). With `cut_end`, the text is the
// head of a longer file and its last, possibly cut, line is left out.
std::vector<Text_record> read_records(std::string_view text, const Text_format& format, int limit,
                                      bool cut_end);

// A field read as a number with the given decimal mark. With '.', the sheet's own syntax: what
// the sheet stores as a number, and formatted numbers ($1,200, 5%) whose commas group
// thousands (1,5 is no number here, though the sheet would read 15). With ',', digits grouped by
// '.' in threes, a ',' before the fraction, an exponent, and the forms nan and inf. `point_text`
// receives the number in the sheet's syntax.
bool read_number(std::string_view field, char decimal_mark, double& value);
bool number_in_sheet_syntax(std::string_view field, char decimal_mark, std::string& point_text);

enum class Field_class { empty, number, date_time, text };
Field_class classify_field(std::string_view field, char decimal_mark, const Date_form& dates);

// The guesses for a head of the file (UTF-8, cut anywhere when `cut_end`):
//   separator: the one of tab, ';', ',' and blanks that gives most lines the same number of
//   fields (more than one), the earlier in that order on a tie; ',' when none does;
//   decimal mark: ',' when the separator is not ',' and numbers with a decimal comma
//   outnumber those with a point; quote: '"', or '\'' when only that quotes fields;
//   skip lines: the empty lines at the start; header lines: detect_header_lines.
Text_format detect_format(std::string_view head, const Date_form& dates, bool cut_end);

// Header lines above the data, from the records after the skipped lines. A column's kind is
// that of the majority of its cells below the line in question (number, date-time or text).
// The first line is a header when one of its cells is a text over a column of numbers or
// dates, or when no column holds numbers or dates; the second, after a first header line,
// when it holds such a text and no number or date-time in such a column (a data line with one
// missing-value word keeps its place). A text or date column alone never makes a header.
int detect_header_lines(const std::vector<Text_record>& records, char decimal_mark, const Date_form& dates);

// The detected columns of the records under a format: their names (from the last header
// line; empty where it has none) and descriptions (from the first of two), and each kind:
// number when at least half of the non-empty data cells are numbers, date-time when at least
// half are date-times, else text label. The count is the most common field count of the data
// lines (at least the header's).
struct Column_guess {
  std::string name;
  std::string description;
  Column_kind kind = Column_kind::number;
  // Whether every non-empty data cell read as a number, as a date-time (the kinds a user may
  // pick are not limited by it).
  bool all_numbers = true;
  bool any_date = false;
};
std::vector<Column_guess> detect_columns(const std::vector<Text_record>& records, const Text_format& format,
                                         const Date_form& dates);

// The records after the skipped lines: the first `format.skip_lines` lines are dropped
// (counting lines of the file, not records).
std::vector<Text_record> records_after_skip(const std::vector<Text_record>& records, const Text_format& format);

}  // namespace hv
