#include "utility/sheet/column_names.hpp"

#include "utility/sheet/number_parse.hpp"
#include "utility/text.hpp"

#include <boost/locale/encoding.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace hv {
namespace {

std::string trim_c_space(const std::string& s) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && is_c_space(s[first])) ++first;
  while (last > first && is_c_space(s[last - 1])) --last;
  return s.substr(first, last - first);
}

std::string generated_from(const std::string& source_column) {
  return source_column.empty() ? std::string()
                               : " generated from column \"" + source_column + "\"";
}

}  // namespace

std::string name_to_utf8(const std::string& name, std::vector<std::string>& notes,
                         const std::string& source_column) {
  namespace conv = boost::locale::conv;
  try {
    (void)conv::to_utf<wchar_t>(name, "UTF-8", conv::stop);
    return name;
  } catch (const std::exception&) {
  }
  notes.push_back("Column name \"" + name + "\"" + generated_from(source_column) +
                  " contains a non UTF-8 character, treating as Latin1 and converting to UTF-8");
  try {
    return conv::to_utf<char>(name, "ISO-8859-1", conv::stop);
  } catch (const std::exception&) {
    throw std::runtime_error("Unable to parse column name: \"" + name + "\"" +
                             generated_from(source_column) +
                             ". Data must be valid utf-8 or Latin1");
  }
}

std::string normalize_column_name(std::string name) {
  name = trim_c_space(name);
  int depth = 0;
  bool unbalanced = false;
  bool irregular = false;
  // The C locale's classes, so that the user's locale cannot change a variable name.
  for (const char c : name) {
    if (c == ')') {
      if (--depth < 0) unbalanced = true;
    } else {
      // Only what stands outside parentheses is judged; the parser reads a parenthesised
      // group as one name.
      if (depth == 0 && !is_ascii_alnum(c) && c != '_' && c != '.' && c != '(') irregular = true;
      if (c == '(') ++depth;
    }
  }
  if (unbalanced) {
    for (char& c : name) {
      if (!is_ascii_alnum(c) && c != '.' && c != '_') c = '_';
    }
    return name;
  }
  if (irregular) return "(" + name + ")";
  // A word before a closed group reads as a call ("sin(x)" as the sine of x, "f(y)" as the
  // function searched for): wrapped, the parser reads the whole name as one variable, since a
  // name in parentheses is looked up before a parenthesised formula.
  if (depth == 0 && !name.empty() && is_ascii_alpha(name.front()) && name.find('(') != std::string::npos)
    return "(" + name + ")";
  if (is_formatted_number(name)) return "_" + name + "_";
  return name;
}

std::string column_letters(int column) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string letters;
  for (long long n = column; n != -1; n = n / 26 - 1) letters.insert(letters.begin(), alphabet[n % 26]);
  return letters;
}

std::string sheet_text(const std::string& name) {
  CSV_cell cell;
  return cell_from_text(cell, name.data(), name.size()) ? cell_to_string(cell) : name;
}

namespace {

// The name pass's final name of a name as the sheet stores it.
std::string final_form(const std::string& name) { return normalize_column_name(sheet_text(name)); }

// The first of base_k, k = first, first + 1, ..., whose form (`form`) no column keeps
// (`taken`) and no earlier rename was given (`given`, which then holds it too).
template <class Form>
std::string first_free_suffix(const std::string& base, long long first, const std::set<std::string>& taken,
                              std::set<std::string>& given, Form form) {
  for (long long k = first;; ++k) {
    std::string candidate = base + "_" + std::to_string(k);
    std::string candidate_form = form(candidate);
    if (taken.count(candidate_form) != 0 || given.count(candidate_form) != 0) continue;
    given.insert(std::move(candidate_form));
    return candidate;
  }
}

}  // namespace

std::vector<Column_rename> make_names_unique(std::vector<std::string>& names) {
  std::vector<std::string> forms(names.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    forms[i] = final_form(names[i]);
    taken.insert(forms[i]);
  }
  std::vector<Column_rename> renames;
  // How many columns so far carry each name form, and the forms the renames have taken.
  std::unordered_map<std::string, int> seen;
  std::set<std::string> given;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (forms[i].empty()) continue;
    const int occurrence = ++seen[forms[i]];
    if (occurrence == 1) continue;
    Column_rename rename{static_cast<int>(i), names[i], occurrence, std::string()};
    // A short name with a NUL byte reads back cut at it, its suffix with it: the suffix then
    // goes after what the sheet keeps.
    const std::string base = sheet_text(names[i] + "_2") == names[i] + "_2" ? names[i] : sheet_text(names[i]);
    rename.new_name = first_free_suffix(base, std::max(occurrence, 2), taken, given, final_form);
    names[i] = rename.new_name;
    renames.push_back(std::move(rename));
  }
  return renames;
}

