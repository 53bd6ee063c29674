/*
 * Cuts delimited text into records, reads their fields as numbers or dates, and guesses a file's
 * layout from its head. Record_reader yields views of one record at a time, and read_records
 * copies them into Text_record values for the detection. detect_format settles the separator
 * first, then the skipped lines, the decimal mark and the header lines, since each step reads the
 * records with what the earlier ones found. detect_columns then names and types the columns under
 * a given format. Both judge columns through classify_field and Column_sample, so header lines and
 * column kinds rest on the same majority rule.
 */
#include "utility/sheet/delimited_format.hpp"

#include "utility/sheet/number_parse.hpp"
#include "utility/text.hpp"

#include <algorithm>
#include <map>

namespace hv {

const char* const text_label_tag = "text label, not a variable";

// A prefix test: the description may go on after the tag, while one shorter than the tag never
// matches.
bool is_text_label_description(std::string_view description) {
  return description.substr(0, std::char_traits<char>::length(text_label_tag)) == text_label_tag;
}

// Compares all the fields of Text_format; a field added there must be added here, or formats that
// differ in it would count as equal.
bool operator==(const Text_format& a, const Text_format& b) {
  return a.separator == b.separator && a.decimal_mark == b.decimal_mark && a.quote == b.quote &&
         a.header_lines == b.header_lines && a.skip_lines == b.skip_lines && a.encoding == b.encoding;
}

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// ---- records -------------------------------------------------------------------------------

Record_reader::Record_reader(std::string_view text, const Text_format& format, int first_line)
    : text_(text), separator_(format.separator), quote_(format.quote), next_line_(first_line) {}

// Fields are gathered as offsets first and turned into views at the end. The views point into the
// text or into scratch_, so they hold until the next call, which clears scratch_.
bool Record_reader::next(std::vector<std::string_view>& fields) {
  fields.clear();
  spans_.clear();
  in_scratch_.clear();
  scratch_.clear();
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  line_ = next_line_;
  const char* t = text_.data();
  const bool blank_runs = separator_ == ' ';
  const char separator = separator_;
  // A blank at a field's end is trimmed; the separator itself never is.
  const auto blank = [separator](char c) { return (c == ' ' || c == '\t') && c != separator; };
  // Separation by blanks takes tabs as well as spaces, whichever of them ends the field.
  const auto separates = [blank_runs, separator](char c) {
    return blank_runs ? (c == ' ' || c == '\t') : c == separator;
  };
  const auto line_end = [t, n](std::size_t p) { return p >= n || t[p] == '\n' || t[p] == '\r'; };

  std::size_t p = pos_;
  {
    // Looks past leading blanks without consuming them, because under a tab separator a leading
    // tab is an empty first field. A line of nothing but tabs still becomes a record without
    // fields.
    std::size_t q = p;
    while (q < n && (t[q] == ' ' || t[q] == '\t')) ++q;
    if (line_end(q)) p = q;  // a line of blanks only is an empty line
    else if (blank_runs) p = q;
  }
  if (!line_end(p)) {
    for (;;) {
      while (p < n && blank(t[p])) ++p;
      if (quote_ != 0 && p < n && t[p] == quote_) {
        // An offset, not a pointer: scratch_ may move its bytes as it grows, and several quoted
        // fields of one record share it.
        const std::size_t start = scratch_.size();
        ++p;
        for (;;) {
          if (p >= n) {
            // The record is still delivered with what was read so far; the caller learns of the
            // open quote from ended_in_quote.
            open_quote_ = true;
            break;
          }
          const char c = t[p];
          if (c == quote_) {
            // A doubled quote stands for one and does not close the field: "a""b" yields a"b.
            if (p + 1 < n && t[p + 1] == quote_) {
              scratch_.push_back(quote_);
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          // CR LF inside quotes becomes one LF and counts as one line, which keeps later line
          // numbers in step with the file.
          if (c == '\r') {
            scratch_.push_back('\n');
            ++p;
            if (p < n && t[p] == '\n') ++p;
            ++next_line_;
            continue;
          }
          if (c == '\n') ++next_line_;
          scratch_.push_back(c);
          ++p;
        }
        // Whatever follows the closing quote up to the separator belongs to the field.
        std::size_t q = p;
        while (!line_end(q) && !separates(t[q])) ++q;
        std::size_t e = q;
        while (e > p && blank(t[e - 1])) --e;
        // With "ab" cd , the text after the closing quote is appended without its trailing blank,
        // giving ab cd.
        scratch_.append(t + p, e - p);
        p = q;
        spans_.emplace_back(start, scratch_.size() - start);
        in_scratch_.push_back(true);
      } else {
        // A quote is special just at the start of a field, so 5" pipe is kept as it stands.
        const std::size_t s = p;
        while (!line_end(p) && !separates(t[p])) ++p;
        std::size_t e = p;
        while (e > s && blank(t[e - 1])) --e;
        spans_.emplace_back(s, e - s);
        in_scratch_.push_back(false);
      }
      if (line_end(p)) break;
      // At a separator.
      if (blank_runs) {
        while (p < n && (t[p] == ' ' || t[p] == '\t')) ++p;
        // Blanks at the end of the line close the last field and do not open another.
        if (line_end(p)) break;
      } else {
        // The loop runs again even when the line ends here, so a, gives two fields, the second one
        // empty.
        ++p;
      }
    }
  }
  // Consumes one line break, with CR LF taken as one. A last line without a break leaves
  // next_line_ as it is.
  if (p < n) {
    if (t[p] == '\r') {
      ++p;
      if (p < n && t[p] == '\n') ++p;
    } else {
      ++p;
    }
    ++next_line_;
  }
  pos_ = p;
  // scratch_ is complete by now, so views into it stay put.
  fields.reserve(spans_.size());
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const auto [s, length] = spans_[i];
    // The view is made before substr because std::string::substr would return a temporary, and the
    // field would point at freed bytes.
    fields.emplace_back(in_scratch_[i] ? std::string_view(scratch_).substr(s, length) : text_.substr(s, length));
  }
  return true;
}

std::vector<Text_record> read_records(std::string_view text, const Text_format& format, int limit, bool cut_end) {
  if (cut_end) {
    // The last line may be cut: only what ends in a line break is whole.
    const std::size_t last = text.find_last_of("\r\n");
    // Keeps the final break and drops what follows it; a head without any break yields no records
    // at all.
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }
  std::vector<Text_record> records;
  Record_reader reader(text, format);
  std::vector<std::string_view> fields;
  // The limit is tested before next, so no record is read and then thrown away.
  while ((limit < 0 || static_cast<int>(records.size()) < limit) && reader.next(fields)) {
    // A quote still open at the end of a head belongs to a record the head cuts.
    if (cut_end && reader.ended_in_quote()) break;
    Text_record record;
    record.line = reader.line();
    // Copies the bytes, since the views in `fields` end with the next call of the reader.
    record.fields.assign(fields.begin(), fields.end());
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<Text_record> records_after_skip(const std::vector<Text_record>& records, const Text_format& format) {
  std::vector<Text_record> out;
  for (const Text_record& r : records)
    if (r.line > format.skip_lines) out.push_back(r);
  return out;
}

// ---- numbers and dates ---------------------------------------------------------------------

namespace {

// Digits grouped by '.' in threes or not at all, ',' before the fraction, an exponent.
bool comma_number_text(std::string_view s, std::string& out) {
  // `out` is built while the text is checked, so after a false result it may hold part of a
  // number. For 1.234.567,89 it ends as 1234567.89.
  out.clear();
  std::size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) out.push_back(s[p++]);
  std::size_t integer_digits = 0;
  std::size_t group = 0;
  bool grouped = false;
  for (; p < s.size(); ++p) {
    const char c = s[p];
    if (is_ascii_digit(c)) {
      out.push_back(c);
      ++integer_digits;
      ++group;
    } else if (c == '.') {
      // The first group has one to three digits, each later one exactly three: 1234.567 fails with
      // a first group of four.
      if (group == 0 || group > 3 || (grouped && group != 3)) return false;
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  // The last group has no '.' after it to trigger the check above; this refuses 1.23, whose last
  // group has two digits.
  if (grouped && group != 3) return false;
  std::size_t fraction_digits = 0;
  if (p < s.size() && s[p] == ',') {
    out.push_back('.');
    for (++p; p < s.size() && is_ascii_digit(s[p]); ++p, ++fraction_digits) out.push_back(s[p]);
  }
  // One digit on either side of the comma is enough: ,5 passes as .5, while a lone sign or comma
  // does not.
  if (integer_digits + fraction_digits == 0) return false;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    out.push_back('e');
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) out.push_back(s[p++]);
    const std::size_t digits_start = p;
    for (; p < s.size() && is_ascii_digit(s[p]); ++p) out.push_back(s[p]);
    if (p == digits_start) return false;
  }
  return p == s.size();
}

// Under a decimal point a comma only groups thousands: a digit before it, three after it.
bool commas_group_thousands(std::string_view s) {
  // Each comma is checked by itself: 1,234,567 passes, 1,5 has one digit after its comma and
  // 1,2000 has four, so both fail.
  for (std::size_t p = s.find(','); p != std::string_view::npos; p = s.find(',', p + 1)) {
    if (p == 0 || !is_ascii_digit(s[p - 1])) return false;
    std::size_t digits = 0;
    while (p + 1 + digits < s.size() && is_ascii_digit(s[p + 1 + digits])) ++digits;
    if (digits != 3) return false;
  }
  return true;
}

// Matches lower case alone, with an optional sign. The comma branch needs it because
// comma_number_text takes nothing but digits, marks and an exponent.
bool is_special_number(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s == "nan" || s == "inf";
}

}  // namespace

bool number_in_sheet_syntax(std::string_view field, char decimal_mark, std::string& point_text) {
  const std::string_view s = trimmed(field);
  if (s.empty()) return false;
  if (decimal_mark != ',') {
    // The sheet reads 1,5 as 15; a file read with a decimal point means no such number.
    if (!commas_group_thousands(s)) return false;
    // `value` just serves the test. The text itself is handed on unchanged, so $1,200 keeps its
    // sign and comma.
    double value;
    if (!parse_double(s.data(), s.data() + s.size(), value) &&
        !parse_formatted_number(s.data(), s.data() + s.size(), value))
      return false;
    point_text.assign(s);
    return true;
  }
  if (is_special_number(s)) {
    point_text.assign(s);
    return true;
  }
  return comma_number_text(s, point_text);
}

bool read_number(std::string_view field, char decimal_mark, double& value) {
  std::string text;
  // Brings both decimal marks to point syntax first, so 1.234,5 reaches the parser as 1234.5.
  // `value` means something to the caller just when the result is true.
  if (!number_in_sheet_syntax(field, decimal_mark, text)) return false;
  if (parse_double(text.data(), text.data() + text.size(), value)) return true;
  return parse_formatted_number(text.data(), text.data() + text.size(), value);
}

Field_class classify_field(std::string_view field, char decimal_mark, const Date_form& dates) {
  const std::string_view s = trimmed(field);
  if (s.empty()) return Field_class::empty;
  double value;
  // Numbers are tried before dates, so a text that reads as both is a number. A bare time such as
  // 9:30 is too short for read_date_time and is caught by is_time_of_day.
  if (read_number(s, decimal_mark, value)) return Field_class::number;
  if (!read_date_time(s, dates).is_not_a_date_time() || is_time_of_day(s)) return Field_class::date_time;
  return Field_class::text;
}

// ---- detection -----------------------------------------------------------------------------

namespace {

// Bounds the work on a large head: this many records are read for each separator tried, and
// kind_sample of the non-empty ones decide the column kinds.
constexpr int head_records = 200;
constexpr int kind_sample = 100;

enum class Sample_kind { none, number, date_time, text };

// Texts are not counted apart: they are the cells that are neither numbers nor dates.
struct Column_sample {
  int cells = 0;  // non-empty
  int numbers = 0;
  int dates = 0;

  Sample_kind kind() const {
    if (cells == 0) return Sample_kind::none;
    // Half is enough, and numbers win a tie: 2 numbers and 2 dates make a number column. With one
    // text added, 2 * 2 is less than 5 for both, and the column is text.
    if (2 * numbers >= cells) return Sample_kind::number;
    if (2 * dates >= cells) return Sample_kind::date_time;
    return Sample_kind::text;
  }
};

// Covers a line without fields as well as one of bare separators, such as ;; under ';'.
bool is_empty_record(const Text_record& r) {
  for (const std::string& f : r.fields)
    if (!trimmed(f).empty()) return false;
  return true;
}

// The pointers lead into `records`, which must outlive the result and stay unchanged while it is
// used.
std::vector<const Text_record*> non_empty(const std::vector<Text_record>& records) {
  std::vector<const Text_record*> out;
  for (const Text_record& r : records)
    if (!is_empty_record(r)) out.push_back(&r);
  return out;
}

// The kinds of the columns from record `first` on.
std::vector<Column_sample> sample_columns(const std::vector<const Text_record*>& records, std::size_t first,
                                          char decimal_mark, const Date_form& dates) {
  std::vector<Column_sample> samples;
  // When `first` lies past the last record, the loop does not run and the result has no columns.
  const std::size_t end = std::min(records.size(), first + kind_sample);
  for (std::size_t k = first; k < end; ++k) {
    const std::vector<std::string>& fields = records[k]->fields;
    // Records may differ in length; the samples grow to the longest one, and a short record adds
    // no cells to the columns it lacks.
    if (samples.size() < fields.size()) samples.resize(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) {
      switch (classify_field(fields[j], decimal_mark, dates)) {
        case Field_class::empty: break;
        case Field_class::number: ++samples[j].cells, ++samples[j].numbers; break;
        case Field_class::date_time: ++samples[j].cells, ++samples[j].dates; break;
        case Field_class::text: ++samples[j].cells; break;
      }
    }
  }
  return samples;
}

struct Line_fit {
  bool text_over_values = false;  // a text over a column of numbers or dates
  bool value_fits = false;        // a number over numbers or a date over dates
};

Line_fit fit_of(const Text_record& line, const std::vector<Column_sample>& below, char decimal_mark,
                const Date_form& dates) {
  // Both flags can be set by one line: NA beside 5 over two number columns is a text over values
  // and also a value that fits.
  Line_fit fit;
  for (std::size_t j = 0; j < line.fields.size() && j < below.size(); ++j) {
    const Sample_kind kind = below[j].kind();
    if (kind != Sample_kind::number && kind != Sample_kind::date_time) continue;
    const Field_class c = classify_field(line.fields[j], decimal_mark, dates);
    if (c == Field_class::text) fit.text_over_values = true;
    if ((c == Field_class::number && kind == Sample_kind::number) ||
        (c == Field_class::date_time && kind == Sample_kind::date_time))
      fit.value_fits = true;
  }
  return fit;
}

bool any_value_column(const std::vector<Column_sample>& samples) {
  for (const Column_sample& s : samples)
    if (s.kind() == Sample_kind::number || s.kind() == Sample_kind::date_time) return true;
  return false;
}

// Without records from `first` on, both the result and `lines_with_it` are 0.
int most_common_count(const std::vector<const Text_record*>& records, std::size_t first, int& lines_with_it) {
  std::map<std::size_t, int> counts;
  for (std::size_t k = first; k < records.size(); ++k) ++counts[records[k]->fields.size()];
  std::size_t best = 0;
  lines_with_it = 0;
  // The map runs from small to large counts, which is what lets >= settle a tie: two lines of 3
  // fields and two of 4 give 4.
  for (const auto& [count, lines] : counts) {
    if (lines >= lines_with_it) {  // the larger count on a tie
      best = count;
      lines_with_it = lines;
    }
  }
  return static_cast<int>(best);
}

}  // namespace

int detect_header_lines(const std::vector<Text_record>& all, char decimal_mark, const Date_form& dates) {
  const std::vector<const Text_record*> records = non_empty(all);
  if (records.empty()) return 0;
  // Starts at record 1, so the line being judged has no say in the kinds it is judged against.
  // With a single record there are no samples, and the branch below decides.
  const std::vector<Column_sample> below_first = sample_columns(records, 1, decimal_mark, dates);
  if (!any_value_column(below_first)) {
    // No numbers or dates under the first line: a first line of values only is data, else it
    // holds the names.
    bool values = false;
    for (const std::string& f : records[0]->fields) {
      const Field_class c = classify_field(f, decimal_mark, dates);
      values = values || c == Field_class::number || c == Field_class::date_time;
    }
    // One number or date in the line is enough to make it data.
    return values ? 0 : 1;
  }
  if (!fit_of(*records[0], below_first, decimal_mark, dates).text_over_values) return 0;
  // A second header line needs at least one record below it to be compared with.
  if (records.size() < 3) return 1;
  const std::vector<Column_sample> below_second = sample_columns(records, 2, decimal_mark, dates);
  const Line_fit second = fit_of(*records[1], below_second, decimal_mark, dates);
  // Descriptions, names and one line of numbers already give 2: below the first line a column has
  // one text and one number, and half is enough for a number column.
  return second.text_over_values && !second.value_fits ? 2 : 1;
}

std::vector<Column_guess> detect_columns(const std::vector<Text_record>& all, const Text_format& format,
                                         const Date_form& dates) {
  // Kept in a variable because `records` points into it until the function ends.
  const std::vector<Text_record> after_skip = records_after_skip(all, format);
  const std::vector<const Text_record*> records = non_empty(after_skip);
  // Guards the indexing below against a negative header count and against more header lines than
  // there are records.
  const std::size_t headers = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, format.header_lines)),
                                                    records.size());
  int lines = 0;
  std::size_t count = static_cast<std::size_t>(std::max(0, most_common_count(records, headers, lines)));
  // A header wider than the data extends the count, so that no name is lost.
  for (std::size_t h = 0; h < headers; ++h) count = std::max(count, records[h]->fields.size());

