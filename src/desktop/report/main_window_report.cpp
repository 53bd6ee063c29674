// The Report tab of the main window: its by-name slots forward to the tab's own object, whose
// benchmark gets its search from the window (checked and given its servers as for a start) and
// whose reports of an expression get the model chosen on the results tab.

#include "desktop/report/report_tab.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solutions_table.hpp"

#include <QItemSelectionModel>

#include <vector>

void MainWindow::setupReportView() {
  reportTabView = new ReportTab(this, ReportFormWidgets{ui->reportTab, ui->reportTypeCombo, ui->reportLayout},
                                *projectModel);
  reportTabView->benchmarkControls.makeSearch = [this] { return benchmarkSearch(); };
  reportTabView->selectedModel = [this] {
    const ResultsInputs inputs = currentResultsInputs(*projectModel);
    const std::vector<int> shown =
        shownSolutions(*solutionsModel, *ui->solutionsTable->selectionModel(), inputs.frontSize());
    return shown.empty() ? -1 : shown.front();
  };
  reportTabView->setupReportView();
  // A model the user selects goes into the reports' expression box, over a formula typed there;
  // what a refresh keeps selected, or a step of the history gives back, is no new choice.
  connect(ui->solutionsTable->selectionModel(), &QItemSelectionModel::selectionChanged, reportTabView, [this] {
    if (viewUpdateDepth == 0 && reportTabView != nullptr && ui->solutionsTable->selectionModel()->hasSelection())
      reportTabView->takeSelectedModel();
  });
}

void MainWindow::updateReportView() {
  if (reportTabView != nullptr) reportTabView->updateReportView();
}

void MainWindow::on_runReportButton_clicked() {
  if (reportTabView == nullptr) return;
  guardSlot(this, tr("Run Report"), tr("The report could not be made."),
            [this] { reportTabView->on_runReportButton_clicked(); });
}

void MainWindow::on_reportTypeCombo_currentIndexChanged(int index) {
  if (reportTabView != nullptr) reportTabView->on_reportTypeCombo_currentIndexChanged(index);
}
