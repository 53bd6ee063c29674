// The Results tab of the main window: the solutions table, its statistics, the two plots and
// the formula display of the selected search, refreshed whenever its solutions change.

#include "desktop/shell/main_window.hpp"

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/plot/plot_preparation.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop/views/solution_sound.hpp"
#include "desktop/views/model_figures.hpp"
#include "desktop/views/solution_stats.hpp"
#include "desktop/views/solutions_table.hpp"
#include "desktop/views/step_selections.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSettings>
#include <QStringList>
#include <QStandardItemModel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Below this many evaluated rows a plot is built at once: a worker would only make the plot
// arrive a poll later.
constexpr std::size_t kBackgroundRows = 20000;

bool prepareInBackground(const ResultsInputs& inputs, std::size_t steps) {
  if (!inputs.reportSettings || !inputs.reportSettings->full_view) return false;
  std::size_t rows = 0;
  for (const auto& series : inputs.reportSettings->full_view->rows) rows += series.size();
  return rows * steps >= kBackgroundRows;
}

}  // namespace

void MainWindow::setupResultsView() {
  EnhancedTableView& table = *ui->solutionsTable;
  solutionsModel = createSolutionsModel(this);
  table.setModel(solutionsModel);
  table.setItemDelegateForColumn(SolutionColumn, &projectModel->expressionDelegate);
  table.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.horizontalHeader()->setSectionResizeMode(SizeColumn, QHeaderView::ResizeToContents);
  table.horizontalHeader()->setSectionResizeMode(FitColumn, QHeaderView::ResizeToContents);
  table.horizontalHeader()->setSectionResizeMode(SolutionColumn, QHeaderView::Fixed);
  // The place in the model choice ascending: the suggested solution first.
  table.sortByColumn(SolutionColumn, Qt::AscendingOrder);

  // The details' heading names the rows its figures rest on, which may take a line or two: it
  // wraps in the width of the table under it and never widens that column.
  ui->label_3->setWordWrap(true);
  ui->label_3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  solutionStatsModel = new QStandardItemModel(this);
  ui->solutionStatsTable->setModel(solutionStatsModel);
  ui->xAxisCombo_2->setModel(&projectModel->axisVariableModel);
  solutionPlotPreparation = new PlotPreparation(*ui->solutionPlot);
  ui->equationDisplay->setDisplaySize(48);
  ui->equationDisplay->setCenterHorizontally(true);

  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateResultsView);
  connect(projectModel, &ProjectModel::solutionsUpdated, this, &MainWindow::updateResultsView);
  // An edit of the data changes what the tab shows (the data plotted, the statistics, whether
  // the results were found on these data): refreshed at once while the tab is shown (an undo
  // from the menu), else when it is next shown, not at every cell typed elsewhere.
  const auto outOfDate = std::make_shared<bool>(false);
  connect(projectModel, &ProjectModel::dataEdited, this, [this, outOfDate] {
    *outOfDate = !ui->viewResultsTab->isVisible();
    if (!*outOfDate) updateResultsView();
  });
  connect(ui->mainTabWidget, &QTabWidget::currentChanged, this, [this, outOfDate] {
    if (!*outOfDate || ui->mainTabWidget->currentWidget() != ui->viewResultsTab) return;
    *outOfDate = false;
    updateResultsView();
  });
  // Before the refresh below, which would otherwise put back the relation's input. A change in
  // a refresh is the program's own, not the user's choice.
  connect(ui->xAxisCombo_2, &QComboBox::currentIndexChanged, this, [this] {
    if (viewUpdateDepth == 0) resultsXAxisChosen = true;
  });
  connect(ui->xAxisCombo_2, &QComboBox::currentIndexChanged, this, &MainWindow::updateResultsView);
  connect(projectModel, &ProjectModel::projectChanged, this, [this] { resultsXAxisChosen = false; });
  // The table's width is known only once it is laid out: the values fit it then, not a refresh later.
  connect(ui->solutionStatsTable, &EnhancedTableView::resized, this,
          [this] { fitSolutionStatsTable(*ui->solutionStatsTable, *solutionStatsModel); });
  QItemSelectionModel* selection = table.selectionModel();
  // What the user selects, not what a refresh keeps of it or the history gives back.
  stepSelections = new StepSelections(projectModel->spreadsheetModel.undoStack, this);
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
    if (viewUpdateDepth == 0 && stepSelections != nullptr)
      stepSelections->chosen(selectedSolutionSizes(*solutionsModel, *ui->solutionsTable->selectionModel()));
  });
  connect(ui->spreadsheet, &SpreadsheetView::historyStepping, this, [this](bool forward) {
    if (stepSelections != nullptr) stepSelections->aboutToStep(forward);
  });
  connect(ui->spreadsheet, &SpreadsheetView::historyStepped, this, &MainWindow::resultsView_selectAfterHistoryStep);
  connect(selection, &QItemSelectionModel::selectionChanged, this, &MainWindow::resultsView_updateSolutionPlot);
  connect(selection, &QItemSelectionModel::selectionChanged, this, &MainWindow::resultsView_updateParetoPlot);
  connect(selection, &QItemSelectionModel::selectionChanged, this, &MainWindow::resultsView_updateSolutionStats);
  connect(table.horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::updateResultsView);
  connect(&table, &EnhancedTableView::resized, this, &MainWindow::updateResultsView);
  connect(ui->resultsPlotTypeCombo, &QComboBox::currentIndexChanged, this, &MainWindow::resultsView_updateSolutionPlot);

  resultsAnimationTimer = new QTimer(this);
  resultsAnimationTimer->setInterval(70);
  connect(resultsAnimationTimer, &QTimer::timeout, this, &MainWindow::resultsView_animate);
  resultsAnimationTimer->start();
}

