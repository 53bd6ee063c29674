// The prepare tab: the selected search's variables with their statuses, their preparation
// options and the preview plot of the selected ones.

#include "desktop/data/item_roles.hpp"
#include "desktop/data/prepare_tab.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QSettings>
#include <QStandardItem>
#include <QStringList>

#include <cmath>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Added after a combo's own base style sheet, so that the red text goes away again when the base
// alone is set back.
const QString invalidTextStyle = QStringLiteral("QComboBox { color: red; }");

// Shows `text` in the combo, appending it to the combo's model when no entry holds it.
void showComboText(QComboBox* combo, const QString& text) {
  // An equal text returns early, which leaves the cursor of someone typing in an editable combo
  // where it is. The search matches case, since x and X can be two variables. A text without an
  // entry, such as a hand-typed expression, is appended, so that it can be made current by index.
  if (combo->currentText() == text) return;
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

// The combo's entries become `texts`, rewriting the rows it has and cutting the rest.
void setComboTexts(QComboBox* combo, const QStringList& texts) {
  // Rewriting in place instead of clearing keeps the combo's current index. The current entry's
  // text can still change under it, and the edit text with it, so this belongs inside a refresh
  // whose guard stops the edit slots from storing that text.
  for (int i = 0; i < texts.size(); ++i) {
    if (i < combo->count())
      combo->setItemText(i, texts[i]);
    else
      combo->addItem(texts[i]);
  }
  while (combo->count() > texts.size()) combo->removeItem(combo->count() - 1);
}

// 10 to the power that reaches the spread, as a preset divisor.
QString powerOfTenAbove(double spread) {
  // The exponent is rounded up: a spread of 37 has the logarithm 1.57, which becomes 2 and gives
  // "100"; 0.02 has -1.7, which becomes -1 and gives "0.1". A spread of exactly 100 stays "100".
  // From 10^6 on, six digits no longer suffice and the text turns to the form "1e+06".
  return QString::number(std::pow(10.0, std::ceil(std::log10(spread))), 'g', 6);
}

// `on` is how many selected variables have the option, `selected` how many rows are selected: 0 of
// 3 is unchecked, 3 of 3 checked, 2 of 3 partial. Zero is tested first, so that an empty selection
// (0 of 0) shows unchecked, not checked.
Qt::CheckState checkStateOf(int on, int selected) {
  if (on == 0) return Qt::Unchecked;
  return on == selected ? Qt::Checked : Qt::PartiallyChecked;
}

// The valid variables of the rows selected whole, in selection order.
std::vector<SelectedVariable> selectedVariables(const ProjectModel& projectModel, const QTableView& list) {
  std::vector<SelectedVariable> selected;
  const auto settings = projectModel.currentSettings();
  const QItemSelectionModel* selection = list.selectionModel();
  if (!settings || selection == nullptr) return selected;
  // An index is used both for the name and for the options record, so it has to lie within the
  // shorter of the two lists.
  const int count = static_cast<int>(std::min(settings->context.variable_names.size(), settings->variable_options.size()));
  for (const QModelIndex& row : selection->selectedRows(0)) {
    bool ok = false;
    // A row without the role gives 0 with `ok` false; without that test it would pass for variable
    // 0. Entries that are not a single column carry -1 and are dropped as well, so the result can
    // be shorter than the number of selected rows.
    const int i = row.data(VariableIndexRole).toInt(&ok);
    if (ok && i >= 0 && i < count) selected.push_back({i, row.data(Qt::DisplayRole).toString().trimmed()});
  }
  return selected;
}

// The record of a variable of the selected search, looked up afresh for each write.
evo::Variable_options* optionsOf(const ProjectModel& projectModel, int variable) {
  // The pointer leads into the live options vector. Fetch it, use it and let it go:
  // commitPrepareOption exchanges that vector, and a background wait lets another search become
  // the selected one.
  const auto settings = projectModel.currentSettings();
  if (!settings || variable < 0 || static_cast<std::size_t>(variable) >= settings->variable_options.size())
    return nullptr;
  return &settings->variable_options[static_cast<std::size_t>(variable)];
}

// A typed text shown red unless it may be stored.
bool checkText(const ProjectModel& projectModel, QComboBox* combo, const QString& baseStyle, const QString& text,
               bool noneAllowed) {
  // The text is judged against the variables of the selected search; with no search selected it
  // counts as invalid and nothing is stored.
  const auto settings = projectModel.currentSettings();
  const bool valid = settings && isValidOptionText(text.toStdString(), settings->context, noneAllowed);
  combo->setStyleSheet(valid ? baseStyle : baseStyle + invalidTextStyle);
  return valid;
}

// Whether the selected search runs or is paused. Its own state is not known here yet; a busy
// dataset stands for it.
bool isSearchBusy(const ProjectModel& projectModel) { return !projectModel.isDatasetIdle(); }

// A valid text into one text field of every selected variable (of the smoothed ones only, when
// asked); true when a stored value changed.
bool storeText(const ProjectModel& projectModel, const QTableView& list, QComboBox* combo, const QString& baseStyle,
               const QString& text, bool noneAllowed, bool smoothedOnly, std::string evo::Variable_options::*field) {
  // An invalid text colours the combo and leaves each stored value alone, so the last valid text
  // stays in force while the user is still typing.
  if (!checkText(projectModel, combo, baseStyle, text, noneAllowed)) return false;
  const std::string value = text.toStdString();
  bool changed = false;
  for (const SelectedVariable& v : selectedVariables(projectModel, list)) {
    evo::Variable_options* o = optionsOf(projectModel, v.index);
    // Equal values are skipped so that the result tells whether anything changed. The callers
    // commit on true alone, which spares a background rebuild when a signal repeats the stored
    // text.
    if (o == nullptr || (smoothedOnly && !o->smooth) || o->*field == value) continue;
    o->*field = value;
    changed = true;
  }
  return changed;
}

// A number into one field of every selected variable; true when a stored value changed.
bool storeNumber(const ProjectModel& projectModel, const QTableView& list, double evo::Variable_options::*field,
                 double value) {
  // The number goes to each selected variable whether or not its option is switched on. With three
  // selected and two of them already at the value, one write is enough to return true.
  bool changed = false;
  for (const SelectedVariable& v : selectedVariables(projectModel, list)) {
    evo::Variable_options* o = optionsOf(projectModel, v.index);
    if (o == nullptr || o->*field == value) continue;
    o->*field = value;
    changed = true;
  }
  return changed;
}

// Taken by a slot before it writes to the live options. commitPrepareOption puts this copy back
// while the data are rebuilt, so a copy taken after the first write would make a cancelled change
// stick.
std::vector<evo::Variable_options> optionsSnapshot(const ProjectModel& projectModel) {
  const auto settings = projectModel.currentSettings();
  return settings ? settings->variable_options : std::vector<evo::Variable_options>();
}

// The smoothness each variable's fit chooses, worked out off the interface thread (a fit over
// many rows takes long); nothing when the user cancels.
std::optional<std::vector<double>> chooseSmoothAmounts(QWidget* parent, const evo::Desktop_settings& settings,
                                                       std::vector<std::pair<std::string, double>> variables,
                                                       std::string along, std::string weight) {
  // An empty list is an answer, not a cancellation: the callers tell the two apart by whether the
  // optional holds a value. It also comes back without starting a background task.
  if (variables.empty()) return std::vector<double>();
  return runInBackground<std::vector<double>>(
      parent, QObject::tr("Choosing the smoothness..."),
      [inputs = smoothChoiceInputs(settings), variables = std::move(variables), along = std::move(along),
       weight = std::move(weight)] {
        // One amount for each variable, in the order given. The callers pair amounts with
        // variables by position alone, so no entry may be skipped here.
        std::vector<double> amounts;
        for (const auto& [name, current] : variables)
          amounts.push_back(chooseSmoothAmount(inputs, name, along, weight, current));
        return amounts;
      });
}

}  // namespace

