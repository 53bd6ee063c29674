#pragma once
// The names that an import gives its columns: in UTF-8, in the name form that the formula
// parser reads as one variable, unique, and generated where none is left.

#include "utility/sheet/import_notes.hpp"

#include <string>
#include <vector>

namespace hv {

// `name` when it is valid UTF-8; otherwise it is read as Latin-1 and converted, with a note
// appended to `notes`. `source_column` names the column that a generated name came from ("" for
// a name of the user's own). Raises std::runtime_error when the Latin-1 conversion fails too.
std::string name_to_utf8(const std::string& name, std::vector<std::string>& notes,
                         const std::string& source_column);

// The name trimmed of C white space, then:
//  - with a ')' that closes nothing, every byte but letters, digits, '.' and '_' becomes '_';
//  - else, with a byte outside parentheses that is no letter, digit, '_', '.' or '(', the name
//    is wrapped in parentheses ("flow rate" -> "(flow rate)");
//  - else, when it starts with a letter and holds a closed group, so that it reads as a call,
//    it is wrapped in parentheses too ("sin(x)" -> "(sin(x))", "f(1)" -> "(f(1))");
//  - else, when it reads as a formatted number, it is wrapped in underscores ("2010" -> "_2010_").
std::string normalize_column_name(std::string name);

// The spreadsheet heading of column `column` (>= 0): A ... Z, AA ... ZZ, AAA ...
std::string column_letters(int column);

// A name that a column was given because an earlier column carries its own, or, for a column
// without a name (`unnamed`), because the name it would get is another column's; or, with
// `name_form`, the column's own name in the form a formula reads (occurrence 1).
struct Column_rename {
  int column = 0;      // its place in the list of names
  std::string name;    // as it was given; for an unnamed column, the name it would have got
  int occurrence = 0;  // 2 for the second column that carries the name, 3 for the third, ...
  std::string new_name;
  bool unnamed = false;
  bool name_form = false;
};

// The text a name reads back as once a cell of the sheet holds it: a name that reads as a
// number is stored as that number ("1.0" reads back as "1"), a short text ends at a NUL byte.
std::string sheet_text(const std::string& name);

// Makes the non-empty names of a list unique as the name pass compares them (as the sheet
// stores them, in the name form): the first column keeps its name, a later one becomes name_k
// with the least k from its occurrence on whose name form no other column takes ("x, x, x" ->
// "x, x_2, x_3"; "1.0, 1" -> "1.0, 1_2"). Empty names stay empty and take no part. Answers the
// renames, in column order.
std::vector<Column_rename> make_names_unique(std::vector<std::string>& names);

// The name form of `name` (normalize_column_name) as the sheet keeps it: a names cell that holds
// it reads back as it, and the name pass gives that cell this very name. So a column written
// under it is shown, typed and searched under one name ("1.0" -> "_1.0_", whereas the name pass
// over the cell that "1.0" makes, the number 1, gives "_1_").
std::string stable_column_name(const std::string& name);

// The names an import writes into the sheet's names row, in the sheet's column order, each
// already what the name pass leaves it: a name in its stable name form; a name whose form an
// earlier column carries becomes name_k as make_names_unique makes it; an empty name becomes
// the letters of its column, or, when a name carries those, the letters with their least free
// suffix _2, _3, ... Answers every change: the forms, then the repeats in column order, then
// the unnamed columns whose letters were taken.
std::vector<Column_rename> make_sheet_names(std::vector<std::string>& names);

// The name pass of an import over the typed table: every row-1 name converted to UTF-8 and
// brought into the name form; a name that an earlier column carries, and a missing name,
// replaced by entry c of `fallback_names` or the letters of column c, and that one, when
// another column carries it, by its least free suffix _2, _3, ... Notes go under the output
// column. Answers the names it gave in place of a name another column carries, in column
// order. A table of fewer than two rows has no names row and is left alone.
std::vector<Column_rename> name_columns(CSV_data& table, Spreadsheet_data::Notes& notes,
                                        const std::vector<std::string>& fallback_names);

}  // namespace hv
