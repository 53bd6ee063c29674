// The rows every figure rests on, on the real main window over the tables a new user tries: a
// change of the preparation after the search (outliers, smoothing, a row filter) marks the
// results as found on other data until it is set back, so that no figure describes rows the
// others do not; the reports' statistics rest on the rows of the results tab's details; and Edit,
// Undo and Redo of such a change keep the model the user selected.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/report/report_fixture.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/shown_figures.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "evo/settings/settings.hpp"
#include "support/gunzip.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace prepared_rows_test {

const std::string fitsOfTheseData = "Best Solutions of Different Sizes";
const std::string preparedOtherwise = "Found on other data (prepared otherwise since): not shown as fits of these data";

std::string text(const QString& s) { return s.toStdString(); }

// A change of the preparation made with its widgets after the search, on the tables of the
// reports: outliers of osc.csv's amplitude; enzyme.csv's rate smoothed, its T filtered to
// T > 305.
struct Change {
  const char* what;
  QStringList variables;
  std::function<void(Ui_MainWindow&)> make;
};

class PreparedRows : public plx_test::SessionWindowTest {
 protected:
  // Prepare Data: the variables selected in the list.
  void chooseVariables(const QStringList& names) {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    // The tab selects a variable whenever none is: the first one chosen replaces the selection.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    for (int r = 0; r < list.model()->rowCount(); ++r) {
      if (!names.contains(list.model()->index(r, 0).data().toString())) continue;
      list.selectionModel()->select(list.model()->index(r, 0), flags);
      flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(list.selectionModel()->selectedRows(0).size(), names.size());
  }
  // Handle missing values ticked (Ignore entire row) for the variables.
  void handleMissingValues(const QStringList& names) {
    chooseVariables(names);
    tick(ui().missingValuesCheckbox);
    ASSERT_TRUE(ui().missingValuesCheckbox->isChecked());
    ASSERT_EQ(text(ui().missingMethodCombo->currentText()), "Ignore entire row");
  }

  // What the results tab shows: its heading, the solutions table, the details' heading and the
  // details of the selected solutions.
  struct Shown {
    std::string heading;
    std::vector<std::string> table;
    std::string detailsHeading;
    std::vector<std::string> details;
  };
  Shown shown() {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    Shown s;
    s.heading = text(ui().label->text());
    const QAbstractItemModel& table = *ui().solutionsTable->model();
    for (int r = 0; r < table.rowCount(); ++r)
      for (int c = 0; c < table.columnCount(); ++c) s.table.push_back(text(table.index(r, c).data().toString()));
    s.detailsHeading = text(ui().label_3->text());
    const QAbstractItemModel& details = *ui().solutionStatsTable->model();
    for (int r = 0; r < details.rowCount(); ++r)
      for (int c = 1; c < details.columnCount(); ++c) s.details.push_back(text(details.index(r, c).data().toString()));
    return s;
  }

  std::string reportPage() { return text(reports().reportTextView->document()->toPlainText()); }

  // The first row's details beside Calculate model statistics of the same model on the
  // search's own sheet: the same rows, said alike, and the same figures to the digits shown.
  void expectTheStatisticsOfTheDetails() {
    const Shown found = shown();
    ASSERT_EQ(found.heading, fitsOfTheseData);
    ui().solutionsTable->selectRow(0);
    QCoreApplication::processEvents();
    const QAbstractItemModel& details = *ui().solutionStatsTable->model();
    const QString rSquared = details.index(1, 1).data().toString();
    const QString maxError = details.index(3, 1).data().toString();
    const QString heading = ui().label_3->text();
    ASSERT_TRUE(heading.startsWith(QStringLiteral("Solution Details (")));
    const QString rows = heading.mid(18, heading.size() - 19);

    runReport(ReportTab::ModelStatistics);
    ASSERT_NE(reports().reportExpressionView->model->text(), "(nan)");
    const QTextDocument& page = *reports().reportTextView->document();
    EXPECT_EQ(text(reports().reportResultLabel->text()), text(QStringLiteral("Result (%1):").arg(rows)));
    EXPECT_TRUE(plx_test::sameToSixDigits(plx_test::cellAfter(page, QStringLiteral("R2 Goodness of Fit")), rSquared));
    EXPECT_TRUE(plx_test::sameToSixDigits(plx_test::cellAfter(page, QStringLiteral("Maximum Error")), maxError));
  }

