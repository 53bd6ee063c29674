// Edit, Undo and Redo over a session on the real main window: an import, a search, then changes
// of the preparation on the Prepare Data tab. Each change of the preparation is a step of its
// own, undone and redone without the steps before it, and stepping the history shows the models
// that were selected on the results tab at the step it returns to.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace history_steps_test {

// A damped oscillation sampled 300 times over 15 s with a little seeded noise, a text column
// beside it, 8 amplitudes left empty and 6 times written "NA".
QByteArray oscillationCsv() {
  hv::Random_state noise;
  noise.seed(20240611u);
  QByteArray text = "time,sensor,amplitude\n";
  for (int i = 0; i < 300; ++i) {
    const double t = 0.05 * i;
    const double a = 2.5 * std::exp(-0.3 * t) * std::cos(4 * t + 0.4) + 0.02 * hv::random_normal(noise);
    const bool noTime = i % 50 == 11;       // rows 11, 61, ..., 261
    const bool noAmplitude = i % 37 == 5;   // rows 5, 42, ..., 264
    text += noTime ? QByteArray("NA") : QByteArray::number(t, 'g', 15);
    text += ",s" + QByteArray::number(i % 3) + ",";
    if (!noAmplitude) text += QByteArray::number(a, 'g', 15);
    text += "\n";
  }
  return text;
}

class SessionHistory : public plx_test::SessionWindowTest {
 protected:
  void SetUp() override {
    SessionWindowTest::SetUp();
    csv = dir.filePath(QStringLiteral("osc.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(oscillationCsv());
    file.close();
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(csv));
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet().dataRowCount(), 302) << "a description row, the names and 300 rows";
    ASSERT_GE(variable("time"), 0);
    ASSERT_GE(variable("amplitude"), 0);
  }
  SpreadsheetModel& sheet() { return window->projectModel->spreadsheetModel; }
  std::string amplitudeCell(int row) { return sheet().data(sheet().index(row, 2), Qt::EditRole).toString().toStdString(); }
  std::vector<std::string> formulas() {
    std::vector<std::string> texts;
    for (const auto& record : results().resume_strings) texts.push_back(record.first.at(0));
    return texts;
  }
  // The values the search would see, prepared.
  std::uint64_t preparedDigest() { return evo::data_values_digest(*settings().data_holder); }

  // Handle missing values ticked for the variable, with the method the combo shows first.
  void handleMissingValues(const QString& name) {
    chooseVariable(name);
    ASSERT_EQ(ui().missingMethodCombo->itemText(0), "Ignore entire row");
    tick(ui().missingValuesCheckbox);
    ASSERT_TRUE(options(name.toStdString()).missing);
    ASSERT_EQ(options(name.toStdString()).missing_method, 0);
  }

  QString csv;
};

// Import, search, Handle missing values ticked for time and for amplitude (Ignore entire row),
// then one Edit, Undo: only the last tick goes; the import and the search's results stay.
TEST_F(SessionHistory, OneUndoAfterTheMissingValueTicksTakesBackOnlyTheLastTick) {
  searchBriefly();
  const std::vector<std::string> found = formulas();
  ASSERT_FALSE(found.empty());
  const std::uint64_t unprepared = preparedDigest();
  const std::string firstAmplitude = amplitudeCell(3);
  handleMissingValues(QStringLiteral("time"));
  const std::uint64_t timeHandled = preparedDigest();
  EXPECT_NE(timeHandled, unprepared) << "the rows whose time is NA left the prepared data";
  handleMissingValues(QStringLiteral("amplitude"));
  EXPECT_NE(preparedDigest(), timeHandled);

  editUndo();
  ASSERT_EQ(sheet().dataRowCount(), 302) << "the import is still there";
  EXPECT_EQ(amplitudeCell(3), firstAmplitude);
  EXPECT_TRUE(options("time").missing);
  EXPECT_FALSE(options("amplitude").missing);
  EXPECT_EQ(preparedDigest(), timeHandled);
  EXPECT_EQ(formulas(), found) << "and so are the search's results";
  // The prepare tab shows the options as they are now.
  chooseVariable(QStringLiteral("amplitude"));
  EXPECT_EQ(ui().missingValuesCheckbox->checkState(), Qt::Unchecked);
  chooseVariable(QStringLiteral("time"));
  EXPECT_EQ(ui().missingValuesCheckbox->checkState(), Qt::Checked);

  // One more undo takes back the first tick, the next the import.
  editUndo();
  EXPECT_FALSE(options("time").missing);
  EXPECT_EQ(preparedDigest(), unprepared);
  EXPECT_EQ(sheet().dataRowCount(), 302);
  EXPECT_EQ(formulas(), found);
  editUndo();
  EXPECT_NE(sheet().dataRowCount(), 302);

  // Redone in order: the import with its results, then both ticks with their prepared data.
  editRedo();
  EXPECT_EQ(sheet().dataRowCount(), 302);
  EXPECT_EQ(formulas(), found);
  EXPECT_FALSE(options("time").missing);
  editRedo();
  EXPECT_TRUE(options("time").missing);
  EXPECT_EQ(preparedDigest(), timeHandled);
  editRedo();
  EXPECT_TRUE(options("amplitude").missing);
  EXPECT_EQ(formulas(), found);
  emit window->editMenu->aboutToShow();
  EXPECT_FALSE(window->redoAction->isEnabled());
}

