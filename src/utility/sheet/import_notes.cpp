/*
 * Files import messages under integer keys in an ordered map and walks them back in key order, so
 * the whole-table notes under -1 come before those of column 0.
 */
#include "utility/sheet/import_notes.hpp"

namespace hv {

void add_note(Spreadsheet_data::Notes& notes, const std::string& text) { add_note(notes, -1, text); }

void add_note(Spreadsheet_data::Notes& notes, int column, const std::string& text) {
  notes[column].push_back(text);
}

void add_notes(Spreadsheet_data::Notes& notes, int column, const std::vector<std::string>& texts) {
  // Returning here keeps operator[] from creating a key with an empty list.
  if (texts.empty()) return;
  std::vector<std::string>& list = notes[column];
  list.insert(list.end(), texts.begin(), texts.end());
}

std::string make_column_note(const std::string& name, const std::string& text) {
  return "Column " + name + ": " + text;
}

void for_each_note(const Spreadsheet_data::Notes& notes,
                   const std::function<void(int key, const std::string& text)>& visitor) {
  for (const auto& [key, texts] : notes) {
    for (const std::string& text : texts) visitor(key, text);
  }
}

}  // namespace hv