std::string stable_column_name(const std::string& name) {
  // Each step only wraps or replaces, and a wrapped name never reads as a number again: two
  // rounds settle every name ("-5" -> "(-5)", which reads as an accounting number -> "_(-5)_").
  std::string form = normalize_column_name(name);
  for (int round = 0; round < 4; ++round) {
    std::string next = normalize_column_name(sheet_text(form));
    if (next == form) break;
    form = std::move(next);
  }
  return form;
}

std::vector<Column_rename> make_sheet_names(std::vector<std::string>& names) {
  std::vector<std::string> forms(names.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    forms[i] = stable_column_name(names[i]);
    if (!forms[i].empty()) taken.insert(forms[i]);
  }
  std::vector<Column_rename> reformed;
  std::vector<Column_rename> repeated;
  std::unordered_map<std::string, int> seen;
  std::set<std::string> given;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (forms[i].empty()) continue;
    const int occurrence = ++seen[forms[i]];
    if (occurrence == 1) {
      if (forms[i] != names[i]) reformed.push_back(Column_rename{static_cast<int>(i), names[i], 1, forms[i], false, true});
      names[i] = forms[i];
      continue;
    }
    Column_rename rename{static_cast<int>(i), names[i], occurrence, std::string()};
    rename.new_name =
        stable_column_name(first_free_suffix(names[i], std::max(occurrence, 2), taken, given, stable_column_name));
    names[i] = rename.new_name;
    repeated.push_back(std::move(rename));
  }
  // The columns without a name come last, so that no name of the file's loses to letters.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!forms[i].empty()) continue;
    const std::string wanted = stable_column_name(column_letters(static_cast<int>(i)));
    std::string name = wanted;
    if (taken.count(wanted) != 0 || given.count(wanted) != 0)
      name = stable_column_name(first_free_suffix(wanted, 2, taken, given, stable_column_name));
    else
      given.insert(wanted);
    if (name != wanted) repeated.push_back(Column_rename{static_cast<int>(i), wanted, 2, name, true});
    names[i] = std::move(name);
  }
  reformed.insert(reformed.end(), repeated.begin(), repeated.end());
  return reformed;
}

std::vector<Column_rename> name_columns(CSV_data& table, Spreadsheet_data::Notes& notes,
                                        const std::vector<std::string>& fallback_names) {
  std::vector<Column_rename> renames;
  // Without a names row there is nothing to name; writing row 1 would leave the table.
  if (table.row_count() < 2) return renames;
  const int columns = table.column_count();

  std::unordered_map<std::string, std::vector<int>> carriers(static_cast<std::size_t>(columns));
  std::vector<std::string> column_notes;
  for (int c = 0; c < columns; ++c) {
    column_notes.clear();
    const std::string name =
        normalize_column_name(name_to_utf8(cell_to_string(table.columns[c][1]), column_notes, ""));
    add_notes(notes, c, column_notes);
    if (name.size() > 200) add_note(notes, c, "contains a variable name longer than 200 characters");
    table.set_cell_text(1, c, name);
    carriers[name].push_back(c);
  }

  // The first column keeps a name; the later ones lose it.
  std::map<int, Column_rename> dropped;
  for (const auto& [name, list] : carriers) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      const int c = list[i];
      if (!name.empty()) {
        dropped[c] = Column_rename{c, name, static_cast<int>(i) + 1, std::string(), false};
        add_note(notes, c, "a column named " + name + " already exists, a new name will be generated");
      }
      table.set_cell_text(1, c, std::string());
    }
  }

  // The names the columns keep, and then those given: a given name is never one of them.
  std::set<std::string> taken;
  for (const auto& [name, list] : carriers)
    if (!name.empty()) taken.insert(name);
  for (int c = 0; c < columns; ++c) {
    if (!cell_is_empty(table.columns[c][1])) continue;
    const auto drop = dropped.find(c);
    if (drop == dropped.end()) add_note(notes, c, "no column name found, one will be generated");
    const std::string wanted = static_cast<std::size_t>(c) < fallback_names.size()
                                   ? fallback_names[static_cast<std::size_t>(c)]
                                   : column_letters(c);
    // Stored projects name their columns by these letters; only a name that is taken changes.
    std::string name = wanted;
    for (long long k = 2; taken.count(sheet_text(name)) != 0; ++k) name = sheet_text(wanted) + "_" + std::to_string(k);
    if (name != wanted) add_note(notes, c, "a column named " + wanted + " already exists, it is named " + name);
    table.set_cell_text(1, c, name);
    taken.insert(sheet_text(name));
    if (drop != dropped.end()) {
      drop->second.new_name = name;
      renames.push_back(std::move(drop->second));
    } else if (name != wanted) {
      renames.push_back(Column_rename{c, wanted, 2, name, true});
    }
  }
  return renames;
}

}  // namespace hv
