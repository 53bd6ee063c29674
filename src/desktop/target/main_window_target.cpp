// The target tab: the relation, the building blocks, the error metric, the seed solutions, the
// split into training and validation rows and the row weight of the current search. The tab
// keeps nothing of its own: every control shows and edits the current search's settings.

#include "desktop/shell/main_window.hpp"

#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/target/building_blocks.hpp"
#include "desktop/target/data_settings_dialog.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/target/fitness_metric_combo.hpp"
#include "desktop/target/seed_solutions.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_setting_step.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/parse/parse.hpp"

#include <QHeaderView>
#include <QObject>
#include <QStatusBar>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// Every numeric constant of the tree becomes a function of nothing of its own, in reading
// order: what a search over the constants alone of a fixed formula looks for.
void constantsToFunctions(math::Expression& node, std::int32_t& next) {
  if (node.op.id == math::op::CONSTANT || node.op.id == math::op::INTEGER_CONSTANT) {
    math::Op call(math::op::FUNCTION);
    call.misc_index = next++;
    node = math::Expression(call);
    return;
  }
  for (math::Expression& arg : node.args) constantsToFunctions(arg, next);
}

// A target that calls no function would leave the search nothing to find: installed as it is,
// it used to get a "+ 0*f()" term, a search over a function of nothing whose result counts
// for nothing. The user is asked whether the formula's constants are what to search for.
QString checkTargetText(std::string& text, const math::Context& context, QWidget* parent) {
  math::Expression relation;
  if (math::parse_expression(text, context, relation) != -1 || relation.max_function_index() >= 0) return QString();
  const QString needsFunction = QObject::tr("no function f to search for, such as y = f(x)");
  std::int32_t count = 0;
  math::Expression constantsOnly = relation;
  constantsToFunctions(constantsOnly, count);
  if (count == 0) return needsFunction;
  PromptMessage message;
  message.icon = QMessageBox::Question;
  message.title = QObject::tr("Search Only Constants");
  message.text = QObject::tr("The target calls no function f to search for. Search only for its constants?");
  message.format = Qt::PlainText;
  message.buttons = QMessageBox::Yes | QMessageBox::No;
  message.defaultButton = QMessageBox::Yes;
  if (userPrompt().showMessage(parent, message) != QMessageBox::Yes) return needsFunction;
  math::Context counted = context;
  counted.num_functions = count;
  text = constantsOnly.to_string(counted, "%.15g");
  return QString();
}

}  // namespace

void MainWindow::setupTargetView() {
  const ViewUpdateGuard guard;
  ui->searchRelationEdit->model = &projectModel->searchRelationModel;
  ui->searchRelationEdit->commitCheck = [this](std::string& text) {
    return checkTargetText(text, projectModel->searchRelationModel.context(), this);
  };
  ui->dataWeightCombo->setModel(&projectModel->weightVariableModel);
  // The relation is applied before the tab shows it again.
  connect(&projectModel->searchRelationModel, &ExpressionEditModel::expressionChanged, this,
          &MainWindow::on_searchRelationEdit_expressionChanged);
  connect(&projectModel->searchRelationModel, &ExpressionEditModel::expressionChanged, this,
          &MainWindow::updateTargetView);
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateTargetView);
  // The rebuild drops the entry the weight box may have shown beyond the list's own (no weight,
  // a typed expression), and the box would read a neighbour's name instead.
  connect(projectModel, &ProjectModel::variableListsRebuilt, this, &MainWindow::targetView_loadDataWeight);

  auto* blocks = new QStandardItemModel(this);
  ui->buildingBlocksTable->setModel(blocks);
  connect(blocks, &QStandardItemModel::dataChanged, this, &MainWindow::targetView_buildingBlocksChanged);

  fillFitnessMetricCombo(*ui->fitnessMetricCombo);

  connect(ui->dataModeSummary, &QPushButton::clicked, this, [this] { showDataSettingsDialog(); });
  connect(ui->dataWeightCombo, &QComboBox::currentIndexChanged, this, &MainWindow::targetView_saveDataWeightCombo);
  connect(ui->dataWeightCombo, &QComboBox::editTextChanged, this, &MainWindow::targetView_saveDataWeightCombo);
}