void MainWindow::updateResultsView() {
  const ViewUpdateGuard refreshing;
  const ResultsInputs inputs = currentResultsInputs(*projectModel);

  const bool simple = QSettings().value(QStringLiteral("simpleResultsDisplay"), false).toBool();
  ui->equationDisplay->setVisible(simple);
  for (QWidget* w : {static_cast<QWidget*>(ui->label_3), static_cast<QWidget*>(ui->solutionStatsTable),
                     static_cast<QWidget*>(ui->label_4), static_cast<QWidget*>(ui->paretoPlot)})
    w->setVisible(!simple);

  // Results found on other data are said to be so, and shown nowhere as fits of these data.
  ui->label->setTextFormat(Qt::PlainText);
  if (!inputs.missingVariables.empty()) {
    QStringList names;
    for (const std::string& name : inputs.missingVariables) names << QString::fromStdString(name);
    ui->label->setText(tr("Found on other data (%1): not shown as fits of these data").arg(names.join(QStringLiteral(", "))));
    ui->label->setToolTip(tr("This search's results were found on data with variables that these data lack. Their "
                             "formulas would read other columns here, so they are not ranked or plotted against "
                             "these data. Start the search to find formulas for these data."));
  } else if (inputs.valuesChanged) {
    ui->label->setText(tr("Found on other data (values edited since): not shown as fits of these data"));
    ui->label->setToolTip(tr("This search's results were found before the data's values were edited. Their errors "
                             "and statistics describe the data as they were, so they are not ranked or plotted "
                             "against these data. Undo the edits to see them again, or start the search to find "
                             "formulas for these data (resuming it starts from these formulas)."));
  } else if (inputs.normalizationChanged) {
    ui->label->setText(tr("Found on other data (normalised otherwise since): not shown as fits of these data"));
    ui->label->setToolTip(tr("This search's results were found with other variables normalised, or normalised "
                             "otherwise (Prepare Data). Their formulas read those variables in other units than "
                             "these data give, so they are not ranked or plotted against these data. Undo the "
                             "change or set the normalisation back to see them again, or start the search to find "
                             "formulas for these data (resuming it carries these formulas over)."));
  } else if (inputs.preparationChanged) {
    ui->label->setText(tr("Found on other data (prepared otherwise since): not shown as fits of these data"));
    ui->label->setToolTip(tr("This search's results were found on the data prepared otherwise (Prepare Data: "
                             "smoothing, missing values, outliers or a row filter, or the data weights). Their "
                             "errors describe other rows or values than these data give, so they are not ranked "
                             "or plotted against these data. Undo the change or set the preparation back to see "
                             "them again, or start the search to find formulas for these data (resuming it "
                             "starts from these formulas)."));
  } else if (inputs.markUnreadable) {
    ui->label->setText(tr("Found on other data (mark unreadable): not shown as fits of these data"));
    ui->label->setToolTip(tr("The project file's record of the data this search's results were found on could "
                             "not be read, so their errors may describe other data. They are not ranked or "
                             "plotted against these data. Start the search to find formulas for these data "
                             "(resuming it starts from these formulas)."));
  } else {
    ui->label->setText(tr("Best Solutions of Different Sizes"));
    ui->label->setToolTip(QString());
  }
  std::vector<double> selectedBefore = selectedSolutionSizes(*solutionsModel, *ui->solutionsTable->selectionModel());
  const SolutionsRefresh refresh =
      refreshSolutionsTable(*ui->solutionsTable, *solutionsModel, inputs, rememberedFront(), currentTimeOfDay());
  resultsView_keepSelectionOverMark(inputs, std::move(selectedBefore));
  // A first look at a search shows every row as new: only news among known rows ring.
  if (refresh.newRows > 0 && refresh.newRows < refresh.rows) solutionSound().solutionsImproved();

  ui->label_3->setText(tr("Solution Details (%1)")
                           .arg(inputs.reportSettings && inputs.reportSettings->data_holder
                                    ? calculatedOnText(*inputs.reportSettings, *inputs.reportSettings->data_holder) +
                                          FigureLabels(*inputs.reportSettings).rowsText()
                                    : tr("calculated on validation data")));
  resultsView_updateSolutionPlot();
  resultsView_updateParetoPlot();
  resultsView_updateSolutionStats();
  if (inputs.results) rememberedFront().replace(*inputs.results);
  else rememberedFront().clear();
}