// The last step of an option change. The calling slot has already written the new options into the
// live settings and passes the former ones as `before`. The new ones are moved to a clone, the
// data are prepared there in the background, and the finished clone is exchanged with the live
// settings in one go. On each early way out after the options were put back, the closing refresh
// returns the widgets to the stored values.
void MainWindow::commitPrepareOption(std::vector<evo::Variable_options> before) {
  // The widget whose slot made the change, taken before the wait below serves other signals.
  // Changes typed or stepped into one field make one step of the history; every click of a
  // check box or a button is a step of its own.
  const QObject* source = sender();
  // Null stands for a step of its own. A drag of the smoothing slider arrives here as the spinner,
  // because the slider's slot moves the spinner and the spinner's slot commits.
  const void* field = source == nullptr || qobject_cast<const QAbstractButton*>(source) != nullptr ? nullptr : source;
  const auto settings = projectModel->currentSettings();
  if (!settings) {
    projectModel->flagModified();
    return updatePrepareView();
  }
  // The live settings keep the options their prepared data were made from until the rebuild
  // lands, so that whatever reads them meanwhile finds the two in step.
  std::vector<evo::Variable_options> edited = std::exchange(settings->variable_options, std::move(before));
  // Another background task is under way. The former options are back in place by now, so this
  // change is dropped and the refresh shows the stored ones.
  if (isWaitingForBackgroundWork()) return updatePrepareView();
  // The worker writes to this clone alone, so the interface thread can go on reading the live
  // settings during the wait.
  const std::shared_ptr<evo::Desktop_settings> work = settings->clone();
  work->variable_options = std::move(edited);
  // Read here because widgets belong to the interface thread; the worker gets a copy of the list.
  const std::vector<SelectedVariable> selected = selectedVariables(*projectModel, *ui->variableList);
  // The order inside matters: the effective data are rebuilt first, then the preview is made from
  // them. It starts from no earlier cache, since the current one shows the data before the change.
  // Capturing `work` by value keeps the clone alive for as long as the task needs it.
  auto cache = runInBackground<std::shared_ptr<PreviewCache>>(this, tr("Preparing the data..."), [work, selected] {
    work->update_effective_datasets(true);
    std::shared_ptr<PreviewCache> made = previewCacheFor(nullptr, *work);
    fillPreviewCache(*made, *work, selected);
    return made;
  });
  // Cancelled: the data stay as they were, and so do the widgets once shown again.
  if (!cache) return updatePrepareView();
  // The wait serves other signals, so the user may have selected another search meanwhile. The
  // result fits the settings it was cloned from and no others.
  if (projectModel->currentSettings() != settings) return refuseSupersededOption();
  // This call has to come before the exchange, while the old data are still in place; its answer
  // is handed to announcePreparationChanged once the new data are in.
  const bool wasFoundOnOtherData = projectModel->notePreparationAboutToChange();
  settings->exchange(*work);
  // Replaced together with the data: this cache was filled from the very clone that has just been
  // exchanged in.
  previewCache = std::move(*cache);
  projectModel->flagModified();
  // The copy holds the options of before now: what an undo prepares the data from again.
  projectModel->keepPreparationStep(settings, std::move(work->variable_options), field);
  projectModel->announcePreparationChanged(wasFoundOnOtherData);
  updatePrepareView();
}

