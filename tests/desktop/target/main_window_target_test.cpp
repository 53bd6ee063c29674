// The target tab of a real main window, driven as a user drives it: the relation typed into
// its editor, the metric chosen, the building blocks checked and the seeds written.

#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/support/box_answer.hpp"
#include "desktop/support/expression_typing.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/target/fitness_metric_combo.hpp"
#include "desktop/target/seed_solutions.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "target_tab_fixture.hpp"

#include <QHeaderView>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <set>

namespace {

class TargetTab : public plx_test::TargetTabTest {
 protected:
  // Three columns with a y, so the relation follows the data as "y = f(x, w)".
  void SetUp() override { openWindow("d,d,d\nx,y,w\n1,2,1\n2,4,1\n3,7,2\n4,8,1\n"); }

  std::string storedRelation() { return settings().search_relation.to_string(settings().context, "%.15g"); }
  QStandardItemModel& blocks() { return *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model()); }

  // Clicks the relation editor, types over its text and presses Return.
  void typeRelation(const QString& text) { plx_test::typeExpression(*ui().searchRelationEdit, text); }
  // Types over the seed box's text, line by line.
  void typeSeeds(const QString& text) {
    QPlainTextEdit* box = ui().seedSolutionsEdit;
    box->selectAll();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i != 0) QTest::keyClick(box, Qt::Key_Return);
      QTest::keyClicks(box, lines[i]);
    }
  }
};

TEST_F(TargetTab, TheMetricComboStoresAChoiceAndRelabelsThePlots) {
  QComboBox& combo = *ui().fitnessMetricCombo;
  ASSERT_EQ(combo.count(), 19);
  for (int i = 0; i < combo.count(); ++i)
    EXPECT_EQ(combo.itemData(i, Qt::UserRole).toInt(), fitnessMetricEntries()[static_cast<std::size_t>(i)].id);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(ui().progressPlot->yLabel, QStringLiteral("Mean Absolute Error [MAE]"));

  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);
  combo.setCurrentIndex(3);  // a user's choice
  EXPECT_EQ(settings().fitness_metric, 14);
  ASSERT_EQ(modified.count(), 1);
  EXPECT_TRUE(modified.at(0).at(0).toBool());
  EXPECT_EQ(ui().progressPlot->yLabel, QStringLiteral("Squared Error [AIC]"));
  EXPECT_EQ(ui().paretoPlot->yLabel, QStringLiteral("Squared Error [AIC]"));

  // A refresh selects the stored metric and relabels, but stores and flags nothing.
  model().clearModified();
  modified.clear();
  settings().fitness_metric = 10;
  window->updateTargetView();
  EXPECT_EQ(combo.currentIndex(), 12);
  EXPECT_EQ(ui().paretoPlot->yLabel, QStringLiteral("Implicit Derivative Error"));
  EXPECT_EQ(modified.count(), 0);

  // A metric the combo does not offer shows no selection and stays stored.
  settings().fitness_metric = 21;
  window->updateTargetView();
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_EQ(settings().fitness_metric, 21);
  EXPECT_EQ(modified.count(), 0);
}

TEST_F(TargetTab, RelationEditsStoreOnlyWhatChanged) {
  ASSERT_EQ(storedRelation(), "y = f(x, w)");
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);

  typeRelation(QStringLiteral("y = f(x, w)"));
  EXPECT_EQ(modified.count(), 0);
  EXPECT_TRUE(settings().automatically_set_target());

  typeSeeds(QStringLiteral("f = x*2"));
  ASSERT_EQ(settings().seed_strings, (SeedList{{"x*2"}}));
  settings().function_options[0].ops[13].enabled = true;  // the logarithm, in function 0 only
  window->updateTargetView();
  model().clearModified();
  modified.clear();

  typeRelation(QStringLiteral("y = f0(x) + f1(x)"));
  EXPECT_FALSE(settings().automatically_set_target());
  EXPECT_EQ(settings().context.num_functions, 2);
  EXPECT_EQ(storedRelation(), "y = f0(x) + f1(x)");
  EXPECT_EQ(settings().seed_strings, (SeedList{{"x*2", "0"}}));
  ASSERT_EQ(settings().function_options.size(), 2u);
  for (std::size_t id = 0; id < settings().function_options[0].ops.size(); ++id) {
    EXPECT_EQ(settings().function_options[1].ops[id].enabled, settings().function_options[0].ops[id].enabled) << id;
    EXPECT_EQ(settings().function_options[1].ops[id].complexity, settings().function_options[0].ops[id].complexity) << id;
  }
  EXPECT_TRUE(settings().function_options[1].ops[13].enabled);
  ASSERT_GE(modified.count(), 1);
  EXPECT_TRUE(modified.last().at(0).toBool());
  // The refresh wrote the seeds back in the two-function form.
  EXPECT_EQ(ui().seedSolutionsEdit->toPlainText(), QStringLiteral("f0 = x*2, f1 = 0\n"));

  // A stored relation that is no equation: the same relation still counts as an edit.
  model().clearModified();
  modified.clear();
  settings().set_automatically_set_target(true);
  settings().search_relation = math::Expression::from_string("x + f(x)", settings().context);
  model().searchRelationModel.setText("x + f(x)");
  EXPECT_FALSE(settings().automatically_set_target());
  ASSERT_GE(modified.count(), 1);
  EXPECT_TRUE(modified.last().at(0).toBool());
}

