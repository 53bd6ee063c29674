/*
 * Readies a private copy of the search's settings for a report on a chosen sheet, checks the
 * expression typed for it, and traces view rows back to the stored data. The preparation choices
 * are set first and the sheet's variables loaded after them; once the expression is parsed, the
 * rows without values are left out and the effective datasets updated. StoredRows then compares a
 * view with the stored data, which tells a filled-in value from one the sheet held.
 */
#include "desktop/report/report_dataset.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/views/solution_stats.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/data/variable_options.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QComboBox>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Everything off but the missing-value choice, which decides which rows there are to show.
void switchOffPreparation(evo::Desktop_settings& settings, bool keepMissingChoice) {
  for (evo::Variable_options& options : settings.variable_options) {
    // Saved before disable_preparation and put back after it, so the choice survives whatever that
    // call resets.
    const bool missing = options.missing;
    const std::int32_t method = options.missing_method;
    options.disable_preparation();
    options.normalized = false;
    if (keepMissingChoice) {
      options.missing = missing;
      options.missing_method = method;
    }
  }
}

// A model is read in the sheet's units, as the results tab shows it: the data keep the rest of
// the search's preparation, but not its normalisation.
void keepSheetUnits(evo::Desktop_settings& settings) {
  for (evo::Variable_options& options : settings.variable_options) options.normalized = false;
}

void variablesFromSheet(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet) {
  hv::Spreadsheet_parse_result result;
  const hv::Spreadsheet_data typed = hv::parse_spreadsheet(result, sheet);
  settings.set_variables_from_spreadsheet(typed);
}

}  // namespace

std::shared_ptr<evo::Desktop_settings> reportSettingsCopy(const evo::Desktop_settings& current) {
  return evo::make_shared_desktop_settings_moved(evo::Desktop_settings(current));
}

ReportDataset chosenDataset(const QComboBox& combo, const evo::Project& project) {
  const QVariant index = combo.currentData(DatasetIndexRole);
  if (!index.isValid()) return {};
  const int i = index.toInt();
  // An index outside the tree gives a null sheet, as no selection does, so callers must test
  // `sheet` before using it.
  if (i < 0 || static_cast<std::size_t>(i) >= project.tree.size()) return {};
  const std::shared_ptr<hv::Spreadsheet_data>& sheet = project.tree[static_cast<std::size_t>(i)].first;
  // Compares the pointers, not the contents: another data set with the same cells still counts as
  // another sheet.
  return ReportDataset{sheet, sheet == project.spreadsheet};
}

void prepareStatisticsSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet) {
  // Another sheet's columns need not be the search's: the search's choices are not theirs.
  if (ownSheet)
    keepSheetUnits(settings);
  else
    switchOffPreparation(settings, false);
  variablesFromSheet(settings, sheet);
}

void prepareReportSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet) {
  const bool smoothed = QSettings().value(QStringLiteral("useSmoothedDataForReports"), false).toBool();
  // `ownSheet` also serves as keepMissingChoice here. With the option off, the project's own sheet
  // keeps its missing-value choice; another sheet takes this branch whatever the option says, and
  // passes false.
  if (!ownSheet || !smoothed)
    switchOffPreparation(settings, ownSheet);
  else
    keepSheetUnits(settings);
  variablesFromSheet(settings, sheet);
}

void leaveOutRowsWithoutValues(evo::Desktop_settings& settings, const math::Expression& expression, bool ownSheet,
                               const evo::Desktop_settings& search) {
  std::vector<bool> read = settings.variables_read_by(expression);
  if (ownSheet) {
    const std::vector<bool> searched = settings.variables_read_by(settings.search_relation);
    // Marks a variable that either the expression or the search's relation reads: {1,0,0} with
    // {0,1,0} becomes {1,1,0}. The loop stops at the shorter list, so extra entries of `read` stay
    // as they were.
    for (std::size_t i = 0; i < read.size() && i < searched.size(); ++i) read[i] = read[i] || searched[i];
    // Worked out from the user's settings with their own data, not from this copy, whose
    // preparation may have been switched off.
    settings.rows_without_values = evo::rows_without_values(search, search.data_original);
  }
  settings.leave_out_rows_without_values(read);
  settings.update_effective_datasets(true);
}

const math::Data_set_view& figuresView(const evo::Desktop_settings& settings, bool validationRows) {
  // The settings must already hold the chosen view. The reference leads to that view, so it must
  // not be used once the settings have let go of it.
  return validationRows ? *settings.validation_view : *settings.full_view;
}

// Pass the same `validationRows` as to figuresView, or the label describes other rows than the
// figures rest on.
QString reportRowsText(const evo::Desktop_settings& settings, bool validationRows) {
  if (validationRows) return calculatedOnText(settings, *settings.data_original);
  return QStringLiteral("calculated on entire dataset") + leftOutRowsText(settings, *settings.data_original);
}