// The models selected on the results tab come back with the step they were selected at: a
// Redo of the import shows the model chosen after the search, not the table's first row, and an
// undo of a later step the one chosen before it. A tick of the preparation after the search
// leaves the results found on other data, with no rows to select, until it is undone.
TEST_F(SessionHistory, StepsThroughTheHistorySelectTheModelsChosenThere) {
  searchBriefly();
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  const std::vector<double> sizes = shownSizes();
  ASSERT_GE(sizes.size(), 3u);
  // Neither the smallest model nor the one the table shows when nothing is selected.
  const double chosen = sizes[1];
  const double later = sizes.back();
  clickSize(chosen);
  // A tick that changes the values the search read: amplitude smoothed.
  chooseVariable(QStringLiteral("amplitude"));
  tick(ui().smoothCheckbox);
  ASSERT_TRUE(options("amplitude").smooth);

  const struct {
    const char* step;
    bool forward;
    std::vector<double> selected;
    // Chosen on the results tab after the step.
    std::optional<double> then;
  } steps[] = {
      {"undo the smoothing's tick", false, {chosen}, later},
      {"undo the import", false, {}, std::nullopt},
      {"redo the import", true, {later}, std::nullopt},
      {"redo the smoothing's tick", true, {}, std::nullopt},
      {"undo it again", false, {later}, chosen},
      {"redo it again", true, {}, std::nullopt},
      {"and undo it once more", false, {chosen}, std::nullopt},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    // From the results tab and from the tab the data were prepared on alike.
    ui().mainTabWidget->setCurrentWidget(s.forward ? ui().viewResultsTab : ui().prepareDataTab);
    QCoreApplication::processEvents();
    if (s.forward)
      editRedo();
    else
      editUndo();
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedSizes(), s.selected);
    if (s.then) clickSize(*s.then);
  }
}

