// A resumed search on the real main window keeps the results it goes on from in the Results
// list however soon it is stopped: at once after Run, before the first poll has seen anything of
// the run, and after that first poll; for every form of target.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/test_output.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace resumed_list_test {

// 20 measurements x, y and their weights w: y = 1.5 + 0.8 x^2 with noise.
std::string wmeas_csv() {
  hv::Random_state g(134);
  std::string text = "x,y,w\n";
  for (int i = 0; i < 20; ++i) {
    const double x = 0.25 * i;
    const double y = 1.5 + 0.8 * x * x + 0.05 * hv::random_normal(g);
    text += walk_data::cell(x) + "," + walk_data::cell(y) + "," + walk_data::cell(1.0 + (i % 3)) + "\n";
  }
  return text;
}

// 60 rows: a drive u and a response x that follows its previous value, x' = 0.8 x + 0.5 u.
std::string lag_csv() {
  hv::Random_state g(135);
  std::string text = "t,u,x\n";
  double x = 0.3;
  for (int i = 0; i < 60; ++i) {
    const double t = 0.1 * i;
    const double u = std::cos(1.3 * t);
    text += walk_data::cell(t) + "," + walk_data::cell(u) + "," + walk_data::cell(x + 0.002 * hv::random_normal(g)) +
            "\n";
    x = 0.8 * x + 0.5 * u;
  }
  return text;
}

class ResumedList : public plx_test::SessionWindowTest {
 protected:
  int listed() { return ui().solutionsTable->model()->rowCount(); }

  // The reported steps up to the reopen: the table imported, the target typed, a short search,
  // saved; then the program started anew on that file. The list shows what was saved.
  int searchSaveAndReopen(const char* table, const std::string& csv, const QString& target) {
    importTable(table, csv);
    typeTarget(target);
    searchBriefly();
    const QString saved = dir.filePath(QStringLiteral("resumed.qpj"));
    EXPECT_TRUE(window->saveAsProject(saved));
    const std::size_t found = results().solutions.size();
    // A fresh window, as the program started on the file has.
    window->hide();
    window.reset();
    rememberedFront().clear();
    makeShownWindow(QSize(1280, 860));
    EXPECT_TRUE(window->openProject(saved));
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<std::size_t>(listed()), found);
    EXPECT_EQ(results().resume_strings.size(), found) << "what the list shows is what a resume goes on from";
    return listed();
  }

  // Run, Yes to going on from the results, and Stop: at once, or once the first poll of the run
  // has come. Then the results tab, as the user looks at it.
  void resumeAndStop(bool afterFirstPoll, int resumed) {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    prompt.queueAnswer(QMessageBox::Yes);
    QSignalSpy polled(search().get(), &SearchModel::progressChanged);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    // The moment before the run's first poll, whatever it will bring: the list already holds
    // every row the run goes on from, as a Stop now leaves it.
    EXPECT_EQ(polled.count(), 0);
    EXPECT_EQ(listed(), resumed) << "at the start";
    EXPECT_EQ(static_cast<std::size_t>(listed()), results().solutions.size()) << "at the start";
    if (afterFirstPoll) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return polled.count() > 0; }, 60000));
    }
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
  }
};

// The reported steps: wmeas.csv, y = f(g(x)), a search, Stop, Save, the program started on the
// file, Run, Yes, Stop at once. The list was empty and stayed so.
TEST_F(ResumedList, ANestedTargetStoppedAtOnceKeepsItsRows) {
  const int shown = searchSaveAndReopen("wmeas.csv", wmeas_csv(), QStringLiteral("y = f(g(x))"));
  ASSERT_GT(shown, 0);
  resumeAndStop(false, shown);
  // The list is what the run went on from, with whatever it found in the moment it had.
  EXPECT_GT(listed(), 0) << "stopped at once";
  EXPECT_EQ(static_cast<std::size_t>(listed()), results().solutions.size());
  // The tab as the user sees it then.
  const QString shot = plx_test::testOutputDirectory() + "/resumed_nested_list.png";
  EXPECT_TRUE(window->grab().save(shot));
  EXPECT_FALSE(QImage(shot).isNull());
  // And again, stopped once the run's first poll has come: what it found may have taken the
  // place of some rows, never of all.
  const int kept = listed();
  resumeAndStop(true, kept);
  EXPECT_GT(listed(), 0) << "stopped after the first poll";
  EXPECT_EQ(static_cast<std::size_t>(listed()), results().solutions.size());
}

// The same click order for every form of target.
TEST_F(ResumedList, EveryTargetFormKeepsItsRowsWhenStoppedAtOnce) {
  struct Case {
    const char* table;
    const char* target;
  };
  const Case cases[] = {
      {"wmeas.csv", "y = f(x)"},                        // plain
      {"wmeas.csv", "y = f(g(x))"},                     // nested
      {"lag.csv", "x = f(u, g(delay(x, 1)))"},          // nested with a lagged value
      {"lag.csv", "x = f(u, delay(x, 1))"},             // a history function
      {"lag.csv", "x = f(u, sma(x, 3))"},               // a moving window
      {"lag.csv", "f(u, x, delay(x, 1)) = 0"},          // implicit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string csv = std::string(c.table) == "wmeas.csv" ? wmeas_csv() : lag_csv();
    const int shown = searchSaveAndReopen(c.table, csv, QString::fromLatin1(c.target));
    ASSERT_GT(shown, 0);
    resumeAndStop(false, shown);
    EXPECT_GT(listed(), 0);
    EXPECT_EQ(static_cast<std::size_t>(listed()), results().solutions.size());
    window->newProject();
  }
}

}  // namespace resumed_list_test
