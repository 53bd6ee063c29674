// Edit, Undo and Redo of the Define Search tab's settings on the real main window: each change of
// the target, the row weight, the metric, the building blocks or the split is one step of the
// sheet's history of its own, beside the Prepare tab's; Undo takes back that setting alone and
// Redo puts it back, with the results and their mark as they were at each step.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/support/expression_typing.hpp"
#include "desktop/support/walk_data.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace search_setting_steps_test {

// 300 rows: x uniform on 0 to 10, y = 3 + 2·x − 0.15·x² + N(0, σ) with σ = 0.05 on 290 rows and
// 2.0 on every 30th, and the weight w = 1/σ².
std::string wmeasCsv() {
  hv::Random_state g(130);
  std::string text = "x,y,w\n";
  for (int i = 0; i < 300; ++i) {
    const double x = 10 * hv::random_uniform01(g);
    const double sigma = i % 30 == 7 ? 2.0 : 0.05;
    const double y = 3 + 2 * x - 0.15 * x * x + sigma * hv::random_normal(g);
    text += walk_data::cell(x) + "," + walk_data::cell(y) + "," + walk_data::cell(1 / (sigma * sigma)) + "\n";
  }
  return text;
}

// Every setting of the Define Search tab, the preparation and the results' front, as one record
// that a step must leave whole but for its own setting.
struct Settings {
  std::string relation;
  bool automaticTarget = false;
  std::vector<std::vector<std::string>> seeds;
  std::vector<std::pair<bool, double>> blocks;
  bool hasWeight = false;
  std::string weight;
  int metric = 0;
  int dataMode = 0;
  double trainFraction = 0;
  std::vector<evo::Variable_options> preparation;
  std::vector<std::string> formulas;
  bool operator==(const Settings&) const = default;
};

class SearchSettingSteps : public plx_test::SessionWindowTest {
 protected:
  SpreadsheetModel& sheet() { return project().spreadsheetModel; }
  QUndoStack& history() { return sheet().undoStack; }

  Settings now() {
    const evo::Desktop_settings& s = settings();
    Settings r;
    r.relation = s.search_relation.to_string(s.context, "%.15g");
    r.automaticTarget = s.automatically_set_target();
    r.seeds = s.seed_strings;
    for (const evo::Function_options& f : s.function_options)
      for (const evo::Op_options& op : f.ops) r.blocks.emplace_back(op.enabled, op.complexity);
    r.hasWeight = s.has_weight_expression();
    r.weight = s.weight_expression();
    r.metric = s.fitness_metric;
    r.dataMode = s.data_mode();
    r.trainFraction = s.data_custom_train_fraction();
    r.preparation = s.variable_options;
    for (const auto& record : results().resume_strings) r.formulas.push_back(record.first.at(0));
    return r;
  }
  // Field by field, so that a failure names what differs.
  static void expectSame(const Settings& a, const Settings& b) {
    EXPECT_EQ(a.relation, b.relation);
    EXPECT_EQ(a.automaticTarget, b.automaticTarget);
    EXPECT_EQ(a.seeds, b.seeds);
    EXPECT_TRUE(a.blocks == b.blocks) << "the building blocks";
    EXPECT_EQ(a.hasWeight, b.hasWeight);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.metric, b.metric);
    EXPECT_EQ(a.dataMode, b.dataMode);
    EXPECT_EQ(a.trainFraction, b.trainFraction);
    EXPECT_TRUE(a.preparation == b.preparation) << "the preparation";
    EXPECT_EQ(a.formulas, b.formulas);
  }

  // Prepare Data: the variable clicked alone in the list, and its Handle missing values box.
  void clickMissingValues(const QString& name) {
    chooseVariable(name);
    tick(ui().missingValuesCheckbox);
  }

  // Define Search shown, with the focus on a widget that keeps no history of its own, as after a
  // click on one of its choices.
  void showDefineSearch() {
    ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
    QCoreApplication::processEvents();
  }
  // Row Weight: an entry of its list chosen.
  void chooseWeight(const QString& entry) {
    showDefineSearch();
    QComboBox& combo = *ui().dataWeightCombo;
    const int index = combo.findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(index, 0) << entry.toStdString();
    combo.setFocus();
    combo.setCurrentIndex(index);
    QCoreApplication::processEvents();
    ASSERT_EQ(combo.currentText(), entry);
  }
};