// Each kind of change of the preparation, made with its widget, is one step: Undo gives back the
// options and the prepared data of before, Redo those of after, and the step before it stays.
TEST_F(SessionHistory, EachPreparationChangeIsOneStepUndoneAndRedoneWhole) {
  handleMissingValues(QStringLiteral("time"));
  const struct {
    const char* change;
    QString variable;
    std::function<void(Ui_MainWindow&)> make;
  } changes[] = {
      {"Normalize ticked", "amplitude", [](Ui_MainWindow& ui) {
         QCheckBox* box = ui.normalizeCheckbox;
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
       }},
      {"the offset chosen", "amplitude", [](Ui_MainWindow& ui) { ui.normalizeOffset->setCurrentIndex(2); }},
      {"the missing-value method chosen", "time", [](Ui_MainWindow& ui) { ui.missingMethodCombo->setCurrentIndex(2); }},
      {"Remove outliers ticked", "amplitude", [](Ui_MainWindow& ui) {
         QCheckBox* box = ui.outlierCheckbox;
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
       }},
      {"the outlier threshold stepped down", "amplitude", [](Ui_MainWindow& ui) {
         ui.outlierThresholdSpin->setFocus();
         QTest::keyClick(ui.outlierThresholdSpin, Qt::Key_Down);
       }},
      {"Filter data ticked", "time", [](Ui_MainWindow& ui) {
         QCheckBox* box = ui.filterRowsCheckbox;
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
       }},
      {"the filter typed", "time", [](Ui_MainWindow& ui) { ui.filterExpression->model->setText("time - 5"); }},
      {"Smooth data points ticked", "amplitude", [](Ui_MainWindow& ui) {
         QCheckBox* box = ui.smoothCheckbox;
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
       }},
      {"the smoothness set", "amplitude", [](Ui_MainWindow& ui) { ui.smoothAmountSpinner->setValue(12.5); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    chooseVariable(c.variable);
    const std::vector<evo::Variable_options> before = settings().variable_options;
    const std::uint64_t preparedBefore = preparedDigest();
    const QUndoStack& history = sheet().undoStack;
    const QUndoCommand* lastStep = history.command(history.index() - 1);
    c.make(ui());
    QCoreApplication::processEvents();
    // Then the menu, not a Ctrl+Z in the field typed into, which has its own history.
    ui().variableList->setFocus();
    const std::vector<evo::Variable_options> after = settings().variable_options;
    ASSERT_NE(after, before) << "the change was made";
    const std::uint64_t preparedAfter = preparedDigest();
    EXPECT_NE(history.command(history.index() - 1), lastStep) << "a step of its own";

    editUndo();
    EXPECT_EQ(settings().variable_options, before);
    EXPECT_EQ(preparedDigest(), preparedBefore);
    EXPECT_TRUE(options("time").missing) << "the first tick is a step of its own";
    editRedo();
    EXPECT_EQ(settings().variable_options, after);
    EXPECT_EQ(preparedDigest(), preparedAfter);
  }
  // A click that changes nothing leaves no step: Filter data for no variable at all.
  ui().variableList->selectionModel()->clearSelection();
  const int steps = sheet().undoStack.count();
  window->on_filterRowsCheckbox_clicked(true);
  EXPECT_EQ(sheet().undoStack.count(), steps);
}

// What is typed or stepped into one field, change after change, is one step back to the value of
// before it; the same field of another variable, or a field typed back to where it started, is
// no part of it.
TEST_F(SessionHistory, ChangesInOneFieldInARowAreOneStep) {
  chooseVariable(QStringLiteral("amplitude"));
  tick(ui().normalizeCheckbox);
  tick(ui().outlierCheckbox);
  ASSERT_EQ(options("amplitude").normalized_scale, "std(amplitude)");
  const std::uint64_t prepared = preparedDigest();

  QLineEdit& scale = *ui().normalizeScale->lineEdit();
  scale.setFocus();
  scale.end(false);
  QTest::keyClicks(&scale, "*25");  // "std(amplitude)*2" and "std(amplitude)*25" parse
  QCoreApplication::processEvents();
  ASSERT_EQ(options("amplitude").normalized_scale, "std(amplitude)*25");
  QDoubleSpinBox& threshold = *ui().outlierThresholdSpin;
  threshold.setFocus();
  QTest::keyClick(&threshold, Qt::Key_Down);
  QTest::keyClick(&threshold, Qt::Key_Down);
  ASSERT_DOUBLE_EQ(options("amplitude").outliers_factor, 1.8);
  // Back up and down again: no step is left of it.
  QTest::keyClick(&threshold, Qt::Key_Up);
  QTest::keyClick(&threshold, Qt::Key_Up);
  QTest::keyClick(&threshold, Qt::Key_Up);
  ASSERT_DOUBLE_EQ(options("amplitude").outliers_factor, 2.1);
  ui().variableList->setFocus();

  editUndo();
  EXPECT_DOUBLE_EQ(options("amplitude").outliers_factor, 2.0);
  EXPECT_EQ(options("amplitude").normalized_scale, "std(amplitude)*25");
  editUndo();
  EXPECT_EQ(options("amplitude").normalized_scale, "std(amplitude)");
  EXPECT_EQ(preparedDigest(), prepared);
  EXPECT_TRUE(options("amplitude").outliers) << "the ticks are steps of their own";
  editUndo();
  EXPECT_FALSE(options("amplitude").outliers);
  EXPECT_TRUE(options("amplitude").normalized);

  // Typed back to where it started: the field's changes leave no step.
  const QUndoStack& history = sheet().undoStack;
  const QUndoCommand* lastStep = history.command(history.index() - 1);
  scale.setFocus();
  scale.end(false);
  QTest::keyClicks(&scale, "*2");
  QTest::keyClick(&scale, Qt::Key_Backspace);
  QTest::keyClick(&scale, Qt::Key_Backspace);
  QCoreApplication::processEvents();
  ASSERT_EQ(options("amplitude").normalized_scale, "std(amplitude)");
  EXPECT_EQ(history.command(history.index() - 1), lastStep);

  // The same field for time after amplitude's: two steps.
  scale.setFocus();
  scale.end(false);
  QTest::keyClicks(&scale, "*2");
  chooseVariable(QStringLiteral("time"));
  tick(ui().normalizeCheckbox);
  chooseVariable(QStringLiteral("amplitude"));
  chooseVariable(QStringLiteral("time"));
  ui().normalizeScale->lineEdit()->setFocus();
  ui().normalizeScale->lineEdit()->end(false);
  QTest::keyClicks(ui().normalizeScale->lineEdit(), "*2");
  ASSERT_EQ(options("time").normalized_scale, "std(time)*2");
  ui().variableList->setFocus();
  editUndo();
  EXPECT_EQ(options("time").normalized_scale, "std(time)");
  EXPECT_EQ(options("amplitude").normalized_scale, "std(amplitude)*2");
}

}  // namespace history_steps_test
