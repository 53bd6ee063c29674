#pragma once
// What the reports of a typed expression on one of the project's data sets share: the private
// settings copy, the choice of the data set, its preparation, and the checks of the text with
// their messages.

#include <QString>

#include <memory>
#include <string>

class QComboBox;
class QWidget;

namespace evo {
class Desktop_settings;
class Project;
}  // namespace evo

namespace hv {
class Spreadsheet_data;
}

namespace math {
class Context;
class Expression;
}  // namespace math

// A full copy of the current search's settings in a fresh shared object: nothing a report
// changes reaches the search.
std::shared_ptr<evo::Desktop_settings> reportSettingsCopy(const evo::Desktop_settings& current);

// The sheet of the data set the combo shows (its data-set index role), and whether it is the
// project's own current sheet. Null when the combo names no data set of the project.
struct ReportDataset {
  std::shared_ptr<hv::Spreadsheet_data> sheet;
  bool ownSheet = false;
};
ReportDataset chosenDataset(const QComboBox& combo, const evo::Project& project);

// The statistics rule: the data exactly as the sheet holds it. Another sheet's missing values
// stay missing (method 8); nothing is smoothed, repaired, removed, filtered or normalised.
// The variables then come from the sheet.
void prepareStatisticsSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet);
// The evaluate rule, by the option "useSmoothedDataForReports": on, the project's own sheet is
// prepared as the search prepares it and another sheet only has its missing values kept
// missing; off, neither is prepared. The variables then come from the sheet.
void prepareReportSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet);

// Parses the typed text against the report context; a text that does not read whole is told
// in the "Error Running Report" box with the allowed variables, and answers false, as does an
// empty expression (checkHasExpression).
bool parseReportExpression(QWidget* parent, const std::string& text, const math::Context& context,
                           math::Expression& out);
// False, after the box, when there is no expression at all (the editor's "(nan)": no model was
// selected and nothing typed): a run would only give nan.
bool checkHasExpression(QWidget* parent, const math::Expression& expression);
// False, after the box, when the expression still calls an undefined function.
bool checkCompleteExpression(QWidget* parent, const math::Expression& expression, const QString& message);
// The box text of checkCompleteExpression for the reports on a data set.
QString incompleteExpressionMessage();
