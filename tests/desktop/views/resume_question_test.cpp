// The resume question on the real main window, over a project whose search found the law: what
// each answer does is said with the count of the results found so far, and what No drops comes
// back with Edit, Undo once the new search is stopped.

#include "desktop/views/kepler_results_fixture.hpp"

#include "desktop/shell/user_prompt.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resume_question_test {

const QString resumeQuestion = QStringLiteral("Resume from the previous search?");

class KeplerResume : public plx_test::KeplerResultsWindow {
 protected:
  std::shared_ptr<SearchModel> search() { return window->projectModel->currentSearchModel(); }
  evo::Desktop_settings& settings() { return *window->projectModel->currentSettings(); }

  // Prepare Data: axis clicked in the list of variables, then Normalize ticked.
  void normalizeAxis() {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    int row = -1;
    for (int r = 0; r < list.model()->rowCount(); ++r)
      if (list.model()->index(r, 0).data().toString() == QLatin1String("axis")) row = r;
    ASSERT_GE(row, 0);
    const QRect cell = list.visualRect(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QCheckBox& normalize = *ui().normalizeCheckbox;
    QTest::mouseClick(&normalize, Qt::LeftButton, {}, QPoint(6, normalize.height() / 2));
    ASSERT_TRUE(axisOptions().normalized);
  }

  evo::Variable_options& axisOptions() {
    const std::vector<std::string>& names = settings().context.variable_names;
    const auto axis = std::find(names.begin(), names.end(), "axis");
    EXPECT_NE(axis, names.end());
    return settings().variable_options.at(static_cast<std::size_t>(axis - names.begin()));
  }

  // The resume questions asked, in order.
  std::vector<PromptMessage> questions() {
    std::vector<PromptMessage> asked;
    for (const auto& m : prompt.messages)
      if (m.shown.text == resumeQuestion) asked.push_back(m.shown);
    return asked;
  }

  // The formulas of the front, as the results keep them to resume from.
  std::vector<std::string> formulas() {
    std::vector<std::string> texts;
    for (const auto& record : front().resume_strings) texts.push_back(record.first.at(0));
    return texts;
  }

  // Run pressed, the question answered; then, once the search has gone some generations, Stop.
  void runAndStop(QMessageBox::StandardButton answer) {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    prompt.queueAnswer(answer);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search()->results->statistics.generations > 0; }, 60000));
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
  }
};

// The reported steps: a finished search whose first row is the law, Normalize ticked for axis,
// Run, No, Stop; then Edit, Undo.
TEST_F(KeplerResume, NoSaysWhatItDropsAndUndoBringsTheResultsBack) {
  const std::vector<std::string> found = formulas();
  ASSERT_EQ(found.size(), 2u);
  ASSERT_EQ(found[0], "axis^1.5");
  normalizeAxis();
  runAndStop(QMessageBox::No);

  const std::vector<PromptMessage> asked = questions();
  ASSERT_EQ(asked.size(), 1u);
  const PromptMessage& question = asked[0];
  EXPECT_EQ(question.title, QString()) << "the question keeps its title";
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
  QTextDocument told;
  told.setHtml(question.informativeText);
  // Found on axis as it was, they are carried over to its normalisation.
  EXPECT_EQ(told.toPlainText().toStdString(),
            "Yes: go on from the 2 results found so far, re-expressed for the variables' normalisation of now.\n"
            "No: start again from an empty list; the 2 results found so far are dropped (Edit, Undo brings them "
            "back).\n"
            "Cancel: start nothing.");
  // The box as a user meets it.
  QMessageBox box(window.get());
  setUpMessageBox(box, question);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const QString shot = plx_test::testOutputDirectory() + "/resume_question.png";
  EXPECT_TRUE(box.grab().save(shot));
  EXPECT_FALSE(QImage(shot).isNull());
  box.hide();

  // Only the new search's formulas are left, and the law is not one of them.
  const std::vector<std::string> after = formulas();
  EXPECT_NE(after, found);
  EXPECT_TRUE(window->projectModel->isModified());

  // Edit, Undo: offered, and it brings the results back whole. Found on axis as it was, they
  // are shown as found on other data while axis stays normalised.
  emit window->editMenu->aboutToShow();  // the Edit menu opened
  ASSERT_TRUE(window->undoAction->isEnabled());
  window->undoAction->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(formulas(), found);
  EXPECT_EQ(errors(), (std::vector<double>{0.0, 14.0}));
  EXPECT_TRUE(front().log_text_copy().empty() == ui().projectLog->toPlainText().isEmpty());
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().label->text(), "Found on other data (normalised otherwise since): not shown as fits of these data");
  EXPECT_EQ(shownRows(), 0);

  // Redo: the new search's results again; Undo once more: the law.
  emit window->editMenu->aboutToShow();  // the Edit menu opened
  ASSERT_TRUE(window->redoAction->isEnabled());
  window->redoAction->trigger();
  EXPECT_EQ(formulas(), after);
  window->undoAction->trigger();
  EXPECT_EQ(formulas(), found);

  // Resumed from them now, the run seeds them: the question asked again counts them.
  runAndStop(QMessageBox::Yes);
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_TRUE(questions()[1].informativeText.contains("<b>Yes</b>: go on from the 2 results found so far"));
}

