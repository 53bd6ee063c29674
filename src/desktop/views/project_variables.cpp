// The parts of ProjectModel that follow the current dataset's columns and the current search's
// settings: the three variable lists, the searches' variables, the relation editor, the
// delegate's context and the automatic target relation.

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/automatic_relation.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QStandardItem>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace {

// Writes one row of a variable list at the running row r, touching only what changed, so that
// rows which stay as they were emit no change notices.
void writeListRow(QStandardItemModel& model, int& r, const QString& text, const QString& toolTip, int value) {
  QStandardItem* item = model.item(r, 0);
  if (item == nullptr) {
    item = new QStandardItem();
    model.setItem(r, 0, item);
  }
  if (item->text() != text) item->setText(text);
  if (item->toolTip() != toolTip) item->setToolTip(toolTip);
  const QVariant stored = item->data(VariableIndexRole);
  if (!stored.isValid() || stored.toInt() != value) item->setData(value, VariableIndexRole);
  ++r;
}

}  // namespace

void ProjectModel::updateVariableModels() {
  ViewUpdateGuard guard;
  hv::Spreadsheet_parse_result record;
  const QStringList names = [&] {
    const hv::Spreadsheet_data parsed = hv::parse_spreadsheet(record, *project->spreadsheet);
    return typedColumnNames(parsed);
  }();
  const int n = static_cast<int>(names.size());

  variableModelsUpdating = true;
  variableNameModel.setRowCount(n);
  axisVariableModel.setRowCount(n + 1);
  weightVariableModel.setRowCount(n + 2);

  const QString rowTip = tr("The spreadsheet row number of each data point");
  int nameRow = 0, axisRow = 0, weightRow = 0;
  writeListRow(weightVariableModel, weightRow, tr("<none>"), tr("Setting is ignored"), -1);
  writeListRow(weightVariableModel, weightRow, tr("<row>"), rowTip, 0);
  writeListRow(axisVariableModel, axisRow, tr("<row>"), rowTip, 0);
  for (int i = 1; i <= n; ++i) {
    const QString& name = names[i - 1];
    writeListRow(variableNameModel, nameRow, name, QString(), i);
    writeListRow(axisVariableModel, axisRow, name, QString(), i);
    writeListRow(weightVariableModel, weightRow, name, QString(), i);
  }
  const QString occurrencesTip = tr("The number of times each row's value appears in the data");
  for (int i = 1; i <= n; ++i)
    writeListRow(weightVariableModel, weightRow, QStringLiteral("1/occurrences(") + names[i - 1] + ')',
                 occurrencesTip, -1);

  forceVariableNameNotice(n);

  variableNameModel.setRowCount(n);
  axisVariableModel.setRowCount(n + 1);
  weightVariableModel.setRowCount(2 * n + 2);
  emit variableListsRebuilt();
}

// The listeners of variableNameModel (the report tab's variable choices) skip every change
// made while variableModelsUpdating is set, and a rebuild that leaves the names as they were
// emits no change at all. So that they still refresh once after every rebuild, one extra row
// changes twice: first while the flag is set (ignored), then with the flag clear. The caller
// removes the row again. The placeholder text is never shown: the row goes before any view
// paints.
void ProjectModel::forceVariableNameNotice(int n) {
  variableNameModel.setRowCount(n);
  auto* extra = new QStandardItem();
  variableNameModel.setItem(n, 0, extra);
  extra->setText(QStringLiteral("<ASDF1>"));
  variableModelsUpdating = false;
  extra->setText(QString());
}

void ProjectModel::updateDatasets() {
  hv::Spreadsheet_parse_result record;
  for (auto& row : project->tree) {
    if (row.first != project->spreadsheet) continue;
    // One parse for all the dataset's searches: each takes its columns from the same sheet.
    std::optional<hv::Spreadsheet_data> parsed;
    // Results that do not know what they were found on were found on the data until now: so
    // the edit marks them, and its undo brings them back. All before any search takes the new
    // data, which the searches of a dataset may share.
    for (const auto& search : row.second)
      for (const auto& results : search.second)
        if (results) evo::mark_found_on_current_data_if_unknown(*results, *search.first);
    for (auto& search : row.second) {
      if (isSearchRunning(search.first)) continue;
      if (!parsed) parsed.emplace(hv::parse_spreadsheet(record, *row.first));
      search.first->set_variables_from_spreadsheet(*parsed);
      if (const std::shared_ptr<SearchModel> model = searchModelOf(search.first)) model->noteDataChanged();
    }
  }
}

