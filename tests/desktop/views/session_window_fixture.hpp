#pragma once
// The real main window shown as a user works in it over a session: a short search from the Run
// button, Edit, Undo and Redo from the menu, and the results tab's models chosen by a click on
// their rows and read back by their sizes (a front has one model of each size).

#include "desktop/data/item_roles.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/support/expression_typing.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

class SessionWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    rememberedFront().clear();
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeShownWindow(QSize(1280, 860));
  }
  void TearDown() override {
    if (window) window->hide();
    rememberedFront().clear();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  ReportTab& reports() { return *window->reportTabView; }
  evo::Desktop_settings& settings() { return *project().currentSettings(); }
  std::shared_ptr<SearchModel> search() { return project().currentSearchModel(); }
  evo::Results& results() { return *search()->results; }
  // The index of the variable named `name` in the current search, -1 for none; its options.
  int variable(const std::string& name) {
    const std::vector<std::string>& names = settings().context.variable_names;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
  }
  evo::Variable_options& options(const std::string& name) {
    const int index = variable(name);
    EXPECT_GE(index, 0) << name;
    return settings().variable_options.at(static_cast<std::size_t>(index));
  }

  // A table written to the test's folder as `name` and imported as the dialog offers it.
  void importTable(const char* name, const std::string& table) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(walk_data::write_file(path.toStdString(), table));
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
  }

  // A short local search from the Run button, stopped once its front holds a few sizes.
  void searchBriefly() {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results().solutions.size() >= 3; }, 120000));
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
    QCoreApplication::processEvents();
  }

  // Define Search: a building block ticked, as a click on its box does.
  void tickBlock(const QString& name) {
    ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
    auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
    bool ticked = false;
    for (QStandardItem* item : blocks.findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
      if (item->isCheckable()) {
        item->setCheckState(Qt::Checked);
        ticked = true;
      }
    ASSERT_TRUE(ticked) << name.toStdString();
  }

  // A click on a check box, where its box is drawn.
  static void tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCoreApplication::processEvents();
  }

  // Prepare Data: the variable clicked alone in the list.
  void chooseVariable(const QString& name) {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    int row = -1;
    for (int r = 0; r < list.model()->rowCount(); ++r)
      if (list.model()->index(r, 0).data().toString() == name) row = r;
    ASSERT_GE(row, 0) << name.toStdString();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
    QCoreApplication::processEvents();
  }

  // Edit, Undo and Edit, Redo as the menu offers them, from whichever tab is shown.
  // Define Search: the target's editor clicked, its text typed over and Return pressed; then
  // the focus goes on, as a user's next click takes it.
  void typeTarget(const QString& text) { plx_test::typeTarget(ui(), text); }
  // The results tab with its first row, the suggested model, selected.
  void showResults() {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    ASSERT_GT(ui().solutionsTable->model()->rowCount(), 0);
    ui().solutionsTable->selectRow(0);
    QCoreApplication::processEvents();
  }
  // The results tab's heading: whether its results are shown as fits of these data.
  std::string resultsHeading() {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    return ui().label->text().toStdString();
  }
  // A report of the type chosen on the report tab, run with its button on the model the
  // editor holds.
  void runReport(ReportTab::ReportType type) {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(type);
    QCoreApplication::processEvents();
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }

  void editUndo() {
    emit window->editMenu->aboutToShow();
    ASSERT_TRUE(window->undoAction->isEnabled());
    window->undoAction->trigger();
    QCoreApplication::processEvents();
  }
  void editRedo() {
    emit window->editMenu->aboutToShow();
    ASSERT_TRUE(window->redoAction->isEnabled());
    window->redoAction->trigger();
    QCoreApplication::processEvents();
  }

  // The results tab: the size of the model on a row, the sizes of the selected models and of
  // all (smallest first), and a click on the row of one size.
  QStandardItemModel& solutions() { return *static_cast<QStandardItemModel*>(ui().solutionsTable->model()); }
  double sizeAt(int row) { return solutions().item(row, SizeColumn)->data(SortKeyRole).toDouble(); }
  std::vector<double> selectedSizes() {
    std::vector<double> sizes;
    const QItemSelectionModel& selection = *ui().solutionsTable->selectionModel();
    for (int r = 0; r < solutions().rowCount(); ++r)
      if (selection.isSelected(solutions().index(r, SolutionColumn))) sizes.push_back(sizeAt(r));
    return sizes;
  }
  std::vector<double> shownSizes() {
    std::vector<double> sizes;
    for (int r = 0; r < solutions().rowCount(); ++r) sizes.push_back(sizeAt(r));
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  }
  void clickSize(double size) {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    QTableView& table = *ui().solutionsTable;
    for (int r = 0; r < solutions().rowCount(); ++r) {
      if (sizeAt(r) != size) continue;
      const QModelIndex cell = table.model()->index(r, SolutionColumn);
      table.scrollTo(cell);
      QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
      QCoreApplication::processEvents();
      ASSERT_EQ(selectedSizes(), std::vector<double>{size});
      return;
    }
    FAIL() << "no row of size " << size;
  }

  QTemporaryDir dir;  // the test's own folder, for its tables and files
};

}  // namespace plx_test