// Reached after a background wait that ended with another search selected. None of the callers has
// left a change in the live options at that point, so there is nothing to take back; the refresh
// shows the options of the search selected now.
void MainWindow::refuseSupersededOption() {
  // Made for a search that is no longer the selected one: never applied to another.
  userPrompt().information(this, tr("Prepare Data"),
                           tr("The option was not applied: another search was selected while it was being worked "
                              "out. Choose it again."));
  updatePrepareView();
}

void MainWindow::setupPrepareView() {
  // Held for the whole setup: filling the method combo and setting the filter text below change
  // widgets whose slots would otherwise store options and start a rebuild.
  const ViewUpdateGuard guard;
  // The model is set before the selection is connected further down, because setModel gives the
  // view a new selection model and a connection to the earlier one would be lost. The refresh sets
  // the same model again, which QTableView ignores, so the connection and the selection survive.
  ui->variableList->setModel(&projectModel->variableNameModel);
  ui->variableList->setItemDelegateForColumn(0, &projectModel->variableListDelegate);
  ui->variableList->setItemDelegateForColumn(1, new NoFocusDelegate(ui->variableList));
  ui->xAxisCombo->setModel(&projectModel->axisVariableModel);
  for (QWidget* panel : {ui->smoothOptions, ui->missingValuesOptions, ui->outlierOptions, ui->normalizeOptions,
                         ui->filterRowsOptions})
    panel->hide();
  // The same model as the x axis combo's: an entry that showComboText appends for one of the two
  // appears in the other.
  ui->smoothAlongCombo->setModel(&projectModel->axisVariableModel);
  ui->smoothWeightCombo->setModel(&projectModel->weightVariableModel);

  // In an editable combo a chosen entry sets the edit text, so this one connection covers choices
  // and keystrokes alike. The slot's name keeps it out of the form's connection by name, which
  // would look for a signal Qt 6 no longer has.
  connect(ui->smoothAlongCombo, &QComboBox::editTextChanged, this, &MainWindow::prepareView_saveSmoothAlong);
  connect(ui->smoothWeightCombo, &QComboBox::editTextChanged, this, &MainWindow::prepareView_saveSmoothWeight);
  // This signal passes an index, not a text, so the slot takes no argument and reads the combo
  // itself. When one choice sends both signals, the second finds the text already stored and
  // commits nothing.
  connect(ui->smoothWeightCombo, &QComboBox::currentIndexChanged, this, &MainWindow::prepareView_saveSmoothWeight);
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updatePrepareView);
  connect(&projectModel->spreadsheetModel, &SpreadsheetModel::dataChanged, this, &MainWindow::updatePrepareView);
  connect(ui->variableList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::updatePrepareView);
  connect(ui->xAxisCombo, &QComboBox::currentIndexChanged, this, &MainWindow::updatePrepareView);
  connect(ui->mainTabWidget, &QTabWidget::currentChanged, this, &MainWindow::updatePrepareView);

  // The number beside each text is what goes into a variable's missing_method. It is independent
  // of the position: the second entry, at index 1, stores 6. Look entries up by their data, and
  // keep an existing number when texts are added or reordered, or stored options change their
  // meaning.
  QComboBox* methods = ui->missingMethodCombo;
  methods->clear();
  methods->addItem(QStringLiteral("Ignore entire row"), 0);
  methods->addItem(QStringLiteral("Copy value from the previous row"), 6);
  methods->addItem(QStringLiteral("Interpolate between rows"), 1);
  methods->addItem(QStringLiteral("Set to the mean value"), 3);
  methods->addItem(QStringLiteral("Set to the median value"), 4);
  methods->addItem(QStringLiteral("Set to zero"), 5);

  connect(ui->filterExpression->model, &ExpressionEditModel::expressionChanged, this,
          &MainWindow::on_filterExpressionChanged);
  ui->filterExpression->model->setText("1");
}