bool ProjectModel::currentResultsFoundOnOtherData() const {
  return project->settings && project->results && evo::found_on_other_data(*project->results, *project->settings);
}

void ProjectModel::on_spreadsheetModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  const bool wasFoundOnOtherData = currentResultsFoundOnOtherData();
  updateDatasets();

  const math::Context& context = project->settings->context;
  bool differ = context.num_inputs != variableNameModel.rowCount() + 1;
  for (int i = 0; !differ && static_cast<std::size_t>(i + 1) < context.variable_names.size(); ++i) {
    const QStandardItem* item = variableNameModel.item(i, 0);
    differ = item == nullptr || context.variable_names[static_cast<std::size_t>(i + 1)] != item->text().toUtf8().toStdString();
  }
  // Rows 0 and 1 hold the descriptions and the names.
  if (differ || topLeft.row() < 2 || bottomRight.row() < 2) updateVariableModels();
  updateExpressionModels();
  if (currentResultsFoundOnOtherData() != wasFoundOnOtherData) emit resultsMatchChanged();
  emit dataEdited();
}

bool ProjectModel::notePreparationAboutToChange() {
  if (project->settings && project->results)
    evo::mark_found_on_current_data_if_unknown(*project->results, *project->settings);
  return currentResultsFoundOnOtherData();
}

void ProjectModel::announcePreparationChanged(bool wasFoundOnOtherData) {
  if (currentResultsFoundOnOtherData() != wasFoundOnOtherData) emit resultsMatchChanged();
  emit dataEdited();
}

void ProjectModel::updateExpressionModels() {
  {
    ViewUpdateGuard guard;
    const evo::Original_settings& settings = *project->settings;
    searchRelationModel.setExpression(settings.search_relation, settings.context);
    for (ExpressionDelegate* delegate : {&expressionDelegate, &dataRowDelegate, &variableListDelegate})
      delegate->setContext(settings.context);
    currentSearchModel();
  }
  // Nested in another refresh, the views are not settled yet; the outermost call decides.
  if (viewUpdateDepth > 0) return;
  setAutomaticRelation();
}

void ProjectModel::setAutomaticRelation() {
  evo::Original_settings& settings = *project->settings;
  if (!settings.automatically_set_target()) {
    const bool equation = settings.search_relation.op.id == math::op::EQUATION_EQUAL;
    if (equation && searchRelationModel.text().find('=') != std::string::npos) return;
  }
  const int rows = axisVariableModel.rowCount();
  if (rows < 1) return;

  QStringList variables;
  for (int r = 1; r < rows; ++r) variables.push_back(axisVariableModel.item(r, 0)->text());
  const QString text = automaticRelationText(variables);

  const std::string relationText = text.toUtf8().toStdString();
  const math::Expression relation = math::Expression::from_string(relationText, settings.context);
  if (relation == settings.search_relation || relation.op.id != math::op::EQUATION_EQUAL) return;
  if (isSearchRunning(project->settings)) return;
  applySearchRelation(relation);
  searchRelationModel.setText(relationText);
  settings.set_automatically_set_target(true);
}

void ProjectModel::applySearchRelation(const math::Expression& expression) {
  evo::Original_settings& settings = *project->settings;
  if (settings.search_relation == expression) return;
  if (isSearchRunning(project->settings)) return;
  evo::Results& results = *project->results;
  const bool reread = settings.set_search_relation(expression, true);
  // Results of another question than the target now asks are no answers to it: shown under it
  // (they take its context) their formulas would read other inputs. Results found on other
  // data keep their own context and their mark, so they stay as they are.
  const bool emptied =
      reread || (evo::variables_missing_from_data(results, settings).empty() && evo::asks_otherwise(results, settings));
  if (emptied) {
    // In place, so that every holder of the results (the search model, the results tab)
    // sees them emptied. The step of the target keeps them for Undo.
    results = evo::Results(results.name);
  }
  flagModified();
  updateExpressionModels();
  // The tabs showing the results list them no more, not only at their next refresh.
  if (emptied) emit solutionsUpdated();
}