  const std::vector<Column_sample> samples = sample_columns(records, headers, format.decimal_mark, dates);
  std::vector<Column_guess> columns(count);
  for (std::size_t j = 0; j < count; ++j) {
    Column_guess& g = columns[j];
    if (headers >= 1) {
      // The names come from the header line nearest the data; with two header lines the first
      // gives the descriptions.
      const std::vector<std::string>& names = records[headers - 1]->fields;
      if (j < names.size()) g.name = std::string(trimmed(names[j]));
    }
    if (headers >= 2) {
      const std::vector<std::string>& descriptions = records[0]->fields;
      if (j < descriptions.size()) g.description = std::string(trimmed(descriptions[j]));
    }
    // A column beyond the sampled records gets an empty sample: its kind becomes number, and
    // all_numbers holds because 0 equals 0.
    const Column_sample s = j < samples.size() ? samples[j] : Column_sample{};
    // Both flags describe the sampled records, at most kind_sample of them, so a later cell may
    // still differ.
    g.all_numbers = s.numbers == s.cells;
    g.any_date = s.dates > 0;
    switch (s.kind()) {
      case Sample_kind::none:
      case Sample_kind::number: g.kind = Column_kind::number; break;
      case Sample_kind::date_time: g.kind = Column_kind::date_time; break;
      case Sample_kind::text: g.kind = Column_kind::text_label; break;
    }
  }
  // Trailing columns without a name or any cell come from separators at the line ends.
  while (!columns.empty() && columns.back().name.empty() && columns.back().description.empty() &&
         (columns.size() > samples.size() || samples[columns.size() - 1].cells == 0))
    columns.pop_back();
  return columns;
}