TEST_F(TargetTab, ATypoLeavesTheRelationResultsAndSeedsAlone) {
  typeRelation(QStringLiteral("y = f(x)"));
  typeSeeds(QStringLiteral("f = x*2"));
  evo::Results& results = *model().project->results;
  results.resume_strings = {{{"x*2"}, 1}};  // what an earlier run found
  const std::vector<std::vector<std::string>> seeds = settings().seed_strings;
  ASSERT_EQ(seeds, (SeedList{{"x*2"}}));
  model().clearModified();
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);

  typeRelation(QStringLiteral("y = f(x"));

  // No box: the problem is shown under the text, which stays for correction.
  EXPECT_TRUE(prompt.messages.empty());
  ExpressionEditView& view = *ui().searchRelationEdit;
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.problemText(), QStringLiteral("missing ')' at 7"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("y = f(x"));
  EXPECT_EQ(storedRelation(), "y = f(x)");
  ASSERT_EQ(results.resume_strings.size(), 1u);
  EXPECT_EQ(settings().seed_strings, seeds);
  EXPECT_EQ(ui().seedSolutionsEdit->toPlainText(), QStringLiteral("f = x*2"));  // as typed, not rewritten
  EXPECT_EQ(modified.count(), 0);
  EXPECT_EQ(model().searchRelationModel.text(), "y = f(x)");

  // The correction goes through; Escape from a mistake gives it up.
  QTest::keyClick(&view, Qt::Key_End);
  QTest::keyClicks(&view, ", w)");
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(view.isEditing());
  EXPECT_TRUE(view.problemText().isEmpty());
  EXPECT_EQ(storedRelation(), "y = f(x, w)");
  typeRelation(QStringLiteral("y = f(x) +"));
  EXPECT_EQ(view.problemText(), QStringLiteral("missing operand at 10"));
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_FALSE(view.isEditing());
  EXPECT_EQ(storedRelation(), "y = f(x, w)");
}

// Each mistake a user makes in the target shows its place and reason and keeps the text.
TEST_F(TargetTab, TargetMistakesShowTheirPositionAndReason) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"y = f(x, w", "missing ')' at 10"},
      {"y = f(x, zz)", "unknown variable zz at 9"},
      {"y = foo(x) + f(w)", "unknown function foo at 4"},
      {"y = f(x) w", "unexpected 'w' at 9"},
      {"y = f(x) + sin(x, w)", "wrong number of arguments to sin at 11"},
      {"y = f(x))", "unexpected ')' at 8"},
  };
  ExpressionEditView& view = *ui().searchRelationEdit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    typeRelation(QString::fromUtf8(c.text));
    EXPECT_TRUE(view.isEditing());
    EXPECT_EQ(view.problemText(), QString::fromUtf8(c.problem));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8(c.text));
    EXPECT_EQ(storedRelation(), "y = f(x, w)");
    QTest::keyClick(&view, Qt::Key_Escape);
  }
  EXPECT_TRUE(prompt.messages.empty());

  // A screenshot of the editor with its problem shown.
  typeRelation(QStringLiteral("y = f(x, zz)"));
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("target_editor_error.png"));
  ASSERT_TRUE(ui().setTargetTab->grab().save(path));
  QTest::keyClick(&view, Qt::Key_Escape);
}