// Brings the whole tab in line with the stored options: statuses, check boxes, option fields and
// plot. The guard raises viewUpdateDepth, by which the option slots tell these changes from the
// user's and return. It is also how a refused or cancelled change is taken off the screen.
void MainWindow::updatePrepareView() {
  const ViewUpdateGuard guard;
  // Changing the page emits currentChanged, which calls this method once more; the inner call
  // finds the page already set and goes on without another switch.
  if (ui->searchRelationEdit->isEditing()) ui->mainTabWidget->setCurrentIndex(2);
  // With neither widget on screen the work is skipped; the connection to the tab widget's
  // currentChanged brings the refresh when the page is changed.
  if (!ui->variableList->isVisible() && !ui->runReportButton->isVisible()) return;

  QTableView* list = ui->variableList;
  list->setModel(&projectModel->variableNameModel);
  const bool busy = isSearchBusy(*projectModel);
  const auto settings = projectModel->currentSettings();
  const QSettings store;
  const bool showWarnings = store.value(QStringLiteral("showDataWarnings"), true).toBool();

  StatusSummary summary;
  if (settings) {
    // Brought up to date before the statuses and the plot, which both read it.
    previewCache = previewCacheFor(previewCache, *settings);
    summary = updateVariableStatuses(projectModel->variableNameModel, *settings, showWarnings,
                                     projectModel->variableModelsUpdating, previewCache.get());
  }
  // Bold follows what the statuses found in the data, while the check mark follows the options, so
  // a box can be bold and unchecked.
  const auto setBold = [](QWidget* box, bool bold) {
    QFont font = box->font();
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    box->setFont(font);
  };
  setBold(ui->missingValuesCheckbox, summary.missing);
  setBold(ui->normalizeCheckbox, summary.unnormalized);
  setBold(ui->outlierCheckbox, summary.outliers);
  // Set for each refresh, because the filter expression refers to the variables of the selected
  // search.
  if (settings) ui->filterExpression->model->setContext(settings->context);

  QItemSelectionModel* selection = list->selectionModel();
  const int rows = projectModel->variableNameModel.rowCount();
  // With nothing selected the second row is chosen, or the first when it is the only one. The
  // selection signal runs a nested refresh, which finds a selection and does not come back here.
  if (selection->selectedRows(0).isEmpty() && rows > 0)
    selection->select(projectModel->variableNameModel.index(rows > 1 ? 1 : 0, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

  // Two different counts: selectedRows includes entries that are not a single column, `selected`
  // leaves them out. With x and one such entry selected they are 2 and 1, so an option that x has
  // shows as partial.
  const int selectedRows = static_cast<int>(selection->selectedRows(0).size());
  const std::vector<SelectedVariable> selected = selectedVariables(*projectModel, *ui->variableList);
  QStringList names;
  int smooth = 0, missing = 0, outliers = 0, normalized = 0, filter = 0;
  long long found = 0;
  const math::Data_set_view raw = settings ? rawView(*settings) : math::Data_set_view();
  // The first selected variable with normalisation on gives the presets.
  const SelectedVariable* normalizedVariable = nullptr;
  // The record needs no null test: selectedVariables let through only indices within the options
  // of this same search. Without a search the list is empty, and the default raw view is never
  // asked for a count.
  for (const SelectedVariable& v : selected) {
    const evo::Variable_options& o = *optionsOf(*projectModel, v.index);
    names << v.name;
    smooth += o.smooth;
    missing += o.missing;
    outliers += o.outliers;
    normalized += o.normalized;
    filter += o.filter;
    found += raw.count_missing(v.index);
    // Points into `selected`, which must not grow or be reassigned while the presets below are
    // made.
    if (o.normalized && normalizedVariable == nullptr) normalizedVariable = &v;
  }
  const QString nameList = selectedRows == 0 ? QString() : QStringLiteral("of (%1)").arg(names.join(QStringLiteral(", ")));
  list->resizeColumnToContents(0);
  const QString foundText = found == 0 ? QString() : QStringLiteral("- found %1").arg(found);
  ui->variableOptions->setEnabled(selectedRows > 0 && !busy);

  ui->smoothCheckbox->setText(QStringLiteral("Smooth data points %1").arg(nameList));
  ui->missingValuesCheckbox->setText(QStringLiteral("Handle missing values %1 %2").arg(nameList, foundText));
  ui->outlierCheckbox->setText(QStringLiteral("Remove outliers %1").arg(nameList));
  ui->normalizeCheckbox->setText(QStringLiteral("Normalize scale and offset %1").arg(nameList));
  ui->filterRowsCheckbox->setText(QStringLiteral("Filter data %1").arg(nameList));

  if (normalizedVariable != nullptr) {
    const QString& n = normalizedVariable->name;
    setComboTexts(ui->normalizeOffset, {QStringLiteral("<none>"), "mean(" + n + ")", "median(" + n + ")",
                                        "iqm(" + n + ")", "min(" + n + ")", "max(" + n + ")"});
    // Statistics of data_original. With a standard deviation of 37 the rounded divisor offered is
    // 100.
    const math::Data_stats& stats = settings->data_original->column_stats(normalizedVariable->index);
    setComboTexts(ui->normalizeScale,
                  {QStringLiteral("<none>"), "std(" + n + ")", "iqr(" + n + ")", "max(" + n + ") - min(" + n + ")",
                   powerOfTenAbove(stats.sd), powerOfTenAbove(stats.iqr), QStringLiteral("1000"),
                   QStringLiteral("10^6"), QStringLiteral("10^9")});
  }

  const int count = static_cast<int>(selected.size());
  // The fields below show the values of a single selected variable. With several selected, values
  // may differ, so the fields keep what they showed; the check boxes still tell all, none or some.
  const evo::Variable_options* only = selectedRows == 1 && count == 1 ? optionsOf(*projectModel, selected.front().index) : nullptr;
  ui->smoothCheckbox->setCheckState(checkStateOf(smooth, selectedRows));
  if (only != nullptr && only->smooth) {
    // The amount is stored as a fraction and shown in percent: 0.25 appears as 25. The spinner's
    // slot divides by the spinner's maximum, so the two directions agree as long as that maximum
    // is 100.
    if (ui->smoothAmountSpinner->value() != only->smooth_amount * 100)
      ui->smoothAmountSpinner->setValue(only->smooth_amount * 100);
    showComboText(ui->smoothAlongCombo, QString::fromStdString(only->smooth_along));
    showComboText(ui->smoothWeightCombo, QString::fromStdString(only->smooth_weight));
  }
  ui->missingValuesCheckbox->setCheckState(checkStateOf(missing, selectedRows));
  if (only != nullptr && only->missing) {
    // A stored number without an entry gives -1, which leaves the combo without a choice; the
    // combo's slot ignores a negative index.
    const int index = ui->missingMethodCombo->findData(only->missing_method);
    if (ui->missingMethodCombo->currentIndex() != index) ui->missingMethodCombo->setCurrentIndex(index);
  }
  ui->outlierCheckbox->setCheckState(checkStateOf(outliers, selectedRows));
  if (only != nullptr && only->outliers && ui->outlierThresholdSpin->value() != only->outliers_factor)
    ui->outlierThresholdSpin->setValue(only->outliers_factor);
  ui->normalizeCheckbox->setCheckState(checkStateOf(normalized, selectedRows));
  if (only != nullptr && only->normalized) {
    showComboText(ui->normalizeOffset, QString::fromStdString(only->normalized_offset));
    showComboText(ui->normalizeScale, QString::fromStdString(only->normalized_scale));
  }
  ui->filterRowsCheckbox->setCheckState(checkStateOf(filter, selectedRows));
  if (only != nullptr && only->filter) {
    ui->filterExpression->model->setExpression(math::Expression::from_string(only->filter_expression, settings->context),
                                               settings->context);
    ui->filterExpression->resetView();
  }

  PreviewSizes sizes;
  sizes.point = store.value(QStringLiteral("defaultPointSize"), 3).toInt();
  sizes.line = store.value(QStringLiteral("defaultLineSize"), 1).toInt();
  sizes.curve = store.value(QStringLiteral("solutionLineSize"), 2).toInt();
  // The cache is passed only with a search, since the member can still hold that of an earlier one
  // when none is selected.
  buildPreviewSeries(*ui->previewPlot->model, settings, selected, selectedRows, ui->xAxisCombo->currentText(), sizes,
                     settings ? previewCache.get() : nullptr);
  ui->previewPlot->update();
}

// ---- Option slots ----

void MainWindow::on_smoothCheckbox_clicked(bool on) {
  if (viewUpdateDepth > 0) return;
  // One rebuild at a time: this one would start from the data the running one replaces.
  if (isWaitingForBackgroundWork()) return updatePrepareView();
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  const auto settings = projectModel->currentSettings();
  QString along = ui->smoothAlongCombo->currentText();
  if (along.isEmpty()) along = QStringLiteral("<row>");
  const QString weight = ui->smoothWeightCombo->currentText();
  const std::vector<SelectedVariable> selected = selectedVariables(*projectModel, *ui->variableList);
  std::vector<std::pair<std::string, double>> newlySmoothed;
  // Only variables about to be switched on get an amount chosen; those already smoothed keep
  // theirs. When switching off the list stays empty and chooseSmoothAmounts returns at once.
  for (const SelectedVariable& v : selected)
    if (const evo::Variable_options* o = optionsOf(*projectModel, v.index); on && o != nullptr && !o->smooth)
      newlySmoothed.emplace_back(v.name.toStdString(), o->smooth_amount);
  const auto amounts =
      settings ? chooseSmoothAmounts(this, *settings, newlySmoothed, along.toStdString(), weight.toStdString())
               : std::optional<std::vector<double>>(std::vector<double>());
  // Cancelled: the options stay as they were, and so does the check box.
  if (!amounts) return updatePrepareView();
  if (projectModel->currentSettings() != settings) return refuseSupersededOption();
  std::size_t next = 0;
  // The same list and the same test as when the amounts were requested, so the positions agree.
  // With a already smoothed and b and c not, there are two amounts: a takes none, b the first, c
  // the second. The flag is therefore set after the test.
  for (const SelectedVariable& v : selected) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o == nullptr) continue;
    if (on && !o->smooth && next < amounts->size()) {
      o->smooth_amount = (*amounts)[next++];
      o->smooth_along = along.toStdString();
      o->smooth_weight = weight.toStdString();
    }
    o->smooth = on;
  }
  commitPrepareOption(before);
}