  // The change marks the results found on other data, in the reports too and through a save,
  // until it is made again with the same widget, which sets it back.
  void checkMarkedUntilSetBack(const Change& change) {
    const Shown before = shown();
    ASSERT_EQ(before.heading, fitsOfTheseData);
    ASSERT_FALSE(before.table.empty());
    ASSERT_FALSE(before.details.empty());
    const std::vector<evo::Variable_options> found = settings().variable_options;

    chooseVariables(change.variables);
    change.make(ui());
    ASSERT_NE(settings().variable_options, found) << "the change was made";
    const Shown changed = shown();
    EXPECT_EQ(changed.heading, preparedOtherwise);
    EXPECT_TRUE(changed.table.empty()) << "no Fit of other rows beside these rows' details";
    EXPECT_TRUE(changed.details.empty()) << "no details of these rows beside the Fit of others";
    // The reports list no model of these data either.
    runReport(ReportTab::SolutionDetails);
    EXPECT_NE(reportPage().find("found on other data"), std::string::npos) << reportPage();

    // Saved and opened again: still found on other data.
    const QString saved = dir.filePath(QStringLiteral("changed.qpj"));
    ASSERT_TRUE(window->saveAsProject(saved));
    window->newProject();
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().heading, preparedOtherwise);

    // Set back with the same widget: everything as before.
    chooseVariables(change.variables);
    change.make(ui());
    ASSERT_EQ(settings().variable_options, found);
    const Shown back = shown();
    EXPECT_EQ(back.heading, fitsOfTheseData);
    EXPECT_EQ(back.table, before.table);
    EXPECT_EQ(back.details, before.details);
    EXPECT_EQ(back.detailsHeading, before.detailsHeading);
  }
};

// The reported steps on osc.csv: a search with missing values handled (Ignore entire row), then
// amplitude's Remove outliers ticked. The details then said "200 of 228 rows" beside the Fit
// column and the statistics report of the rows of before.
TEST_F(PreparedRows, OutliersRemovedAfterTheSearchMarkTheResultsUntilSetBack) {
  importTable("osc.csv", walk_data::osc_csv());
  ASSERT_EQ(project().searchRelationModel.text(), "amplitude = f(time)");
  handleMissingValues({QStringLiteral("time"), QStringLiteral("amplitude")});
  searchBriefly();
  checkMarkedUntilSetBack({"Remove outliers ticked", {QStringLiteral("amplitude")},
                           [](Ui_MainWindow& ui) { PreparedRows::tick(ui.outlierCheckbox); }});
}