// The reported steps: the law found, axis normalised, Run, Yes, Stop. The law carried over to
// the normalised axis and back read period = axis^1.5 with the mean of axis cancelled but for a
// residue of rounding (axis - 4.09e-14) in the list, in Copy and in the reports, and the
// residue was counted as a coefficient. Every row reads as the data tell it.
TEST_F(KeplerResume, ResultsCarriedToANormalisedAxisShowNoResidueOfRounding) {
  normalizeAxis();
  runAndStop(QMessageBox::Yes);
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  ASSERT_GT(shownRows(), 0);
  // A number below 1e-9 in a formula over values of 0.2 to 165: none is the model's own.
  static const QRegularExpression residue(QStringLiteral("[0-9]e-(?:09|[1-9][0-9])"));
  auto& list = *static_cast<QStandardItemModel*>(ui().solutionsTable->model());
  bool lawShown = false;
  for (int r = 0; r < shownRows(); ++r) {
    const QString row = list.item(r, SolutionColumn)->text();
    SCOPED_TRACE(row.toStdString());
    EXPECT_FALSE(residue.match(row).hasMatch());
    ui().solutionsTable->selectRow(r);
    QCoreApplication::processEvents();
    const QString copied = stats().item(0, 1)->data(CopyTextRole).toString();
    EXPECT_FALSE(residue.match(copied).hasMatch()) << copied.toStdString();
    if (row == QLatin1String("period = axis^1.5")) {
      lawShown = true;
      // Its one fitted constant, the exponent; no residue counted beside it.
      const QList<QStandardItem*> label = stats().findItems(QStringLiteral("Coefficients"), Qt::MatchExactly, 0);
      ASSERT_EQ(label.size(), 1);
      EXPECT_EQ(stats().item(label.front()->row(), 1)->text(), QStringLiteral("1"));
    }
    const QString details = report(ReportTab::SolutionDetails);
    EXPECT_FALSE(residue.match(details).hasMatch());
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(lawShown) << "the law resumed from is in the list, read in the data's units";
}

// Cancel starts nothing and drops nothing; a start refused for its data drops nothing either:
// neither leaves a step in the history.
TEST_F(KeplerResume, CancelAndARefusedStartLeaveTheResultsAndTheHistoryAlone) {
  const std::vector<std::string> found = formulas();
  const int steps = sheet().undoStack.count();
  prompt.queueAnswer(QMessageBox::Cancel);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isRunning());
  EXPECT_EQ(formulas(), found);
  EXPECT_EQ(sheet().undoStack.count(), steps);

  // Every row filtered out of the data: the start is refused after No.
  axisOptions().filter = true;
  axisOptions().filter_expression = "axis - 100";
  settings().update_effective_datasets(true);
  prompt.queueAnswer(QMessageBox::No);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isRunning());
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().shown.title, "Data Too Small");
  EXPECT_EQ(formulas(), found);
  EXPECT_EQ(sheet().undoStack.count(), steps);
}

}  // namespace resume_question_test
