#include "utility/sheet/generated_columns.hpp"

#include "utility/log.hpp"
#include "utility/sheet/column_names.hpp"
#include "utility/sheet/import_notes.hpp"
#include "utility/text.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <map>
#include <queue>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hv {
namespace {

constexpr int first_data_row = 2;
constexpr std::size_t max_generated_columns = 100;

// Compiled with the classic locale's classes, so that the user's locale cannot change which
// texts are free text or what a word is.
boost::regex make_regex(const char* pattern, boost::regex::flag_type flags) {
  boost::regex re;
  re.imbue(std::locale::classic());
  re.assign(pattern, flags);
  return re;
}

// What both generators need to know of the source's rows.
struct Data_rows {
  int rows = 0;                 // R
  std::int64_t non_empty = 0;   // N: data rows not empty in the whole table
  std::vector<char> empty;      // per row, whether it is empty in the whole table
};

Data_rows scan_rows(const CSV_data& table) {
  Data_rows d;
  d.rows = table.row_count();
  d.empty.assign(static_cast<std::size_t>(std::max(d.rows, 0)), 0);
  for (int r = first_data_row; r < d.rows; ++r) {
    const bool empty = table.is_row_empty(r);
    d.empty[static_cast<std::size_t>(r)] = empty;
    if (!empty) ++d.non_empty;
  }
  return d;
}

// A value or word with the number of data cells it occurs in.
struct Candidate {
  const std::string* text;
  std::int64_t count;
};

// Picks the candidates that get a column: counts of at least t = floor(sqrt(V)) first, then
// smaller counts, then texts later in byte order; at most the cap. Returns them in byte order.
template <class Counts, class Qualifies>
std::set<std::string> select_candidates(const Counts& counts, int rows, Qualifies qualifies,
                                        const std::string& column_name,
                                        std::vector<std::string>& table_notes) {
  const double data_rows = static_cast<double>(std::max(rows - first_data_row, 0));
  const auto t = static_cast<std::int64_t>(std::sqrt(data_rows));
  // The top of the heap is the candidate that `lower` ranks above every other.
  const auto lower = [t](const Candidate& a, const Candidate& b) {
    const bool a_high = a.count >= t;
    const bool b_high = b.count >= t;
    if (a_high != b_high) return b_high;
    if (a.count != b.count) return a.count > b.count;
    return *a.text < *b.text;
  };
  std::vector<Candidate> all;
  all.reserve(counts.size());
  for (const auto& [text, count] : counts) all.push_back({&text, count});
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(lower)> heap(lower, std::move(all));

  std::set<std::string> selected;
  while (!heap.empty()) {
    const Candidate top = heap.top();
    if (qualifies(top.count)) selected.insert(*top.text);
    heap.pop();
    if (!heap.empty() && selected.size() == max_generated_columns) {
      char cap[32];
      std::snprintf(cap, sizeof cap, "%lu", static_cast<unsigned long>(max_generated_columns));
      table_notes.push_back(make_column_note(
          column_name, std::string("maximum of ") + cap +
                           " auto generated columns reached, no more columns will be generated."));
      break;
    }
  }
  return selected;
}

// Appends one column per selected text to the result, named "<column>_<text>", and fills its
// data rows with `cell_value(row, text)`: 1, 0, or -1 for a cell that stays empty.
template <class Cell_value>
void make_columns(const std::set<std::string>& selected, int rows, const std::string& column_name,
                  Process_column_result& result, Cell_value cell_value) {
  CSV_data& out = result.table.csv;
  out.reserve(rows, static_cast<int>(selected.size()));
  for (const std::string& text : selected) {
    const std::string name = name_to_utf8(column_name + "_" + text, result.column_notes, column_name);
    const int c = out.column_count();
    out.resize(rows, c + 1);
    out.set_cell_text(1, c, name);
    for (int r = first_data_row; r < rows; ++r) {
      const int v = cell_value(r, text);
      if (v >= 0) out.set_cell_unsigned(r, c, static_cast<std::uint32_t>(v));
    }
  }
}

std::string column_name_of(const CSV_data& table, int column) {
  const CSV_data::Column& cells = table.columns[static_cast<std::size_t>(column)];
  return cells.size() > 1 ? cell_to_string(cells[1]) : std::string();
}

}  // namespace

bool contains_word(const std::string& text, const std::string& word) {
  if (text.empty() || word.empty() || word.size() > text.size()) return false;
  const std::size_t n = word.size();
  for (std::size_t p = 0; p + n <= text.size(); ++p) {
    if (p > 0 && is_ascii_alnum(text[p - 1])) continue;
    if (p + n < text.size() && is_ascii_alnum(text[p + n])) continue;
    bool equal = true;
    for (std::size_t i = 0; i < n && equal; ++i) equal = to_lower_ascii(text[p + i]) == to_lower_ascii(word[i]);
    if (equal) return true;
  }
  return false;
}

