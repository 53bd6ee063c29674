#pragma once
// Notes for the user about an import: plain sentences filed under -1 for the whole table or
// under a column index, each key's notes in the order they were added.

#include "utility/sheet/spreadsheet_data.hpp"

#include <functional>
#include <string>
#include <vector>

namespace hv {

// Appends under -1 (the whole table).
void add_note(Spreadsheet_data::Notes& notes, const std::string& text);
void add_note(Spreadsheet_data::Notes& notes, int column, const std::string& text);
void add_notes(Spreadsheet_data::Notes& notes, int column, const std::vector<std::string>& texts);

// "Column <name>: <text>".
std::string make_column_note(const std::string& name, const std::string& text);

// Calls `visitor` for every note, keys ascending, each key's notes in order. An empty visitor
// raises std::bad_function_call once there is a note to visit.
void for_each_note(const Spreadsheet_data::Notes& notes,
                   const std::function<void(int key, const std::string& text)>& visitor);

}  // namespace hv
