#pragma once
// The target relation the program sets by itself for a dataset until the user writes one: the
// last variable (or the one named "y", when one stands before it) as a function of all the
// others, "period = f(axis)". The import preview says beforehand what it will be.

#include <QString>
#include <QStringList>

namespace hv {
class Spreadsheet_data;
}

// The names of a typed table's columns (parse_spreadsheet's result), as the variable lists
// show them: the row-1 text without surrounding blanks, "_%1" with the 1-based position when
// that is empty.
QStringList typedColumnNames(const hv::Spreadsheet_data& typed);

// The automatic relation's text over these variables, in their order; "(nan)" without any.
QString automaticRelationText(const QStringList& variables);