void MainWindow::updateTargetView() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return;
  projectModel->searchRelationModel.setExpression(settings->search_relation, settings->context);
  ui->searchRelationEdit->viewport()->update();

  targetView_updateBuildingBlocks();
  targetView_updateSeedStrings();

  ui->fitnessMetricCombo->setCurrentIndex(ui->fitnessMetricCombo->findData(settings->fitness_metric, Qt::UserRole));
  // The plots' labels follow the stored metric even when the selection stayed.
  on_fitnessMetricCombo_currentIndexChanged(ui->fitnessMetricCombo->currentIndex());

  targetView_loadDataMode();
  targetView_loadDataWeight();
}

void MainWindow::on_fitnessMetricCombo_currentIndexChanged(int) {
  bool ok = false;
  const int metric = ui->fitnessMetricCombo->currentData(Qt::UserRole).toInt(&ok);
  if (!ok || metric < 0 || metric > evo::max_fitness_metric) return;
  if (viewUpdateDepth <= 0) {
    const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
    if (!settings) return;
    if (settings->fitness_metric != metric) {
      SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::metric);
      settings->fitness_metric = metric;
      projectModel->keepSearchSettingStep(std::move(before), ui->fitnessMetricCombo);
    }
  }
  const QString name = QString::fromUtf8(evo::fitness_metric_name(metric));
  ui->progressPlot->yLabel = name;
  ui->paretoPlot->yLabel = name;
}

void MainWindow::on_searchRelationEdit_expressionChanged(const math::Expression&) {
  const ExpressionEditModel& model = projectModel->searchRelationModel;
  const math::Expression relation = model.expression();
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  // A text that does not parse to its end is a typo on its way to being corrected or
  // restored: storing its partial tree would empty the results and drop the seeds.
  math::Expression parsed;
  const bool complete = math::parse_expression(model.text(), model.context(), parsed) == -1;
  if (viewUpdateDepth > 0 || !settings || !complete) {
    ui->searchRelationEdit->viewport()->update();
    return;
  }
  const bool same = relation == settings->search_relation;
  if (!same || settings->search_relation.op.id != math::op::EQUATION_EQUAL) {
    // One step with what the relation brings along: its functions' blocks, the seeds written
    // for them and the results it empties.
    SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::target);
    settings->set_automatically_set_target(false);
    projectModel->applySearchRelation(relation);
    projectModel->flagModified();
    // A relation without a function has no place for a seed; the seeds wait for one that has.
    if (relation.max_function_index() >= 0) on_seedSolutionsEdit_textChanged();
    targetView_readBuildingBlocks();
    projectModel->keepSearchSettingStep(std::move(before));
  }
  ui->searchRelationEdit->viewport()->update();
}

void MainWindow::targetView_updateBuildingBlocks() {
  const ViewUpdateGuard guard;
  auto* model = qobject_cast<QStandardItemModel*>(ui->buildingBlocksTable->model());
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (model == nullptr || !settings || settings->context.num_functions == 0 || settings->function_options.empty())
    return;
  if (model->columnCount() != 2) {
    model->setColumnCount(2);
    model->setHorizontalHeaderLabels({tr("Name"), tr("Complexity")});
    QHeaderView* header = ui->buildingBlocksTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
  }
  writeBuildingBlocks(*model, settings->function_options.front());
  ui->buildingBlocksTable->resizeColumnToContents(0);
  ui->buildingBlocksSummary->setText(buildingBlocksSummary(*model));
}

void MainWindow::targetView_buildingBlocksChanged() {
  if (viewUpdateDepth > 0) return;
  SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::buildingBlocks);
  // Every check and every complexity typed is a step of its own.
  if (targetView_readBuildingBlocks()) projectModel->keepSearchSettingStep(std::move(before));
}

bool MainWindow::targetView_readBuildingBlocks() {
  auto* model = qobject_cast<QStandardItemModel*>(ui->buildingBlocksTable->model());
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (viewUpdateDepth > 0 || model == nullptr || !settings) return false;
  if (!readBuildingBlocks(*model, settings->function_options, settings->context.num_functions)) return false;
  settings->update_building_blocks(true);
  targetView_updateBuildingBlocks();
  return true;
}

void MainWindow::targetView_updateSeedStrings() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return;
  ui->seedSolutionsEdit->setPlainText(formatSeedSolutions(settings->seed_strings, settings->context.num_functions));
}