bool make_categorical_columns(const Spreadsheet_data& source, int column,
                              Process_column_result& result) {
  const CSV_data& table = source.csv;
  const Data_rows d = scan_rows(table);
  const CSV_data::Column& cells = table.columns[static_cast<std::size_t>(column)];

  // Per data row the cell's text, or null for an empty cell; values compared exactly.
  std::map<std::string, std::int64_t> counts;
  std::vector<const std::string*> row_value(static_cast<std::size_t>(std::max(d.rows, 0)), nullptr);
  std::string text;
  for (int r = first_data_row; r < d.rows; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (cell_is_empty(cell)) continue;
    cell_to_string(cell, text);
    const auto entry = counts.try_emplace(text, 0).first;
    ++entry->second;
    row_value[static_cast<std::size_t>(r)] = &entry->first;
  }

  const std::int64_t n = d.non_empty;
  const std::string name = column_name_of(table, column);
  const std::set<std::string> selected = select_candidates(
      counts, d.rows, [n](std::int64_t count) { return std::min(count, n - count) > 1 || n <= 10; },
      name, result.table_notes);
  make_columns(selected, d.rows, name, result, [&](int r, const std::string& value) {
    const std::string* v = row_value[static_cast<std::size_t>(r)];
    if (v == nullptr) return -1;  // an empty cell, or a row empty in the whole table
    return *v == value ? 1 : 0;
  });
  HV_DLOG(log_component::MISC, log_level::DEBUG,
          "Added %d categorical columns for column %d in spreadsheet",
          static_cast<int>(selected.size()), column);
  return true;
}

bool make_text_columns(const Spreadsheet_data& source, int column, Process_column_result& result) {
  const CSV_data& table = source.csv;
  const int rows = table.row_count();
  const CSV_data::Column& cells = table.columns[static_cast<std::size_t>(column)];
  const std::int64_t data_rows = rows - first_data_row;

  // Free text: at least two words with a blank between them, in enough of the cells.
  const boost::regex phrase =
      make_regex("[a-z]+.*\\s.*[a-z]+", boost::regex::perl | boost::regex::icase);
  std::int64_t non_empty = 0;
  std::int64_t phrases = 0;
  bool free_text = false;
  std::string text;
  for (int r = first_data_row; r < rows && !free_text; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (!cell_is_empty(cell)) {
      ++non_empty;
      if (!cell_is_numeric(cell)) {
        cell_to_string(cell, text);
        // A text without white space cannot match; most labels are rejected without a search.
        if (std::any_of(text.begin(), text.end(), is_c_space) && boost::regex_search(text, phrase))
          ++phrases;
      }
    }
    free_text = 2 * phrases >= data_rows;
  }
  if (!free_text && 4 * phrases < non_empty) return false;

  // A word counts once per cell that holds it, in lower case.
  const boost::regex word_pattern = make_regex("\\b\\S+\\b", boost::regex::perl);
  std::unordered_map<std::string, std::int64_t> counts;
  std::unordered_set<std::string> cell_words;
  // Each cell's text once, for the word tests of every generated column.
  std::vector<std::string> texts(static_cast<std::size_t>(std::max(rows, 0)));
  for (int r = first_data_row; r < rows; ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (cell_is_empty(cell)) continue;
    std::string& t = texts[static_cast<std::size_t>(r)];
    cell_to_string(cell, t);
    cell_words.clear();
    for (boost::sregex_iterator it(t.begin(), t.end(), word_pattern), end; it != end; ++it)
      cell_words.insert(to_lower_ascii(it->str()));
    for (const std::string& w : cell_words) ++counts[w];
  }
  if (counts.size() < 2) return false;

  const Data_rows d = scan_rows(table);
  const std::int64_t n = d.non_empty;
  const std::string name = column_name_of(table, column);
  const std::set<std::string> selected = select_candidates(
      counts, rows,
      [n](std::int64_t count) {
        const std::int64_t m = std::min(count, n - count);
        return m > 0 && (m > 1 || n <= 10);
      },
      name, result.table_notes);
  make_columns(selected, rows, name, result, [&](int r, const std::string& word) {
    if (d.empty[static_cast<std::size_t>(r)]) return -1;
    return contains_word(texts[static_cast<std::size_t>(r)], word) ? 1 : 0;
  });
  HV_DLOG(log_component::MISC, log_level::DEBUG, "Added %d text columns for column %d in spreadsheet",
          result.table.csv.column_count(), column);
  return true;
}

}  // namespace hv
