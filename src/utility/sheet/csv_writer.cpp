/*
 * Turns the table into comma-separated text, one line per row, built in a buffer and handed to the
 * stream whole. Each cell is converted to a string first, and a pattern search on that string
 * decides whether it is quoted.
 */
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/csv_quote.hpp"

#include <boost/regex.hpp>

#include <locale>
#include <ostream>
#include <sstream>

namespace hv {
namespace {

const boost::regex& quoting_pattern() {
  static const boost::regex pattern = [] {
    boost::regex r;
    // Word characters by the classic locale's classes: the process locale must not change
    // which cells a saved file quotes.
    r.imbue(std::locale::classic());
    // Must follow imbue, which discards any expression the regex already holds.
    r.assign("[^\\w\\.\\+\\-]", boost::regex::perl);
    return r;
  }();
  return pattern;
}

}  // namespace

bool csv_needs_quotes(std::string_view text) {
  return boost::regex_search(text.begin(), text.end(), quoting_pattern());
}

void append_quoted_csv_text(std::string& out, std::string_view text) {
  const bool final_backslash = !text.empty() && text.back() == '\\';
  // With the escape, a\"b is written "a\\"b"; the reader keeps the first backslash and turns the
  // second, with its quote, into one quote.
  const bool escape = final_backslash || text.find("\\\"") != std::string_view::npos;
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.append(escape ? "\\\"" : "\"\"");
    else out.push_back(c);
  }
  if (final_backslash) out.push_back(' ');
  out.push_back('"');
}

void CSV_data::write(std::ostream& out) const {
  const int rows = row_count();
  std::string cell;
  std::string line;
  for (int r = 0; r < rows; ++r) {
    line.clear();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c != 0) line.push_back(',');
      cell_to_string(columns[c][static_cast<std::size_t>(r)], cell);
      // Number cells, such as -1.5 or 1e+20, contain only unquoted characters; an empty cell adds
      // nothing between its commas.
      if (csv_needs_quotes(cell)) append_quoted_csv_text(line, cell);
      else line += cell;
    }
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.put(out.widen('\n'));
    out.flush();
  }
}

std::string CSV_data::to_string() const {
  std::ostringstream out;
  write(out);
  return std::move(out).str();
}

}  // namespace hv