TEST_F(TargetTab, ATargetWithoutAFunctionAsksWhetherToSearchOnlyItsConstants) {
  typeRelation(QStringLiteral("y = f(x)"));
  typeSeeds(QStringLiteral("f = x*2"));
  ExpressionEditView& view = *ui().searchRelationEdit;

  // No: nothing is installed and the text stays, with the reason.
  prompt.queueAnswer(QMessageBox::No);
  typeRelation(QStringLiteral("y = 2*x*w"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, QStringLiteral("Search Only Constants"));
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Question);
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.problemText(), QStringLiteral("no function f to search for, such as y = f(x)"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("y = 2*x*w"));
  EXPECT_EQ(storedRelation(), "y = f(x)");
  QTest::keyClick(&view, Qt::Key_Escape);

  // Yes: each constant becomes a function of nothing to search; no stray term, however often.
  for (int round = 0; round < 2; ++round) {
    prompt.queueAnswer(QMessageBox::Yes);
    typeRelation(QStringLiteral("y = 2*x*w"));
    EXPECT_FALSE(view.isEditing());
    EXPECT_EQ(storedRelation(), "y = f()*x*w");
    EXPECT_EQ(settings().context.num_functions, 1);
    EXPECT_EQ(storedRelation().find("0*f"), std::string::npos);
  }
  prompt.queueAnswer(QMessageBox::Yes);
  typeRelation(QStringLiteral("y = 2*x + 3.5"));
  EXPECT_EQ(storedRelation(), "y = f0()*x + f1()");
  EXPECT_EQ(settings().context.num_functions, 2);

  // Nothing to search at all: said at once, no question.
  const std::size_t asked = prompt.messages.size();
  typeRelation(QStringLiteral("y = x*w"));
  EXPECT_EQ(prompt.messages.size(), asked);
  EXPECT_EQ(view.problemText(), QStringLiteral("no function f to search for, such as y = f(x)"));
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(storedRelation(), "y = f0()*x + f1()");
}

// A problem shown follows the text while the user types on, without Return and without the
// focus leaving: another mistake replaces it, a fix takes it away.
TEST_F(TargetTab, TheProblemFollowsTheTextAsItIsTyped) {
  ExpressionEditView& view = *ui().searchRelationEdit;
  typeRelation(QStringLiteral("y = f(ww)"));
  ASSERT_TRUE(view.isEditing());
  EXPECT_EQ(view.problemText(), QStringLiteral("unknown variable ww at 6"));

  QTest::keyClick(&view, Qt::Key_End);
  QTest::keyClick(&view, Qt::Key_Backspace);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(view.toPlainText(), QStringLiteral("y = f(w"));
  EXPECT_EQ(view.problemText(), QStringLiteral("missing ')' at 7"));
  QTest::keyClicks(&view, QStringLiteral(")"));
  EXPECT_TRUE(view.isEditing());
  EXPECT_TRUE(view.problemText().isEmpty());
  EXPECT_EQ(storedRelation(), "y = f(x, w)");  // nothing is stored before the commit
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(view.isEditing());
  EXPECT_EQ(storedRelation(), "y = f(w)");
  EXPECT_TRUE(prompt.messages.empty());
}