void MainWindow::on_smoothAmountSlider_valueChanged(int value) {
  if (viewUpdateDepth > 0) return;
  const QDoubleSpinBox* spinner = ui->smoothAmountSpinner;
  const QSlider* slider = ui->smoothAmountSlider;
  // Both positions are compared as fractions of their ranges, and the spinner moves only when they
  // differ by more than one slider step. With ranges of 100 and a step of 1, a typed 12.34 beside
  // a slider at 12 differs by 0.0034, under 0.01, so the finer typed value is kept.
  const double s = spinner->value() / spinner->maximum();
  const double r = static_cast<double>(value) / slider->maximum();
  if (s >= 0 && s <= 1 && std::abs(r - s) > static_cast<double>(slider->singleStep()) / slider->maximum())
    ui->smoothAmountSpinner->setValue(r * spinner->maximum());
}

void MainWindow::on_smoothAmountSpinner_valueChanged(double value) {
  const double f = value / ui->smoothAmountSpinner->maximum();
  {
    // The inner scope ends this guard before the depth is tested below; were it still alive there,
    // each change would look like a refresh and no amount would be stored. The slider follows in
    // both cases, refresh or user.
    const ViewUpdateGuard guard;
    ui->smoothAmountSlider->setValue(static_cast<int>(std::lround(f * ui->smoothAmountSlider->maximum())));
  }
  // Moved by a refresh, not by the user: nothing to store.
  if (viewUpdateDepth >= 1) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  if (storeNumber(*projectModel, *ui->variableList, &evo::Variable_options::smooth_amount, f)) commitPrepareOption(before);
}