void MainWindow::on_seedSolutionsEdit_textChanged() {
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  // Without a function the text stays as typed and the stored seeds stay, until the relation
  // calls one again.
  if (viewUpdateDepth > 0 || !settings || settings->context.num_functions < 1) return;
  SeedList seeds = parseSeedSolutions(ui->seedSolutionsEdit->toPlainText(), settings->context.num_functions);
  const QString problem = seedProblem(seeds, settings->context);
  ui->seedSolutionsEdit->setToolTip(problem);
  if (!problem.isEmpty()) statusBar()->showMessage(problem);
  if (seeds == settings->seed_strings) return;
  settings->seed_strings = std::move(seeds);
  projectModel->flagModified();
}

void MainWindow::targetView_loadDataMode() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return;
  const int mode = settings->data_mode();
  if (mode >= 0 && mode <= 2) ui->dataModeCombo->setCurrentIndex(mode);
  else ui->dataModeSummary->setVisible(true);
  ui->dataModeSummary->setText(dataModeSummaryText(mode, settings->data_custom_train_fraction(),
                                                   settings->data_custom_validation_fraction()));
  ui->dataModeSummary->setEnabled(true);
}

void MainWindow::targetView_applyDataSplit(evo::Desktop_settings& settings) {
  settings.update_split_masks();
  settings.update_data_views(settings.uses_history());
}

void MainWindow::on_dataModeCombo_currentIndexChanged(int index) {
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (viewUpdateDepth <= 0 && settings) {
    SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::split);
    const int mode = settings->data_mode();
    if (index == 0 || index == 1) settings->set_data_mode(index);
    else if (index == 2) showDataSettingsDialog(false);
    if (settings->data_mode() != mode) targetView_applyDataSplit(*settings);
    projectModel->keepSearchSettingStep(std::move(before));
  }
  // After a cancelled dialog the combo goes back to the stored mode.
  targetView_loadDataMode();
}

bool MainWindow::showDataSettingsDialog(bool ownStep) {
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return false;
  SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::split);
  const DataSplitChoice stored{settings->data_custom_train_fraction(), settings->data_custom_validation_fraction(),
                               settings->data_custom_history_fraction(), settings->data_custom_split_mode() == 0};
  const std::optional<DataSplitChoice> chosen = askDataSettings(stored, this);
  if (!chosen) return false;
  settings->set_data_mode(2);
  settings->set_data_custom_train_fraction(chosen->training);
  settings->set_data_custom_validation_fraction(chosen->validation);
  settings->set_data_custom_split_mode(chosen->shuffle ? 0 : 1);
  settings->set_data_custom_history_fraction(chosen->history);
  targetView_applyDataSplit(*settings);
  // From the mode combo, the combo's step holds the mode with the fractions.
  if (ownStep) projectModel->keepSearchSettingStep(std::move(before));
  targetView_loadDataMode();
  return true;
}

void MainWindow::targetView_loadDataWeight() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return;
  QString text = QString::fromStdString(settings->weight_expression());
  if (text == QLatin1String("1.0")) text = QStringLiteral("<none>");
  QComboBox* combo = ui->dataWeightCombo;
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    // Into the shared list, so that the prepare tab offers it too until the list is rebuilt.
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

void MainWindow::targetView_saveDataWeightCombo() {
  if (viewUpdateDepth > 0) return;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return;
  QComboBox* combo = ui->dataWeightCombo;
  if (!dataWeightStyleRead) {
    dataWeightStyleSheet = combo->styleSheet();
    dataWeightStyleRead = true;
  }
  const std::string text = combo->currentText().toStdString();
  math::Expression parsed;
  const bool valid = text == "<none>" || math::parse_expression(text, settings->context, parsed) == -1;
  combo->setStyleSheet(valid ? dataWeightStyleSheet : dataWeightStyleSheet + QStringLiteral("QComboBox { color: red; }"));
  if (!valid) return;
  if (text != settings->weight_expression()) {
    // The weights are part of what results were found on, as the preparation is.
    const bool wasFoundOnOtherData = projectModel->notePreparationAboutToChange();
    SearchSettingState before = projectModel->currentSearchSetting(SearchSetting::rowWeight);
    settings->set_weight_expression(text);
    settings->update_effective_datasets(true);
    // Each text typed that reads, or entry chosen, in a row: one step back to the weight of before.
    projectModel->keepSearchSettingStep(std::move(before), combo);
    projectModel->announcePreparationChanged(wasFoundOnOtherData);
  }
  targetView_loadDataWeight();
}