// osc.csv searched, saved and opened again; Prepare, amplitude, Handle missing values ticked and
// unticked; Define Search, Row Weight `time`; Edit, Undo: the weight goes back and the untick
// stays. One more Undo takes back the untick, and Redo puts both back in order.
TEST_F(SearchSettingSteps, UndoOfTheRowWeightAfterReopeningTakesBackOnlyTheWeight) {
  importTable("osc.csv", walk_data::osc_csv());
  searchBriefly();
  const QString saved = dir.filePath(QStringLiteral("osc.qpj"));
  ASSERT_TRUE(window->saveAsProject(saved));
  window.reset();
  rememberedFront().clear();
  makeShownWindow(QSize(1280, 860));
  ASSERT_TRUE(window->openProject(saved));
  QCoreApplication::processEvents();
  ASSERT_FALSE(results().solutions.empty());
  const Settings opened = now();
  showDefineSearch();
  const QString weightBefore = ui().dataWeightCombo->currentText();
  ASSERT_NE(weightBefore, QStringLiteral("time"));

  clickMissingValues(QStringLiteral("amplitude"));
  ASSERT_TRUE(options("amplitude").missing);
  clickMissingValues(QStringLiteral("amplitude"));
  ASSERT_FALSE(options("amplitude").missing);
  chooseWeight(QStringLiteral("time"));
  ASSERT_EQ(settings().weight_expression(), "time");
  const Settings weighted = now();

  editUndo();
  EXPECT_FALSE(options("amplitude").missing) << "the untick stays";
  EXPECT_NE(settings().weight_expression(), "time");
  expectSame(now(), opened);
  showDefineSearch();
  EXPECT_EQ(ui().dataWeightCombo->currentText().toStdString(), weightBefore.toStdString());
  EXPECT_EQ(resultsHeading(), "Best Solutions of Different Sizes");

  editUndo();
  EXPECT_TRUE(options("amplitude").missing) << "the untick is the step before";
  EXPECT_NE(settings().weight_expression(), "time");

  editRedo();
  EXPECT_FALSE(options("amplitude").missing);
  editRedo();
  expectSame(now(), weighted);
  showDefineSearch();
  EXPECT_EQ(ui().dataWeightCombo->currentText().toStdString(), "time");
}

// wmeas.csv with the target y = f(x) and Row Weight `w`, searched; Row Weight `<none>`; Edit,
// Undo: the weight box reads `w` again, and the import and the search's results stay, shown as
// fits of these data.
TEST_F(SearchSettingSteps, UndoOfNoWeightAfterASearchGivesTheWeightBackAndKeepsTheSearch) {
  importTable("wmeas.csv", wmeasCsv());
  typeTarget(QStringLiteral("y = f(x)"));
  chooseWeight(QStringLiteral("w"));
  searchBriefly();
  const int rows = sheet().dataRowCount();
  ASSERT_EQ(rows, 302) << "a description row, the names and 300 rows";
  const Settings found = now();
  ASSERT_FALSE(found.formulas.empty());

  chooseWeight(QStringLiteral("<none>"));
  EXPECT_EQ(settings().weight_expression(), "<none>");
  EXPECT_NE(resultsHeading(), "Best Solutions of Different Sizes") << "found with the weights";

  editUndo();
  expectSame(now(), found);
  EXPECT_EQ(sheet().dataRowCount(), rows) << "the import stays";
  showDefineSearch();
  EXPECT_EQ(ui().dataWeightCombo->currentText().toStdString(), "w");
  EXPECT_EQ(resultsHeading(), "Best Solutions of Different Sizes");

  editRedo();
  EXPECT_EQ(settings().weight_expression(), "<none>");
  showDefineSearch();
  EXPECT_EQ(ui().dataWeightCombo->currentText().toStdString(), "<none>");
  EXPECT_EQ(now().formulas, found.formulas);
}

