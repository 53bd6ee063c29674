#pragma once
// The data tab's work on the sheet that needs no window: the example sheet a fresh start shows
// and column formulas (a data cell typed as "=" and an expression fills its whole column with
// the expression's value at every data row).

#include <QString>

#include <optional>

class QModelIndex;
class QWidget;
class SpreadsheetModel;

namespace evo {
class Original_settings;
}

// Writes the "info" and "name" header rows and the settings' variables and raw data into the
// model, as one undo macro "Setting the default spreadsheet" with one closing dataChanged.
void setDefaultSpreadsheet(SpreadsheetModel& model, const evo::Original_settings& settings);

// A typed column formula: the cell and its whole text, "=" included.
struct ColumnFormula {
  int row = 0;
  int column = 0;
  QString text;
};

// The formula a change announces: one data cell (row 2 on) whose text starts with "=".
std::optional<ColumnFormula> columnFormulaOf(const QModelIndex& topLeft, const QModelIndex& bottomRight);

// Above this many data rows a fill records no undo commands.
constexpr int largeColumnFillRows = 10000;

// Fills the formula's column from the settings' raw data: the formula (without "=") in the
// description row, then its value at each data-set row, written into the sheet row that row
// came from. Nothing happens, and false comes back, when the cell no longer holds the text or
// the text after "=" does not parse completely against the settings' context. A large fill
// leaves a history of one empty command.
bool fillColumnFormula(SpreadsheetModel& model, const evo::Original_settings& settings,
                       const ColumnFormula& formula);

// The same, as the data tab runs it: a large fill works on a copy of the sheet's table on a
// thread of its own (a progress dialog with Cancel over `parent` once it takes a moment), and
// the filled copy then takes the table's place as one step of the history; a cancelled one
// changes nothing. Refused (false) while other work runs in the background.
bool fillColumnFormulaAsync(QWidget* parent, SpreadsheetModel& model, const evo::Original_settings& settings,
                            const ColumnFormula& formula);