void MainWindow::resultsView_keepSelectionOverMark(const ResultsInputs& inputs, std::vector<double> before) {
  if (!inputs.results) {
    selectionOverMark.clear();
    return;
  }
  if (inputs.foundOnOtherData()) {
    // The table showed rows until this refresh: what was selected there is kept.
    if (before.empty()) return;
    selectionOverMark = std::move(before);
    selectionOverMarkFront = evo::front_digest(*inputs.results);
    return;
  }
  if (selectionOverMark.empty()) return;
  const std::vector<double> kept = std::exchange(selectionOverMark, {});
  // Another front (another search, or one the search has found since) is not what was chosen.
  QItemSelectionModel& selection = *ui->solutionsTable->selectionModel();
  if (selection.hasSelection() || evo::front_digest(*inputs.results) != selectionOverMarkFront) return;
  selectSolutionSizes(*solutionsModel, selection, kept);
}

void MainWindow::resultsView_selectAfterHistoryStep() {
  if (stepSelections == nullptr) return;
  const std::optional<std::vector<double>> sizes = stepSelections->stepped();
  if (!sizes) return;
  // The table as the step left the results and their data, then the rows chosen there.
  updateResultsView();
  const ViewUpdateGuard restoring;
  selectSolutionSizes(*solutionsModel, *ui->solutionsTable->selectionModel(), *sizes);
}

void MainWindow::resultsView_updateSolutionStats() {
  const ResultsInputs inputs = currentResultsInputs(*projectModel);
  const std::vector<int> shown = shownSolutions(*solutionsModel, *ui->solutionsTable->selectionModel(), inputs.frontSize());
  fillSolutionStats(*solutionStatsModel, inputs, shown, ui->solutionStatsTable->font());
  fitSolutionStatsTable(*ui->solutionStatsTable, *solutionStatsModel);
}

void MainWindow::resultsView_animate() { animateSolutionsModel(*solutionsModel, currentTimeOfDay()); }

void MainWindow::resultsView_updateSolutionPlot() {
  const ResultsInputs inputs = currentResultsInputs(*projectModel);
  QItemSelectionModel& selection = *ui->solutionsTable->selectionModel();
  const QModelIndex current = selection.currentIndex();
  if (current.isValid())
    selection.setCurrentIndex(solutionsModel->index(current.row(), SizeColumn), QItemSelectionModel::NoUpdate);

  const std::vector<int> shown = shownSolutions(*solutionsModel, selection, inputs.frontSize());
  if (!resultsXAxisChosen) {
    // Rows against the row number make a solid block for many rows and a jagged line for one
    // input; the relation's own input is what a fit is plotted against.
    const int row = ui->xAxisCombo_2->findText(firstInputVariable(inputs));
    if (row >= 0 && row != ui->xAxisCombo_2->currentIndex()) {
      const QSignalBlocker quiet(ui->xAxisCombo_2);
      ui->xAxisCombo_2->setCurrentIndex(row);
    }
  }
  SolutionPlotPlan plan = planSolutionPlot(inputs, shown, solutionColourCount(*solutionsModel, selection),
                                           ui->resultsPlotTypeCombo->currentIndex(),
                                           selectedSolutionRows(*solutionsModel, selection),
                                           ui->xAxisCombo_2->currentText(), ResultsPlotOptions::fromSettings());
  const SolutionPlotFrame frame = plan.frame;
  // The choice of x belongs to the type the user chose: it follows at once, the series when built.
  // The label goes with its box: an "X Axis:" with nothing to choose beside it reads as missing.
  for (QWidget* choice : {static_cast<QWidget*>(ui->label_20), static_cast<QWidget*>(ui->xAxisCombo_2)})
    if (choice->isHidden() == frame.xAxisChoiceShown) choice->setVisible(frame.xAxisChoiceShown);
  PlotView& plot = *ui->solutionPlot;
  const bool inBackground = prepareInBackground(inputs, plan.steps.size());
  solutionPlotPreparation->prepare(
      std::move(plan.steps),
      [&plot, frame] {
        plot.xLabel = frame.xTitle;
        plot.yLabel = frame.yTitle;
      },
      inBackground);

  if (ui->equationDisplay->isHidden() || shown.empty()) return;
  evo::Solution_info info;
  info.create(inputs.reportSettings, *inputs.results, shown.front());
  ExpressionEditModel& formula = *ui->equationDisplay->model;
  formula.setContext(inputs.reportSettings->context);
  formula.setText(info.display_text("%.2g"));
  ui->equationDisplay->viewport()->update();
}

void MainWindow::resultsView_updateParetoPlot() {
  const ResultsInputs inputs = currentResultsInputs(*projectModel);
  const QItemSelectionModel& selection = *ui->solutionsTable->selectionModel();
  PlotView& plot = *ui->paretoPlot;
  buildParetoPlot(*plot.model, inputs, shownSolutions(*solutionsModel, selection, inputs.frontSize()),
                  solutionColourCount(*solutionsModel, selection),
                  QSettings().value(QStringLiteral("defaultPointSize"), 3).toInt());
  plot.xLabel = QStringLiteral("Complexity");
  plot.yLabel = QStringLiteral("Error");
  plot.update();
}