void MainWindow::prepareView_saveSmoothAlong(const QString& text) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  // Initialised on the first call that gets here, before checkText has touched the style. Read
  // afresh each time, it could already contain the red rule and the combo would stay red.
  static const QString baseStyle = ui->smoothAlongCombo->styleSheet();
  if (storeText(*projectModel, *ui->variableList, ui->smoothAlongCombo, baseStyle, text, false, false, &evo::Variable_options::smooth_along))
    commitPrepareOption(before);
}

void MainWindow::prepareView_saveSmoothWeight() {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  static const QString baseStyle = ui->smoothWeightCombo->styleSheet();
  // Unlike the variable smoothed along, the weight may be none, and it is written only to
  // variables that have smoothing on.
  if (storeText(*projectModel, *ui->variableList, ui->smoothWeightCombo, baseStyle, ui->smoothWeightCombo->currentText(), true, true,
                       &evo::Variable_options::smooth_weight))
    commitPrepareOption(before);
}

void MainWindow::on_autoSmoothButton_clicked() {
  if (viewUpdateDepth > 0) return;
  // One rebuild at a time: this one would start from the data the running one replaces.
  if (isWaitingForBackgroundWork()) return updatePrepareView();
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  const auto settings = projectModel->currentSettings();
  if (!settings) return;
  const std::string along = ui->smoothAlongCombo->currentText().toStdString();
  const std::string weight = ui->smoothWeightCombo->currentText().toStdString();
  const std::vector<SelectedVariable> selected = selectedVariables(*projectModel, *ui->variableList);
  std::vector<std::pair<std::string, double>> smoothed;
  // Takes the variables that are already smoothed, the opposite of the check box's slot. The loop
  // that stores the amounts has to keep the same test, or amounts would go to the wrong variables.
  for (const SelectedVariable& v : selected)
    if (const evo::Variable_options* o = optionsOf(*projectModel, v.index); o != nullptr && o->smooth)
      smoothed.emplace_back(v.name.toStdString(), o->smooth_amount);
  const auto amounts = chooseSmoothAmounts(this, *settings, smoothed, along, weight);
  // Cancelled: nothing changed.
  if (!amounts) return updatePrepareView();
  if (projectModel->currentSettings() != settings) return refuseSupersededOption();
  std::size_t next = 0;
  for (const SelectedVariable& v : selected) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o == nullptr || !o->smooth || next >= amounts->size()) continue;
    o->smooth_amount = (*amounts)[next++];
    o->smooth_along = along;
    o->smooth_weight = weight;
  }
  commitPrepareOption(before);
}

