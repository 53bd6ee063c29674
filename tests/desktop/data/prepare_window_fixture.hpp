#pragma once
// A real main window shown on its prepare tab, with one variable of the current search
// selected in the variable list.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTest>

namespace plx_test {

class PrepareWindow : public MainWindowTest {
 protected:
  void TearDown() override {
    if (window) window->hide();
  }
  // Shows the window (built first when there is none) on the prepare tab.
  void showPrepareTab() {
    if (!window) makeWindow();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ui->mainTabWidget->setCurrentWidget(window->ui->prepareDataTab);
    QCoreApplication::processEvents();
  }
  // The variable at `row` of the list (1: the first column after the row number) alone selected.
  void selectVariable(int row) {
    window->ui->variableList->selectionModel()->select(window->projectModel->variableNameModel.index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
  }
  evo::Desktop_settings& settings() { return *window->projectModel->currentSettings(); }
  // The second sheet column's options (the example's y).
  const evo::Variable_options& y() { return settings().variable_options.at(2); }
};

}  // namespace plx_test