// Each setting of the Define Search tab, changed with its widget after a search and a change of
// the preparation: one step of its own, whose Undo gives back every setting, the preparation
// and the results as they were, and whose Redo those of after the change.
TEST_F(SearchSettingSteps, EachSettingIsOneStepUndoneAndRedoneAlone) {
  importTable("osc.csv", walk_data::osc_csv());
  searchBriefly();
  clickMissingValues(QStringLiteral("time"));
  ASSERT_TRUE(options("time").missing);

  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"the target typed", [this] { typeTarget(QStringLiteral("amplitude = f0(time) + f1(time)")); }},
      {"the row weight chosen", [this] { chooseWeight(QStringLiteral("time")); }},
      {"the metric chosen", [this] {
         showDefineSearch();
         ui().fitnessMetricCombo->setCurrentIndex(3);
       }},
      {"a building block unticked", [this] {
         showDefineSearch();
         auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
         blocks.item(10, 0)->setCheckState(Qt::Unchecked);  // Sine
       }},
      {"a building block's complexity typed", [this] {
         showDefineSearch();
         auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
         blocks.item(7, 1)->setData(5, Qt::EditRole);
       }},
      {"the split's mode chosen", [this] {
         showDefineSearch();
         ui().dataModeCombo->setCurrentIndex(1);
       }},
      {"a custom split chosen in its dialog", [this] {
         showDefineSearch();
         prompt.queueDialog([](QDialog& dialog) {
           dialog.findChild<QDoubleSpinBox*>(QStringLiteral("trainingFraction"))->setValue(60);
           return int(QDialog::Accepted);
         });
         QTest::mouseClick(ui().dataModeSummary, Qt::LeftButton);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    const Settings before = now();
    const std::string headingBefore = resultsHeading();
    const QUndoCommand* lastStep = history().command(history().index() - 1);
    c.make();
    QCoreApplication::processEvents();
    ui().buildingBlocksTable->setFocus();
    const Settings after = now();
    ASSERT_FALSE(after == before) << "the change was made";
    EXPECT_NE(history().command(history().index() - 1), lastStep) << "a step of its own";

    editUndo();
    expectSame(now(), before);
    EXPECT_EQ(resultsHeading(), headingBefore);
    EXPECT_TRUE(options("time").missing) << "the Prepare tab's step stays";
    editRedo();
    expectSame(now(), after);
    // The next change starts from the settings as they were, one row of the table at a time.
    editUndo();
  }
  // Every change undone: the search's settings and results are those of after the tick.
  EXPECT_TRUE(options("time").missing);
  editUndo();
  EXPECT_FALSE(options("time").missing);
}

// What is typed into the weight box or stepped through in the metric box, change after change,
// is one step back to the setting of before; one typed back to where it started leaves none.
TEST_F(SearchSettingSteps, ChangesInOneBoxInARowAreOneStep) {
  importTable("osc.csv", walk_data::osc_csv());
  clickMissingValues(QStringLiteral("time"));
  const Settings start = now();
  showDefineSearch();

  QComboBox& weight = *ui().dataWeightCombo;
  QLineEdit& typed = *weight.lineEdit();
  typed.setFocus();
  typed.selectAll();
  QTest::keyClicks(&typed, "time*2");  // "time" and "time*2" read
  QCoreApplication::processEvents();
  ASSERT_EQ(settings().weight_expression(), "time*2");
  QComboBox& metric = *ui().fitnessMetricCombo;
  metric.setFocus();
  QTest::keyClick(&metric, Qt::Key_Down);
  QTest::keyClick(&metric, Qt::Key_Down);
  ASSERT_NE(settings().fitness_metric, start.metric);
  ui().buildingBlocksTable->setFocus();

  editUndo();
  EXPECT_EQ(settings().fitness_metric, start.metric);
  EXPECT_EQ(settings().weight_expression(), "time*2");
  editUndo();
  expectSame(now(), start);
  EXPECT_TRUE(options("time").missing);

  // Typed back to what it was: no step. (The metric's step between keeps the choice of the
  // weight a step of its own.)
  chooseWeight(QStringLiteral("time"));
  metric.setCurrentIndex(5);
  const QUndoCommand* lastStep = history().command(history().index() - 1);
  typed.setFocus();
  typed.end(false);
  QTest::keyClicks(&typed, "+1");
  ASSERT_EQ(settings().weight_expression(), "time+1");
  QTest::keyClick(&typed, Qt::Key_Backspace);
  QTest::keyClick(&typed, Qt::Key_Backspace);
  QCoreApplication::processEvents();
  ui().buildingBlocksTable->setFocus();
  EXPECT_EQ(settings().weight_expression(), "time");
  EXPECT_EQ(history().command(history().index() - 1), lastStep);
}

}  // namespace search_setting_steps_test