// Shares ownership of the stored data, so the rows found stay readable after the settings are
// gone. The map needs row numbers that are unique across all series: if series 0 and series 1 both
// held number 5, the row in series 1 would replace the earlier one.
StoredRows::StoredRows(const evo::Desktop_settings& settings) : data_(settings.data_original) {
  for (std::size_t s = 0; s < data_->series.size(); ++s) {
    const math::Data_series& series = data_->series[s];
    if (series.x.empty()) continue;
    for (std::int32_t r = 0; r < series.x[0].size(); ++r)
      byNumber_[series.x[0][r]] = Row{static_cast<std::int32_t>(s), r};
  }
}

std::optional<StoredRows::Row> StoredRows::find(const math::Data_set_view& view, std::int32_t k, std::int32_t j) const {
  double number = 0;
  view.get_value(k, j, 0, &number);
  // An exact comparison of doubles, which works only while variable 0 reaches the view unchanged;
  // scaling or smoothing it would make rows impossible to find.
  const auto found = byNumber_.find(number);
  if (found == byNumber_.end()) return std::nullopt;
  return found->second;
}

// NaN stands both for a gap in the stored data and for a variable or row past its end. The series
// is not range-checked, so `row` should come from find on the same object.
double StoredRows::stored(const Row& row, std::int32_t v) const {
  const math::Data_series& series = data_->series[static_cast<std::size_t>(row.series)];
  if (v < 0 || static_cast<std::size_t>(v) >= series.x.size() || row.row >= series.x[v].size())
    return std::numeric_limits<double>::quiet_NaN();
  return series.x[v][row.row];
}

std::vector<std::int32_t> StoredRows::lacking(const Row& row, const std::vector<bool>& read) const {
  std::vector<std::int32_t> out;
  // Bounds the loop because stored answers NaN for a variable past the stored columns, which would
  // then be reported as lacking. With three columns, `read` {0,1,1,1} and only column 2 empty, the
  // result is {2}; variable 3 is not looked at. Infinite values count as lacking too.
  const std::size_t columns = data_->series[static_cast<std::size_t>(row.series)].x.size();
  for (std::size_t v = 0; v < read.size() && v < columns; ++v)
    if (read[v] && !std::isfinite(stored(row, static_cast<std::int32_t>(v)))) out.push_back(static_cast<std::int32_t>(v));
  return out;
}

bool StoredRows::filledIn(const math::Data_set_view& view, std::int32_t k, std::int32_t j,
                          const std::vector<bool>& read) const {
  const std::optional<Row> row = find(view, k, j);
  // Without a stored row there is nothing to compare with, so the row is not reported as filled
  // in.
  if (!row) return false;
  for (const std::int32_t v : lacking(*row, read)) {
    double value = 0;
    view.get_value(k, j, v, &value);
    if (std::isfinite(value)) return true;
  }
  return false;
}

bool parseReportExpression(QWidget* parent, const std::string& text, const math::Context& context,
                           math::Expression& out) {
  // Cleared first, so nothing from an earlier parse is left in it. After a false answer `out` is
  // not to be evaluated.
  out = math::Expression();
  // Here -1 means the whole text was read; other results lead to the error box below.
  if (math::parse_expression(text, context, out) == -1) return checkHasExpression(parent, out);
  QStringList names;
  for (const std::string& name : context.variable_names) names.append(QString::fromStdString(name));
  // Names and text as the user typed them, never taken for markup: "<row>" would vanish.
  userPrompt().critical(
      parent, QStringLiteral("Error Running Report"),
      QStringLiteral("<p>The expression could not be applied to the selected dataset. Check that it has the same "
                     "variables as the current dataset.</p><p>The allowed variables are:</p><p>") +
          names.join(QStringLiteral(", ")).toHtmlEscaped() +
          QStringLiteral("</p><p>The expression entered was:</p><p>") + QString::fromStdString(text).toHtmlEscaped() +
          QStringLiteral("</p>"));
  return false;
}

bool checkHasExpression(QWidget* parent, const math::Expression& expression) {
  // A text can parse and still leave nothing to evaluate, which is why parseReportExpression ends
  // with this check instead of answering true at once.
  if (!ExpressionEditModel::isEmptyExpression(expression)) return true;
  userPrompt().critical(parent, QStringLiteral("Error Running Report"),
                        QStringLiteral("<p>There is no expression to evaluate: no model is selected.</p><p>Select a "
                                       "model on the Results tab, or type an expression above.</p>"));
  return false;
}

QString incompleteExpressionMessage() {
  return QStringLiteral("The expression must be complete, it cannot contain undefined functions.");
}

bool checkCompleteExpression(QWidget* parent, const math::Expression& expression, const QString& message) {
  // Parsing does not rule out calls to undefined functions, so this is a separate check, made on
  // the expression that parseReportExpression filled.
  if (!expression.contains_function_call()) return true;
  userPrompt().critical(parent, QStringLiteral("Error Running Report"), message);
  return false;
}