// The order of the steps matters: the decimal mark is sought just when the separator is not ',',
// and the header lines are judged with that mark.
Text_format detect_format(std::string_view head, const Date_form& dates, bool cut_end) {
  Text_format format;
  format.encoding = Text_encoding::utf8;
  format.quote = '"';

  // Separator: the candidate that gives most lines one common field count above one.
  const char candidates[] = {'\t', ';', ',', ' '};
  int best_lines = 0;
  for (const char c : candidates) {
    Text_format trial = format;
    trial.separator = c;
    const std::vector<Text_record> records = read_records(head, trial, head_records, cut_end);
    const std::vector<const Text_record*> lines = non_empty(records);
    int with_count = 0;
    const int count = most_common_count(lines, 0, with_count);
    // The strict comparison keeps the earlier candidate on a tie. When no candidate gives two
    // fields or more, the default ',' stays.
    if (count >= 2 && with_count > best_lines) {
      best_lines = with_count;
      format.separator = c;
    }
  }

  // Read again with the chosen separator, because the trial records are gone and the fields depend
  // on it.
  std::vector<Text_record> records = read_records(head, format, head_records, cut_end);
  // The empty lines at the start are skipped.
  int skip = 0;
  for (const Text_record& r : records) {
    if (!is_empty_record(r)) break;
    skip = r.line;
  }
  format.skip_lines = skip;

  if (format.separator != ',') {
    // A decimal comma shows in numbers that read with ',' and not with '.'.
    int comma = 0, point = 0;
    for (const Text_record& r : records) {
      for (const std::string& f : r.fields) {
        double value;
        // 1,5 counts for the comma. 2.50 counts for the point, since read with ',' its last group
        // would have two digits.
        const bool has_comma = f.find(',') != std::string::npos;
        const bool has_point = f.find('.') != std::string::npos;
        // "1.234" reads both ways and tells nothing.
        if (has_comma && read_number(f, ',', value)) ++comma;
        else if (has_point && !has_comma && read_number(f, '.', value) && !read_number(f, ',', value)) ++point;
      }
    }
    // A tie, including a head without any telling number, keeps the point.
    if (comma > point) format.decimal_mark = ',';
  }
  format.header_lines = detect_header_lines(records_after_skip(records, format), format.decimal_mark, dates);
  return format;
}

}  // namespace hv