// The question about a target without a function comes once for a text: declined, it is not
// asked again each time the focus leaves the editor (a click on another tab, and another).
TEST_F(TargetTab, TheConstantsQuestionIsAskedOncePerText) {
  ExpressionEditView& view = *ui().searchRelationEdit;
  QTabBar& tabs = *ui().mainTabWidget->tabBar();
  prompt.queueAnswer(QMessageBox::No);
  typeRelation(QStringLiteral("y = 2*x*w"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  for (int tab : {3, 2, 4}) {
    SCOPED_TRACE(tab);
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(tab).center());
    view.clearFocus();
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(view.problemText(), QStringLiteral("no function f to search for, such as y = f(x)"));
  }
  EXPECT_EQ(storedRelation(), "y = f(x, w)");

  // Another text is another question; an edit begun afresh asks again.
  ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
  QTest::keyClick(&view, Qt::Key_End);
  QTest::keyClicks(&view, QStringLiteral("*3"));
  prompt.queueAnswer(QMessageBox::No);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(prompt.messages.size(), 2u);
  QTest::keyClick(&view, Qt::Key_Escape);
  prompt.queueAnswer(QMessageBox::Yes);
  typeRelation(QStringLiteral("y = 2*x*w"));
  EXPECT_EQ(prompt.messages.size(), 3u);
  EXPECT_EQ(storedRelation(), "y = f()*x*w");
}

TEST_F(TargetTab, SeedsThatLookBackAreRefusedWithAMessage) {
  typeRelation(QStringLiteral("y = f(x)"));
  typeSeeds(QStringLiteral("f = x*2\nf = sma(x, 3)"));
  EXPECT_EQ(ui().seedSolutionsEdit->toolTip(),
            QStringLiteral("Seed 2 refused: delays and moving windows (delay, sma, wma, mma, smm) cannot seed a search"));
  EXPECT_EQ(window->statusBar()->currentMessage(), ui().seedSolutionsEdit->toolTip());
  typeSeeds(QStringLiteral("f = x*2"));
  EXPECT_TRUE(ui().seedSolutionsEdit->toolTip().isEmpty());
}

TEST_F(TargetTab, SeedTextIsStoredOnlyWhenItReadsDifferently) {
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);
  typeSeeds(QStringLiteral("x*2\n\nf = sin(x)"));
  EXPECT_EQ(settings().seed_strings, (SeedList{{"x*2"}, {"sin(x)"}}));
  ASSERT_GE(modified.count(), 1);
  model().clearModified();
  modified.clear();
  // Another text for the same seeds: nothing to store.
  ui().seedSolutionsEdit->setPlainText(QStringLiteral("f = x*2\nsin(x)\n"));
  EXPECT_EQ(modified.count(), 0);
  // The refresh writes them in its own form, as the box's text.
  window->updateTargetView();
  EXPECT_EQ(ui().seedSolutionsEdit->toPlainText(), QStringLiteral("f = x*2\nf = sin(x)\n"));
  EXPECT_EQ(modified.count(), 0);
}

TEST_F(TargetTab, BuildingBlocksOfANewSearchAndTheirEdits) {
  QStandardItemModel& table = blocks();
  ASSERT_EQ(table.rowCount(), 62);
  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), QStringLiteral("Complexity"));
  EXPECT_EQ(ui().buildingBlocksTable->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
  EXPECT_EQ(ui().buildingBlocksSummary->text(),
            QStringLiteral("<p><b>Currently Selected:</b></p><td>c_, x_,  + ,  - , *, /, sin, cos"));
  std::set<int> groups;
  for (int row = 0; row < table.rowCount(); ++row)
    if (!table.item(row, 0)->data(OperatorIdRole).isValid()) groups.insert(row);
  EXPECT_EQ(groups, (std::set<int>{0, 9, 13, 19, 27, 33, 44, 54}));

  // A group caption takes no selection.
  QTableView& view = *ui().buildingBlocksTable;
  view.selectionModel()->clearSelection();
  view.setCurrentIndex(table.index(9, 0));
  EXPECT_FALSE(view.selectionModel()->isSelected(table.index(9, 0)));

  typeRelation(QStringLiteral("y = f0(x) + f1(w)"));
  model().clearModified();
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);

  // The same complexity again: nothing changes.
  table.item(7, 1)->setData(2, Qt::EditRole);
  EXPECT_EQ(modified.count(), 0);

  table.item(10, 0)->setCheckState(Qt::Unchecked);  // Sine
  ASSERT_EQ(modified.count(), 1);
  for (const evo::Function_options& f : settings().function_options) EXPECT_FALSE(f.ops[7].enabled);
  EXPECT_EQ(ui().buildingBlocksSummary->text(),
            QStringLiteral("<p><b>Currently Selected:</b></p><td>c_, x_,  + ,  - , *, /, cos"));
  // The functions' contexts follow: a search may no longer use the sine.
  for (const math::Context& c : settings().context.function_context) {
    for (const auto& op : c.ops) EXPECT_NE(op, math::op::SIN);
  }
}

TEST_F(TargetTab, ScreenshotOfAFreshStart) {
  window->hide();
  window.reset();
  makeWindow();
  window->resize(1000, 750);
  window->ui->mainTabWidget->setCurrentWidget(window->ui->setTargetTab);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QWidget* tab = window->ui->setTargetTab;
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("target_tab.png"));
  ASSERT_TRUE(tab->grab().save(path));
  QImage image(path);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), tab->size() * tab->devicePixelRatio());
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 300);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 2; y += 7)
    for (int x = 0; x < image.width() && colours.size() < 2; x += 7) colours.insert(image.pixel(x, y));
  EXPECT_GE(colours.size(), 2u);
}

}  // namespace
