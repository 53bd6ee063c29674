#include "desktop/report/report_dataset.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/variable_options.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QComboBox>
#include <QSettings>
#include <QStringList>

namespace {

void switchOffPreparation(evo::Desktop_settings& settings) {
  for (evo::Variable_options& options : settings.variable_options) {
    options.disable_preparation();
    options.normalized = false;
  }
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
  if (i < 0 || static_cast<std::size_t>(i) >= project.tree.size()) return {};
  const std::shared_ptr<hv::Spreadsheet_data>& sheet = project.tree[static_cast<std::size_t>(i)].first;
  return ReportDataset{sheet, sheet == project.spreadsheet};
}

void prepareStatisticsSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet) {
  if (!ownSheet)
    for (evo::Variable_options& options : settings.variable_options) options.missing_method = 8;
  switchOffPreparation(settings);
  variablesFromSheet(settings, sheet);
}

void prepareReportSettings(evo::Desktop_settings& settings, const hv::Spreadsheet_data& sheet, bool ownSheet) {
  const bool smoothed = QSettings().value(QStringLiteral("useSmoothedDataForReports"), false).toBool();
  if (ownSheet) {
    if (!smoothed) switchOffPreparation(settings);
  } else {
    settings.disable_data_preparation();
    if (!smoothed)
      for (evo::Variable_options& options : settings.variable_options) options.disable_preparation();
  }
  variablesFromSheet(settings, sheet);
}

bool parseReportExpression(QWidget* parent, const std::string& text, const math::Context& context,
                           math::Expression& out) {
  out = math::Expression();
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
  if (!expression.contains_function_call()) return true;
  userPrompt().critical(parent, QStringLiteral("Error Running Report"), message);
  return false;
}