// The reported steps on enzyme.csv: rate smoothed, then T filtered to T > 305, each after the
// search; and each undone with Edit, Undo.
TEST_F(PreparedRows, SmoothingOrAFilterAfterTheSearchMarkTheResultsUntilUndone) {
  importTable("enzyme.csv", walk_data::enzyme_csv());
  searchBriefly();
  const Change changes[] = {
      {"Smooth data points of rate", {QStringLiteral("rate")},
       [](Ui_MainWindow& ui) { PreparedRows::tick(ui.smoothCheckbox); }},
      {"Filter data of T: T > 305", {QStringLiteral("T")},
       [](Ui_MainWindow& ui) {
         PreparedRows::tick(ui.filterRowsCheckbox);
         ui.filterExpression->model->setText("T > 305");
         QCoreApplication::processEvents();
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const Shown before = shown();
    ASSERT_EQ(before.heading, fitsOfTheseData);
    const std::vector<evo::Variable_options> found = settings().variable_options;
    chooseVariables(c.variables);
    c.make(ui());
    ui().variableList->setFocus();
    const Shown changed = shown();
    EXPECT_EQ(changed.heading, preparedOtherwise);
    EXPECT_TRUE(changed.table.empty());
    EXPECT_TRUE(changed.details.empty());
    for (int undone = 0; undone < 3 && settings().variable_options != found; ++undone) editUndo();
    ASSERT_EQ(settings().variable_options, found);
    const Shown back = shown();
    EXPECT_EQ(back.heading, fitsOfTheseData);
    EXPECT_EQ(back.table, before.table);
    EXPECT_EQ(back.details, before.details);
  }
}

// enzyme.csv with T filtered to T > 305 and rate's outliers removed before the search: Calculate
// model statistics rests on the rows of the results tab's details, says so, and gives its
// figures. It used to take the rows as stored, filter and outliers left aside.
TEST_F(PreparedRows, TheStatisticsReportRestsOnTheRowsOfTheDetails) {
  importTable("enzyme.csv", walk_data::enzyme_csv());
  chooseVariables({QStringLiteral("T")});
  tick(ui().filterRowsCheckbox);
  ui().filterExpression->model->setText("T > 305");
  QCoreApplication::processEvents();
  ASSERT_TRUE(options("T").filter);
  ASSERT_EQ(options("T").filter_expression, ui().filterExpression->model->text());
  chooseVariables({QStringLiteral("rate")});
  tick(ui().outlierCheckbox);
  ASSERT_TRUE(options("rate").outliers);
  searchBriefly();
  expectTheStatisticsOfTheDetails();
}

// enzyme.csv with rate smoothed before the search: the statistics are those of the smoothed rate
// the search fitted and the details show, not of the rate as stored.
TEST_F(PreparedRows, TheStatisticsReportRestsOnTheSmoothedValuesOfTheDetails) {
  importTable("enzyme.csv", walk_data::enzyme_csv());
  chooseVariables({QStringLiteral("rate")});
  tick(ui().smoothCheckbox);
  ASSERT_TRUE(options("rate").smooth);
  searchBriefly();
  expectTheStatisticsOfTheDetails();
}

// The reported steps: a model other than the first selected, a preparation changed, Edit, Undo:
// the model chosen is selected again, not the first row; after Redo and Undo again too, and
// after the change is set back with its own widget.
TEST_F(PreparedRows, UndoAndRedoOfAPreparationChangeKeepTheSelectedModel) {
  importTable("osc.csv", walk_data::osc_csv());
  handleMissingValues({QStringLiteral("time"), QStringLiteral("amplitude")});
  searchBriefly();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  const std::vector<double> sizes = shownSizes();
  ASSERT_GE(sizes.size(), 3u);
  // The largest model, unless that is the first row, which the table shows when nothing is selected.
  const double chosen = sizes.back() != sizeAt(0) ? sizes.back() : sizes.front();
  clickSize(chosen);

  const struct {
    const char* change;
    QString variable;
    std::function<void(Ui_MainWindow&)> make;
  } changes[] = {
      {"Remove outliers ticked", "amplitude", [](Ui_MainWindow& ui) { PreparedRows::tick(ui.outlierCheckbox); }},
      {"Normalize ticked", "time", [](Ui_MainWindow& ui) { PreparedRows::tick(ui.normalizeCheckbox); }},
      {"the missing-value method chosen", "amplitude",
       [](Ui_MainWindow& ui) {
         ui.missingMethodCombo->setCurrentIndex(2);
         QCoreApplication::processEvents();
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    chooseVariables({c.variable});
    c.make(ui());
    ui().variableList->setFocus();
    for (const bool fromResults : {false, true}) {
      SCOPED_TRACE(fromResults ? "stepped from the results tab" : "stepped from the prepare tab");
      ui().mainTabWidget->setCurrentWidget(fromResults ? ui().viewResultsTab : ui().prepareDataTab);
      QCoreApplication::processEvents();
      editUndo();
      ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
      QCoreApplication::processEvents();
      EXPECT_EQ(text(ui().label->text()), fitsOfTheseData);
      EXPECT_EQ(selectedSizes(), std::vector<double>{chosen});
      editRedo();
      editUndo();
      ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
      QCoreApplication::processEvents();
      EXPECT_EQ(selectedSizes(), std::vector<double>{chosen});
      editRedo();
    }
    editUndo();
    EXPECT_EQ(selectedSizes(), std::vector<double>{chosen});
  }

  // Set back with the widget that made the change rather than with Undo, the results looked at
  // in between (found on other data, no rows to select): the model chosen is selected again.
  chooseVariables({QStringLiteral("amplitude")});
  tick(ui().outlierCheckbox);
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  ASSERT_EQ(text(ui().label->text()), preparedOtherwise);
  ASSERT_EQ(solutions().rowCount(), 0);
  chooseVariables({QStringLiteral("amplitude")});
  tick(ui().outlierCheckbox);
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(text(ui().label->text()), fitsOfTheseData);
  EXPECT_EQ(selectedSizes(), std::vector<double>{chosen});
}

// The reported steps: after the search, Filter ticked with its box reading 1, or Ignore entire
// row chosen for a variable without missing values: every row and value the search read is as
// it was, and the results stay fits of these data. The change marked them "found on other
// data" by the settings' text.
TEST_F(PreparedRows, AChangeThatLeavesEveryRowAsItWasMarksNothing) {
  importTable("five.csv", walk_data::five_csv());
  searchBriefly();
  const Shown before = shown();
  ASSERT_EQ(before.heading, fitsOfTheseData);
  ASSERT_FALSE(before.table.empty());

  chooseVariables({QStringLiteral("temp")});
  tick(ui().filterRowsCheckbox);
  ASSERT_TRUE(options("temp").filter);
  ASSERT_EQ(ui().filterExpression->model->text(), "1");
  Shown now = shown();
  EXPECT_EQ(now.heading, fitsOfTheseData) << "Filter with 1";
  EXPECT_EQ(now.table, before.table);
  EXPECT_EQ(now.details, before.details);

  handleMissingValues({QStringLiteral("press")});
  ASSERT_TRUE(options("press").missing);
  now = shown();
  EXPECT_EQ(now.heading, fitsOfTheseData) << "Ignore entire row for press, which misses no value";
  EXPECT_EQ(now.table, before.table);

  // A filter that leaves rows out marks them, and its box set back to 1 takes the mark back.
  chooseVariables({QStringLiteral("temp")});
  ui().filterExpression->model->setText("temp > 300");
  QCoreApplication::processEvents();
  EXPECT_EQ(shown().heading, preparedOtherwise);
  chooseVariables({QStringLiteral("temp")});
  ui().filterExpression->model->setText("1");
  QCoreApplication::processEvents();
  EXPECT_EQ(shown().heading, fitsOfTheseData);
}

// A project file whose mark of the preparation was damaged (cut, emptied, not hexadecimal):
// opened, the results are found on other data and the search log says the mark was
// unreadable; saved and opened again, still so; a search marks them anew.
TEST_F(PreparedRows, ADamagedMarkInTheFileLeavesTheResultsFoundOnOtherData) {
  importTable("five.csv", walk_data::five_csv());
  searchBriefly();
  const QString saved = dir.filePath(QStringLiteral("five.qpj"));
  ASSERT_TRUE(window->saveAsProject(saved));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string xml = plx_test::gunzip(file.readAll().toStdString());
  file.close();
  const std::string key = "<first>preparation_digest</first>";
  const std::size_t at = xml.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::size_t data = xml.find("<data>", at);
  ASSERT_NE(data, std::string::npos);
  const std::size_t digit = data + 6;
  ASSERT_EQ(xml.substr(digit + 16, 7), "</data>");
  const std::string marked = "Found on other data (mark unreadable): not shown as fits of these data";
  const std::string said = "The project file's record of the data these results were found on is unreadable";
  struct Damage {
    const char* what;
    std::size_t cut;  // digits left
    const char* put;  // put in their place
  };
  const Damage damages[] = {{"cut", 15, ""}, {"emptied", 0, ""}, {"not hexadecimal", 15, "z"}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string damaged = xml.substr(0, digit) + xml.substr(digit, d.cut) + d.put + xml.substr(digit + 16);
    const QString path = dir.filePath(QStringLiteral("damaged.qpj"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(damaged.data(), static_cast<qint64>(damaged.size()));
    out.close();
    window->newProject();
    ASSERT_TRUE(window->openProject(path));
    QCoreApplication::processEvents();
    Shown opened = shown();
    EXPECT_EQ(opened.heading, marked);
    EXPECT_TRUE(opened.table.empty());
    EXPECT_NE(results().log_text_copy().find(said), std::string::npos);

    const QString again = dir.filePath(QStringLiteral("again.qpj"));
    ASSERT_TRUE(window->saveAsProject(again));
    window->newProject();
    ASSERT_TRUE(window->openProject(again));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().heading, marked) << "saved and opened again";
  }
  searchBriefly();
  EXPECT_EQ(shown().heading, fitsOfTheseData);
  EXPECT_FALSE(shown().table.empty());
}

}  // namespace prepared_rows_test
