#pragma once
// What the reports of a typed expression on one of the project's data sets share: the private
// settings copy, the choice of the data set, its preparation, and the checks of the text with
// their messages.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
class Data_set;
class Data_set_view;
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

// The statistics rule: the project's own sheet is prepared as the search prepares it but for
// the normalisation (the values in the variables' own units), so that its figures rest on the
// rows and values the results tab's do; another sheet is taken as it holds the data: nothing
// smoothed, removed for outliers, filtered or normalised, and no missing-value choice. The
// variables then come from the sheet.
void prepareStatisticsSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet);
// The evaluate rule, by the option "useSmoothedDataForReports": on, the project's own sheet is
// prepared as the search prepares it but for the normalisation (an expression is read in the
// sheet's units); off, it keeps only the search's missing-value choice.
// Another sheet is never prepared and has no missing-value choice. The variables then come
// from the sheet.
void prepareReportSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet);
// Once the expression is read, and before the data are used: where no missing-value choice was
// made, the rows in which the expression (and, on the project's own sheet, the search's
// relation) reads no value are left out, and other missing values stay missing; on the project's
// own sheet so are the rows a part of the search's relation has no value on, as the search of
// `search` (the user's settings) leaves them out. A report then shows no value the program made
// up, and rests on the rows the search does.
void leaveOutRowsWithoutValues(evo::Desktop_settings& settings, const math::Expression& expression, bool ownSheet,
                               const evo::Desktop_settings& search);

// What the figures of a report were calculated on, for the label over them: on the rows the
// search's figures are (its validation rows, `validationRows`) or on every row kept; each with
// the rows left out for a missing value.
QString reportRowsText(const evo::Desktop_settings& settings, bool validationRows);
const math::Data_set_view& figuresView(const evo::Desktop_settings& settings, bool validationRows);

// The rows of a report's data as the sheet holds them, found by their row number (variable 0),
// which the preparation keeps: what a view's value was before a missing one was filled in, and
// which rows the view left out.
class StoredRows {
 public:
  explicit StoredRows(const evo::Desktop_settings& settings);
  // Every stored row, in order: its series and row in the stored data.
  struct Row {
    std::int32_t series = 0;
    std::int32_t row = 0;
  };
  // The stored row of view row j of view series k; none for a number the data do not hold.
  std::optional<Row> find(const math::Data_set_view& view, std::int32_t k, std::int32_t j) const;
  double stored(const Row& row, std::int32_t v) const;
  // The variables `read` marks that the stored row lacks a value of (computed variables, added
  // after the stored columns, were never stored: none of them).
  std::vector<std::int32_t> lacking(const Row& row, const std::vector<bool>& read) const;
  // Whether a variable `read` marks was missing at the view row and the view gives a value.
  bool filledIn(const math::Data_set_view& view, std::int32_t k, std::int32_t j, const std::vector<bool>& read) const;
  const math::Data_set& data() const { return *data_; }

 private:
  std::shared_ptr<const math::Data_set> data_;
  std::map<double, Row> byNumber_;
};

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