void MainWindow::on_missingValuesCheckbox_clicked(bool on) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  // Only the switch changes; the method stays stored, so switching off and on again returns to the
  // earlier one.
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList))
    if (evo::Variable_options* o = optionsOf(*projectModel, v.index)) o->missing = on;
  commitPrepareOption(before);
}

void MainWindow::on_missingMethodCombo_currentIndexChanged(int index) {
  if (viewUpdateDepth > 0 || index < 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  // The entry's data, not its index, is the method's number. Numbers outside the accepted range
  // are dropped before anything is written.
  const unsigned id = ui->missingMethodCombo->itemData(index, Qt::UserRole).toUInt();
  if (id >= 9) return;
  bool changed = false;
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList)) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    // Variables without missing value handling keep their method, so one choice over a mixed
    // selection reaches only those where the option is on.
    if (o == nullptr || !o->missing || o->missing_method == static_cast<std::int32_t>(id)) continue;
    o->missing_method = static_cast<std::int32_t>(id);
    changed = true;
  }
  if (changed) commitPrepareOption(before);
}

void MainWindow::on_outlierCheckbox_clicked(bool on) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList)) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o == nullptr) continue;
    // Each switch from off to on starts at 2.0, whatever threshold was stored before; a variable
    // that already has the option keeps its own.
    if (on && !o->outliers) o->outliers_factor = 2.0;
    o->outliers = on;
  }
  commitPrepareOption(before);
}

