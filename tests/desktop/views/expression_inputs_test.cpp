// Results of a target whose inputs are expressions of the columns (a lagged value, a power, a
// moving window) on the real main window: a search just run shows its results as fits of its
// data while it runs, after Stop and after a save and a reopen, and they seed the next Run.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/target/expression_edit_view.hpp"
#include "desktop/support/walk_data.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace expression_inputs_test {

const std::string fitsOfTheseData = "Best Solutions of Different Sizes";

// 600 rows, t from 0 in steps of 0.1: a drive u = cos(1.3 t) and x, the response of the damped
// oscillator x'' + 0.4 x' + 4 x = 4 u from rest, sampled with noise N(0, 0.002).
std::string lag_csv() {
  hv::Random_state g(130);
  std::string text = "t,u,x\n";
  double x = 0, v = 0;
  const double step = 0.1;
  const int substeps = 20;
  const auto accel = [](double time, double pos, double vel) { return 4 * std::cos(1.3 * time) - 0.4 * vel - 4 * pos; };
  for (int i = 0; i < 600; ++i) {
    const double t = step * i;
    text += walk_data::cell(t) + "," + walk_data::cell(std::cos(1.3 * t)) + "," +
            walk_data::cell(x + 0.002 * hv::random_normal(g)) + "\n";
    // Classical Runge-Kutta on (x, x') between the samples.
    const double h = step / substeps;
    for (int k = 0; k < substeps; ++k) {
      const double s = t + h * k;
      const double k1x = v, k1v = accel(s, x, v);
      const double k2x = v + h / 2 * k1v, k2v = accel(s + h / 2, x + h / 2 * k1x, v + h / 2 * k1v);
      const double k3x = v + h / 2 * k2v, k3v = accel(s + h / 2, x + h / 2 * k2x, v + h / 2 * k2v);
      const double k4x = v + h * k3v, k4v = accel(s + h, x + h * k3x, v + h * k3v);
      x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
  }
  return text;
}

class ExpressionInputs : public plx_test::SessionWindowTest {
 protected:
  // The results tab's number of rows.
  int listed() { return ui().solutionsTable->model()->rowCount(); }

  // Run from the start tab; the results are shown as fits of these data as soon as there are
  // some and once Stop is clicked.
  void runShownThroughout() {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results().solutions.size() >= 2; }, 120000));
    window->updateResultsView();
    EXPECT_EQ(resultsHeading(), fitsOfTheseData) << "while the search runs";
    EXPECT_GT(listed(), 0);
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(resultsHeading(), fitsOfTheseData) << "after Stop";
    EXPECT_GT(listed(), 0);
  }

  // Saved and opened again: still fits of these data, as many as before.
  void saveAndReopen(const char* name) {
    const int before = listed();
    const QString saved = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(window->saveAsProject(saved));
    window->newProject();
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    EXPECT_EQ(resultsHeading(), fitsOfTheseData) << "reopened";
    EXPECT_EQ(listed(), before);
  }

  // Run again, Yes to resuming: the question offers to go on from the results, and every one
  // of them seeds the new run.
  void resumeSeedsTheRun() {
    const std::size_t records = results().resume_strings.size();
    ASSERT_GT(records, 0u);
    prompt.messages.clear();
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    ASSERT_FALSE(prompt.messages.empty());
    const QString question = prompt.messages.front().shown.informativeText;
    EXPECT_TRUE(question.contains(QStringLiteral("<b>Yes</b>: go on from"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("cannot seed"))) << question.toStdString();
    const std::string log = results().log_text_copy();
    std::size_t resumed = 0;
    for (std::size_t at = log.find("Resuming solution: "); at != std::string::npos;
         at = log.find("Resuming solution: ", at + 1))
      ++resumed;
    EXPECT_EQ(resumed, records) << log;
    EXPECT_EQ(log.find("Couldn't resume solution"), std::string::npos) << log;
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() > 0; }, 120000));
    EXPECT_EQ(resultsHeading(), fitsOfTheseData) << "while the resumed run runs";
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(resultsHeading(), fitsOfTheseData) << "after the resumed run";
    EXPECT_GT(listed(), 0);
  }
};

// The reported steps: lag.csv, target x = f(u, delay(x, 1)), a short search. The results tab
// read "Found on other data ((delay(x, 1))): not shown as fits of these data" over an empty
// list, while the search ran and after Stop.
TEST_F(ExpressionInputs, ALaggedInputShowsTheResultsOfItsSearch) {
  importTable("lag.csv", lag_csv());
  typeTarget(QStringLiteral("x = f(u, delay(x, 1))"));
  ASSERT_EQ(project().searchRelationModel.text(), "x = f(u, delay(x, 1))");
  runShownThroughout();
}

// Every kind of input a target may state, each through a search, a save and a reopen and a
// resumed run.
TEST_F(ExpressionInputs, EveryKindOfTargetShowsItsResultsAndSeedsTheNextRun) {
  struct Case {
    const char* target;
    bool delayedVariable;  // the Delayed Variable building block ticked
  };
  const Case cases[] = {
      {"x = f(u)", false},                              // plain columns
      {"x = f(u, t^2)", false},                         // an expression of a column
      {"x = f(u, delay(x, 1))", false},                 // a lagged value
      {"x = f(u, delay(x, 1), delay(x, 2))", true},     // lagged values, and the search's own lags
      {"x = f(u, sma(x, 3))", false},                   // a moving window
      {"x = f(u, D(x, t))", false},                     // a derivative
      {"x - delay(x, 1) = f(u, x)", false},             // a computed target
      {"f(u, x, delay(x, 1)) = 0", false},              // implicit
      {"x = f(u, g(delay(x, 1)))", false},              // nested
  };
  importTable("lag.csv", lag_csv());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    typeTarget(QString::fromLatin1(c.target));
    if (c.delayedVariable) tickBlock(QStringLiteral("Delayed Variable"));
    runShownThroughout();
    saveAndReopen(("kind" + std::to_string(n++) + ".qpj").c_str());
    resumeSeedsTheRun();
    // The next case starts from an empty list.
    window->newProject();
    importTable("lag.csv", lag_csv());
  }
}

}  // namespace expression_inputs_test
