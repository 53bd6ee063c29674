#include "utility/sheet/delimited_import.hpp"

#include "utility/future.hpp"
#include "utility/sheet/number_parse.hpp"
#include "utility/sheet/time_value.hpp"
#include "utility/system_info.hpp"
#include "utility/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hv {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c_space(text.back())) text.remove_suffix(1);
  return text;
}

bool all_empty(const std::vector<std::string_view>& fields) {
  for (const std::string_view f : fields)
    if (!trimmed(f).empty()) return false;
  return true;
}

CSV_cell text_cell(CSV_data& table, std::string_view text) {
  CSV_cell cell;
  if (!cell_from_text(cell, text.data(), text.size())) cell.set_payload(CELL_POOLED_TEXT, table.pool_text(text));
  return cell;
}

// A column of a large file is written once from end to end; in pages of 4 KiB every page
// costs a fault, which is most of the time of the write. Large pages where the system lends
// them on request (as array libraries ask for them).
void advise_large_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
  if (bytes < 2 * large_page) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + large_page - 1) & ~(large_page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(large_page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

bool maybe_integer(std::string_view text) {
  std::size_t p = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  for (; p < text.size(); ++p)
    if (!is_ascii_digit(text[p])) return false;
  return true;
}

CSV_cell nan_cell() {
  CSV_cell cell;
  cell.set_payload(CELL_REAL, std::numeric_limits<double>::quiet_NaN());
  return cell;
}

void note_place(std::int64_t& count, Import_report::Place& first, int line, int column) {
  if (count++ == 0) first = Import_report::Place{line, column};
}

// One run of data lines read into the table's output columns (data cells only); lines are
// counted from the run's own first line.
struct Chunk {
  std::string_view text;
  CSV_data table;
  Import_report report;
  int records = 0;
  int lines = 0;  // line breaks read
  // Cells kept free at the start of each column for the description and the name, so that
  // the first run's columns become the table's without a copy.
  int leading = 0;
  std::vector<bool> pooled;  // per column: whether it holds a pooled text
};

class Line_reader {
 public:
  Line_reader(const Import_plan& plan, const std::vector<int>& output_of, int outputs)
      : plan_(plan), output_of_(output_of), outputs_(outputs) {}

  // Reads the run into columns of its own (a sequential read, whose count is not known).
  void read(Chunk& chunk, int row_limit) const {
    CSV_data& table = chunk.table;
    table.columns.assign(static_cast<std::size_t>(outputs_), CSV_data::Column());
    // Room for the lines the run holds, guessed from its first line with a margin for
    // shorter lines: growing a column copies all of it, unused room costs no memory.
    const std::size_t first_break = chunk.text.find('\n');
    if (first_break != std::string_view::npos && first_break > 0) {
      const std::size_t guess = chunk.text.size() / (first_break + 1) * 3 / 2 + 16;
      for (CSV_data::Column& c : table.columns) {
        c.reserve(guess + static_cast<std::size_t>(chunk.leading));
        advise_large_pages(c.data(), c.capacity() * sizeof(CSV_cell));
      }
    }
    for (CSV_data::Column& c : table.columns) c.resize(static_cast<std::size_t>(chunk.leading));
    read_records(chunk, row_limit, [&table](std::size_t o, const CSV_cell& cell) { table.columns[o].push_back(cell); },
                 [&table] {
                   for (CSV_data::Column& c : table.columns) c.emplace_back();
                 });
  }

  // Reads the run into rows first_row on of `columns`, which hold them already (empty):
  // exactly `records` of them, which the caller counted.
  void read_into(Chunk& chunk, std::vector<CSV_data::Column>& columns, std::size_t first_row, int records) const {
    std::size_t row = first_row;
    read_records(
        chunk, records, [&columns, &row](std::size_t o, const CSV_cell& cell) { columns[o][row] = cell; },
        [&row] { ++row; }, [&row] { ++row; });
  }

 private:
  template <class Put, class Empty_row, class Row_done = void (*)()>
  void read_records(Chunk& chunk, int row_limit, Put put, Empty_row empty_row, Row_done row_done = [] {}) const {
    chunk.pooled.assign(static_cast<std::size_t>(outputs_), false);
    Record_reader reader(chunk.text, plan_.format, 1);
    std::vector<std::string_view> fields;
    std::string scratch;
    const std::size_t columns = plan_.columns.size();
    while ((row_limit < 0 || chunk.records < row_limit) && reader.next(fields)) {
      const int line = reader.line();
      ++chunk.records;
      if (all_empty(fields)) {
        empty_row();
        continue;
      }
      std::size_t filled = fields.size();
      while (filled > 0 && trimmed(fields[filled - 1]).empty()) --filled;
      Import_report& report = chunk.report;
      if (fields.size() < columns) {
        if (report.short_lines++ == 0) {
          report.first_short_line = line;
          report.first_short_cells = static_cast<int>(fields.size());
        }
      } else if (filled > columns) {
        if (report.long_lines++ == 0) {
          report.first_long_line = line;
          report.first_long_cells = static_cast<int>(filled);
        }
      }
      for (std::size_t j = 0; j < columns; ++j) {
        const int o = output_of_[j];
        if (o < 0) continue;
        const std::string_view field = j < fields.size() ? trimmed(fields[j]) : std::string_view();
        const CSV_cell cell = make_cell(chunk.table, field, static_cast<int>(j), line, report, scratch);
        if (cell.type == CELL_POOLED_TEXT) chunk.pooled[static_cast<std::size_t>(o)] = true;
        put(static_cast<std::size_t>(o), cell);
      }
      row_done();
    }
    chunk.lines = reader.next_line() - 1;
    if (reader.ended_in_quote() && chunk.report.open_quote_line == 0) chunk.report.open_quote_line = reader.line();
  }

  CSV_cell make_cell(CSV_data& table, std::string_view field, int column, int line, Import_report& report,
                     std::string& scratch) const {
    const Column_kind kind = plan_.columns[static_cast<std::size_t>(column)].kind;
    if (field.empty()) {
      if (kind == Column_kind::number) note_place(report.empty_numbers, report.first_empty_number, line, column);
      return CSV_cell();
    }
    switch (kind) {
      case Column_kind::number: {
        if (plan_.format.decimal_mark != ',') {
          CSV_cell cell;
          // Only signs and digits can make an integer: other texts go to the real parser at
          // once (the same cells as the sheet's own reading, without the integer attempt).
          double real;
          if (!maybe_integer(field) && parse_double(field.data(), field.data() + field.size(), real)) {
            cell.set_payload(CELL_REAL, real);
            return cell;
          }
          if (cell_from_text(cell, field.data(), field.size()) &&
              (cell.type == CELL_REAL || cell.type == CELL_INTEGER))
            return cell;
          // Formatted numbers ($1,200, 5%) stay texts that read as numbers, as typed ones do.
          if (number_in_sheet_syntax(field, '.', scratch)) return text_cell(table, field);
        } else if (number_in_sheet_syntax(field, ',', scratch)) {
          return text_cell(table, scratch);
        }
        note_place(report.not_numbers, report.first_not_number, line, column);
        return nan_cell();
      }
      case Column_kind::date_time: {
        const std::string sheet_text = sheet_time_text(read_date_time(field, plan_.dates));
        if (!sheet_text.empty()) return text_cell(table, sheet_text);
        // Texts the sheet reads already (a time of day, its own date form) stay as they are.
        if (!is_time_of_day(field) && parse_time(field).is_not_a_date_time())
          note_place(report.not_dates, report.first_not_date, line, column);
        return text_cell(table, field);
      }
      case Column_kind::text_label:
      case Column_kind::category:
      case Column_kind::left_out:
        break;
    }
    return text_cell(table, field);
  }

  const Import_plan& plan_;
  const std::vector<int>& output_of_;
  int outputs_;
};

// Cuts the data into runs that start at line starts, one or a few per worker.
std::vector<std::string_view> cut_runs(std::string_view data, int workers) {
  std::vector<std::string_view> runs;
  const std::size_t target = std::max<std::size_t>(data.size() / (static_cast<std::size_t>(workers) * 2), 1);
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = start + target;
    if (end >= data.size()) {
      end = data.size();
    } else {
      end = data.find('\n', end);
      end = end == std::string_view::npos ? data.size() : end + 1;
    }
    runs.push_back(data.substr(start, end - start));
    start = end;
  }
  return runs;
}

// The records Record_reader finds in a text without quotes: one per line end (CR LF, CR or LF)
// and one for a last line without an end.
std::size_t record_count(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  for (; p < end; ++p) {
    if (*p == '\n') {
      ++count;
    } else if (*p == '\r') {
      ++count;
      if (p + 1 < end && p[1] == '\n') ++p;
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++count;
  return count;
}

void merge_counts(Import_report& into, const Import_report& from, int line_base) {
  const auto shifted = [line_base](Import_report::Place p) {
    p.line += line_base;
    return p;
  };
  if (from.not_numbers > 0 && into.not_numbers == 0) into.first_not_number = shifted(from.first_not_number);
  into.not_numbers += from.not_numbers;
  if (from.empty_numbers > 0 && into.empty_numbers == 0) into.first_empty_number = shifted(from.first_empty_number);
  into.empty_numbers += from.empty_numbers;
  if (from.not_dates > 0 && into.not_dates == 0) into.first_not_date = shifted(from.first_not_date);
  into.not_dates += from.not_dates;
  if (from.short_lines > 0 && into.short_lines == 0) {
    into.first_short_line = from.first_short_line + line_base;
    into.first_short_cells = from.first_short_cells;
  }
  into.short_lines += from.short_lines;
  if (from.long_lines > 0 && into.long_lines == 0) {
    into.first_long_line = from.first_long_line + line_base;
    into.first_long_cells = from.first_long_cells;
  }
  into.long_lines += from.long_lines;
  if (from.open_quote_line > 0 && into.open_quote_line == 0) into.open_quote_line = from.open_quote_line + line_base;
}

}  // namespace

std::vector<Import_column> detect_plan_columns(std::string_view text, const Text_format& format,
                                               const Date_form& dates, bool cut_end) {
  const std::vector<Text_record> records = read_records(text, format, 200 + format.skip_lines, cut_end);
  std::vector<Import_column> columns;
  for (const Column_guess& g : detect_columns(records, format, dates))
    columns.push_back(Import_column{g.name, g.description, g.kind});
  return columns;
}

std::vector<std::string> imported_names(const Import_plan& plan, std::vector<Column_rename>* renamed) {
  std::vector<std::string> names;
  std::vector<std::size_t> place;
  for (std::size_t j = 0; j < plan.columns.size(); ++j) {
    if (plan.columns[j].kind == Column_kind::left_out) continue;
    names.push_back(plan.columns[j].name);
    place.push_back(j);
  }
  std::vector<Column_rename> renames = make_sheet_names(names);
  std::vector<std::string> all(plan.columns.size());
  for (std::size_t j = 0; j < plan.columns.size(); ++j) all[j] = plan.columns[j].name;
  for (std::size_t i = 0; i < names.size(); ++i) all[place[i]] = std::move(names[i]);
  for (Column_rename& r : renames) r.column = static_cast<int>(place[static_cast<std::size_t>(r.column)]);
  if (renamed != nullptr) *renamed = std::move(renames);
  return all;
}

Import_plan detect_plan(std::string_view head_bytes, const Date_form& dates, bool cut_end) {
  Import_plan plan;
  plan.dates = dates;
  const Text_encoding encoding = guess_encoding(head_bytes, cut_end);
  const Decoded_text decoded = decode_text(head_bytes, encoding, cut_end);
  plan.format = detect_format(decoded.text, dates, cut_end);
  plan.format.encoding = encoding;
  plan.columns = detect_plan_columns(decoded.text, plan.format, dates, cut_end);
  return plan;
}

Import_result import_text(std::string_view text, const Import_plan& plan, int row_limit, bool cut_end,
                          std::size_t parallel_from) {
  Import_result result;
  Import_report& report = result.report;
  if (trimmed(text).empty()) {
    report.problem = Import_report::Problem::empty_file;
    return result;
  }
  if (cut_end) {
    const std::size_t last = text.find_last_of("\r\n");
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }

  // The skipped lines, empty lines and the header lines come first, read here.
  std::size_t data_start = 0;
  int data_line = 1;
  {
    Record_reader reader(text, plan.format, 1);
    std::vector<std::string_view> fields;
    int headers = 0;
    for (;;) {
      const std::size_t at = reader.position();
      const int line = reader.next_line();
      if (!reader.next(fields)) {
        data_start = text.size();
        data_line = reader.next_line();
        break;
      }
      if (line <= plan.format.skip_lines || all_empty(fields)) continue;
      if (headers < plan.format.header_lines) {
        ++headers;
        continue;
      }
      data_start = at;
      data_line = line;
      break;
    }
  }
  const std::string_view data = text.substr(data_start);

  std::vector<int> output_of(plan.columns.size(), -1);
  int outputs = 0;
  for (std::size_t j = 0; j < plan.columns.size(); ++j) {
    switch (plan.columns[j].kind) {
      case Column_kind::number: ++report.number_columns; break;
      case Column_kind::date_time: ++report.date_columns; break;
      case Column_kind::text_label: ++report.label_columns; break;
      case Column_kind::category: ++report.category_columns; break;
      case Column_kind::left_out: ++report.left_out_columns; continue;
    }
    output_of[j] = outputs++;
  }

  const Line_reader lines(plan, output_of, outputs);
  const int workers = std::max(1, physical_core_count());
  const bool quoted = plan.format.quote != 0 && data.find(plan.format.quote) != std::string_view::npos;
  std::vector<Chunk> chunks;
  if (row_limit >= 0 || workers == 1 || quoted || data.size() < parallel_from) {
    chunks.resize(1);
    chunks[0].text = data;
    chunks[0].leading = 2;
    lines.read(chunks[0], row_limit);
  } else {
    // Without quotes every line break ends a record, so runs cut at line starts read alike,
    // and their records can be counted before they are read: every run then writes its rows
    // straight into the table, which holds them all from the start.
    const std::vector<std::string_view> runs = cut_runs(data, workers);
    chunks.resize(runs.size());
    std::vector<std::size_t> first_rows(runs.size());
    std::size_t rows = 2;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      chunks[k].text = runs[k];
      first_rows[k] = rows;
      rows += record_count(runs[k]);
    }
    rows = std::min<std::size_t>(rows, std::numeric_limits<int>::max());
    CSV_data& table = result.table;
    table.columns.assign(static_cast<std::size_t>(outputs), CSV_data::Column());
    for (CSV_data::Column& c : table.columns) {
      c.reserve(rows);
      advise_large_pages(c.data(), c.capacity() * sizeof(CSV_cell));
      c.resize(rows);
    }
    std::vector<std::shared_ptr<Future_task<int>>> tasks;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      Chunk* chunk = &chunks[k];
      const std::size_t first = first_rows[k];
      const int quota = static_cast<int>(std::min(rows, k + 1 < runs.size() ? first_rows[k + 1] : rows) -
                                         std::min(rows, first));
      tasks.push_back(future<int>(future_launch_queued, [&lines, &table, chunk, first, quota] {
        lines.read_into(*chunk, table.columns, first, quota);
        return 0;
      }));
    }
    std::exception_ptr failure;
    for (const auto& task : tasks) {
      try {
        task->get();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    // Long texts point into their run's pool until they are pooled in the table's.
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      for (std::size_t o = 0; o < table.columns.size(); ++o) {
        if (!chunks[k].pooled[o]) continue;
        CSV_data::Column& column = table.columns[o];
        const std::size_t end = std::min(column.size(), first_rows[k] + static_cast<std::size_t>(chunks[k].records));
        for (std::size_t i = first_rows[k]; i < end; ++i)
          if (column[i].type == CELL_POOLED_TEXT)
            column[i].set_payload(CELL_POOLED_TEXT, table.pool_text(cell_text(column[i])));
      }
      CSV_data().swap(chunks[k].table);
    }
  }

  int line_base = data_line - 1;
  for (const Chunk& c : chunks) {
    merge_counts(report, c.report, line_base);
    line_base += c.lines;
  }
  CSV_data& table = result.table;
  // A sequential read's columns become the table's.
  if (chunks.size() == 1 && chunks[0].leading == 2) table.swap(chunks[0].table);
  const std::vector<std::string> names = imported_names(plan, &report.renamed);
  for (std::size_t j = 0; j < plan.columns.size(); ++j) {
    const int o = output_of[j];
    if (o < 0) continue;
    const Import_column& column = plan.columns[j];
    CSV_data::Column& out = table.columns[static_cast<std::size_t>(o)];
    std::string description = column.description;
    if (column.kind == Column_kind::text_label)
      description = description.empty() ? std::string(text_label_tag) : text_label_tag + (": " + description);
    out[0] = text_cell(table, description);
    out[1] = text_cell(table, names[j]);
  }
  // Empty lines at the end make no rows.
  int rows = table.row_count();
  while (rows > 2 && table.is_row_empty(rows - 1)) --rows;
  for (CSV_data::Column& c : table.columns) c.resize(static_cast<std::size_t>(rows));
  report.rows = std::max(0, rows - 2);

  if (outputs == 0) {
    std::int64_t records = 0;
    for (const Chunk& c : chunks) records += c.records;
    report.rows = static_cast<int>(std::min<std::int64_t>(records, std::numeric_limits<int>::max() - 2));
  }
  if (report.number_columns + report.date_columns + report.category_columns == 0)
    report.problem = Import_report::Problem::no_variable_column;
  else if (report.rows == 0)
    report.problem = Import_report::Problem::no_data_lines;
  return result;
}

Import_result import_bytes(std::string_view bytes, const Import_plan& plan) {
  std::size_t mark_length = 0;
  const Byte_order_mark mark = find_byte_order_mark(bytes, mark_length);
  if ((mark == Byte_order_mark::utf8 || (mark == Byte_order_mark::none && plan.format.encoding == Text_encoding::utf8)) &&
      first_invalid_utf8(bytes.substr(mark_length)) == std::string_view::npos)
    return import_text(bytes.substr(mark_length), plan);  // already the sheet's text: no copy
  const Decoded_text decoded = decode_text(bytes, plan.format.encoding, false);
  if (!decoded.ok()) {
    Import_result result;
    result.report.problem = Import_report::Problem::unreadable_bytes;
    result.report.bad_line = decoded.bad_line;
    result.report.bad_column = decoded.bad_column;
    result.report.bad_byte = decoded.bad_byte;
    return result;
  }
  return import_text(decoded.text, plan);
}

}  // namespace hv