void MainWindow::on_outlierThresholdSpin_valueChanged(double value) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  if (storeNumber(*projectModel, *ui->variableList, &evo::Variable_options::outliers_factor, value))
    commitPrepareOption(before);
}

void MainWindow::on_normalizeCheckbox_clicked(bool on) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  const auto settings = projectModel->currentSettings();
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList)) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o == nullptr) continue;
    if (on && !o->normalized) {
      // Each variable gets presets of its own name: with x and y selected, x gets mean(x) and
      // std(x), y gets mean(y) and std(y). Variables already normalized keep their texts.
      const std::string& name = settings->context.variable_names[static_cast<std::size_t>(v.index)];
      o->normalized_offset = "mean(" + name + ")";
      o->normalized_scale = "std(" + name + ")";
    }
    o->normalized = on;
  }
  commitPrepareOption(before);
}

void MainWindow::on_normalizeOffset_editTextChanged(const QString& text) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  static const QString baseStyle = ui->normalizeOffset->styleSheet();
  // The text is stored as typed in each selected variable: mean(x) entered with x and y selected
  // becomes the offset of y too. An empty choice is allowed, as for the scale.
  if (storeText(*projectModel, *ui->variableList, ui->normalizeOffset, baseStyle, text, true, false, &evo::Variable_options::normalized_offset))
    commitPrepareOption(before);
}

void MainWindow::on_normalizeScale_editTextChanged(const QString& text) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  static const QString baseStyle = ui->normalizeScale->styleSheet();
  if (storeText(*projectModel, *ui->variableList, ui->normalizeScale, baseStyle, text, true, false, &evo::Variable_options::normalized_scale))
    commitPrepareOption(before);
}

void MainWindow::on_filterRowsCheckbox_clicked(bool on) {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList)) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o == nullptr) continue;
    // Switching on starts from the default expression again, taken from a fresh record so that the
    // default is kept in one place. A variable that already filters keeps its expression.
    if (on && !o->filter) o->filter_expression = evo::Variable_options().filter_expression;  // "1"
    o->filter = on;
    ui->filterExpression->resetView();
  }
  commitPrepareOption(before);
}

void MainWindow::on_filterExpressionChanged() {
  if (viewUpdateDepth > 0) return;
  const std::vector<evo::Variable_options> before = optionsSnapshot(*projectModel);
  const std::string text = ui->filterExpression->model->text();
  // The one expression goes to each selected variable with filtering on; the others keep theirs.
  for (const SelectedVariable& v : selectedVariables(*projectModel, *ui->variableList)) {
    evo::Variable_options* o = optionsOf(*projectModel, v.index);
    if (o != nullptr && o->filter) o->filter_expression = text;
  }
  commitPrepareOption(before);
}
