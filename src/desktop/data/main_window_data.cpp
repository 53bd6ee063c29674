// The data tab: the sheet of the current dataset, the example a fresh start shows, and column
// formulas.

#include "desktop/data/data_tab.hpp"
#include "desktop/data/import_dialog.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"

#include <QMetaObject>

void MainWindow::setupDataView() {
  setDefaultSpreadsheet(projectModel->spreadsheetModel, evo::Original_settings::create_default(98, 3, false));
  // The example is where a session starts, not an edit to undo.
  projectModel->spreadsheetModel.undoStack.clear();

  const ViewUpdateGuard guard;
  SpreadsheetView* view = ui->spreadsheet;
  view->setModel(&projectModel->spreadsheetModel);
  view->setRowHeight(0, 70);
  view->setRowHeight(1, 25);
  view->setItemDelegateForRow(1, &projectModel->dataRowDelegate);
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateDataView);
  // After the project model's own receiver, so that a fill reads the data just rebuilt.
  connect(&projectModel->spreadsheetModel, &SpreadsheetModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            guardSlot(this, tr("Plexadyne"), tr("The changed data could not be read."),
                      [&] { spreadsheetDataChanged(topLeft, bottomRight); });
          });
  // After the typing has landed, so that the box never opens inside the editor's commit.
  connect(&projectModel->spreadsheetModel, &SpreadsheetModel::nameMadeUnique, this,
          [this](int column, const QString& typed, const QString& given, int occurrence) {
            hv::Column_rename rename;
            rename.column = column;
            rename.name = typed.toStdString();
            rename.occurrence = occurrence;
            rename.new_name = given.toStdString();
            userPrompt().information(this, tr("Repeated Name"), repeatedNamesText({rename}), Qt::PlainText);
          }, Qt::QueuedConnection);
  setupFileDrops();
}

void MainWindow::updateDataView() {
  const ViewUpdateGuard guard;
  ui->spreadsheet->setModel(&projectModel->spreadsheetModel);
  // The history stays: it belongs to the sheet shown, and goes only with it (the project
  // model empties it when another dataset's sheet takes its place).
}

void MainWindow::spreadsheetDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  if (!projectModel->currentSettings()) return;
  const std::optional<ColumnFormula> formula = columnFormulaOf(topLeft, bottomRight);
  if (!formula) return;
  // The typed cell's own command is still being pushed: the fill runs once it is recorded, so
  // that undo takes back the fill first and the typing after it.
  QMetaObject::invokeMethod(
      this,
      [this, cell = *formula] {
        if (const auto settings = projectModel->currentSettings())
          fillColumnFormulaAsync(this, projectModel->spreadsheetModel, *settings, cell);
      },
      Qt::QueuedConnection);
}
