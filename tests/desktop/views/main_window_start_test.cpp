// The start tab as a user meets it: a real main window offscreen, its buttons pressed, its
// questions answered by the scripted prompt, and real searches run here and on our server.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/import_dialog.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/start_view.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/engine/search_session.hpp"
#include "math/parse/parse.hpp"
#include "net/client.hpp"
#include "support/confined_processors.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/io_service.hpp"
#include "utility/system_info.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// Drives the start tab of a main window and checks what the user then sees: buttons, message
// boxes, statistics, the line naming where the search runs, and the progress plot. The window is
// built on the first call of w(), and ui(), search(), settings() and stats() go through it, so
// options a test stores beforehand are in place when the window is made. Questions go to the
// scripted prompt, whose answers must be queued before the action that asks. Tests that run a
// search wait on conditions with the event loop turning, then stop the search before they end.
class StartTab : public plx_test::MainWindowTest {
 protected:
  // Reset on both sides of a test, so that nothing is carried in from an earlier test or left for
  // a later one.
  StartTab() { resetRateWindows(); }
  ~StartTab() override { resetRateWindows(); }

  // The window over a project of one sheet: x, y = x^2 - x with some noise, and a weight w.
  MainWindow& w() {
    // Built once and then reused. A test that calls makeWindow() itself before the first w() keeps
    // that window with its own project, and the sheet below is not loaded.
    if (!window) {
      makeWindow();
      // The first line holds three empty cells and the names come in the second, so the data
      // starts on the third.
      std::string table = ",,\nx,y,w\n";
      for (int i = 0; i < 60; ++i) {
        // The 60 rows run from x = -3.0 to 2.9. Row i = 10 has x = -2.0, y = 4 + 2 + 0.03 = 6.03
        // and w = 2: the noise repeats every 7 rows and the weight every 3, so each run gets the
        // same data.
        const double x = -3.0 + 0.1 * i;
        table += std::to_string(x) + "," + std::to_string(x * x - x + 0.01 * (i % 7)) + "," +
                 std::to_string(1.0 + (i % 3)) + "\n";
      }
      window->projectModel->setProject(plx_test::projectOf({table}), QString());
      // The expression models are refreshed after the project is replaced, so that they follow the
      // new sheet's variables.
      window->projectModel->updateExpressionModels();
    }
    return *window;
  }
  Ui_MainWindow& ui() { return *w().ui; }
  // Asked of the project model at each call and not kept, so a test that puts in another project
  // or window gets the search that is current then.
  std::shared_ptr<SearchModel> search() { return w().projectModel->currentSearchModel(); }
  std::shared_ptr<evo::Desktop_settings> settings() { return w().projectModel->currentSettings(); }
  QStandardItemModel& stats() { return *static_cast<QStandardItemModel*>(ui().statsTable->model()); }
  QString statsText(int row, int column = 1) {
    const QStandardItem* item = stats().item(row, column);
    // A cell without an item gives a text that no expected value equals, so a comparison fails
    // with a readable message where a null pointer would end the run.
    return item ? item->text() : QStringLiteral("<none>");
  }

  // The parser returns -1 when the whole text was read, and the assertion prints the text
  // otherwise. A failed assertion leaves this helper but not the test that called it. The
  // effective data sets are brought up to date last, because they follow from the relation.
  void setRelation(const std::string& text) {
    auto s = settings();
    math::Expression relation;
    ASSERT_EQ(math::parse_expression(text, s->context, relation), -1) << text;
    s->set_search_relation(relation, true);
    s->update_effective_datasets(true);
  }
  // A relation stored as it is, as a project file may hold it (installing one through the
  // settings keeps a call of every earlier function).
  void storeRelation(const std::string& text) {
    auto s = settings();
    math::Expression relation;
    ASSERT_EQ(math::parse_expression(text, s->context, relation), -1) << text;
    // Written straight into the field, past set_search_relation(), so the function count of the
    // context has to be set by hand to match the stored relation.
    s->search_relation = relation;
    s->context.num_functions = relation.count_functions();
  }

  // The boxes shown with this title, in order.
  std::vector<plx_test::ScriptedPrompt::Message> shown(const QString& title) {
    // The messages are copied, so what a test holds from here stays valid after it clears
    // prompt.messages.
    std::vector<plx_test::ScriptedPrompt::Message> found;
    for (const auto& m : prompt.messages)
      if (m.shown.title == title) found.push_back(m);
    return found;
  }

  bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    // qWaitFor() processes events between its checks, so timers and refreshes of the window go on
    // while a test waits. It returns false when the time runs out, by default after 60 seconds,
    // and returns as soon as the condition holds.
    return QTest::qWaitFor(condition, milliseconds);
  }

  QLabel& place() {
    // Looked up by object name among the tab's children, so renaming the label breaks these tests
    // at run time and not when they are compiled.
    auto* label = ui().startSearchTab->findChild<QLabel*>(QStringLiteral("searchPlace"));
    EXPECT_NE(label, nullptr);
    return *label;
  }
  QCheckBox& localCheck() {
    auto* check = ui().startSearchTab->findChild<QCheckBox*>(QStringLiteral("localSearchCheck"));
    EXPECT_NE(check, nullptr);
    return *check;
  }
  std::string placeText() {
    // The options do not announce a change, so the view is refreshed before the label is read. A
    // test that wants to prove that the window refreshed by itself reads place() directly.
    w().updateStartView();
    return place().text().toStdString();
  }
  // The settings of a start on the test servers: their CA trusted, no data warnings.
  void trustTestServers(plx_test::Pem_directory& files) {
    QSettings store;
    // The setting holds a path, not the certificate, so the directory belongs to the caller, who
    // keeps it for as long as servers are used.
    store.setValue(QStringLiteral("searchServerCaFile"),
                   QString::fromStdString(files.write("ca.pem", plx_test::test_pki().ca.certificate)));
    store.setValue(QStringLiteral("showDataWarnings"), false);
  }
  void saveStartTabImage(const QString& name) {
    // Pending layout and paint events are handled first, so the picture shows the state the test
    // has just set.
    QCoreApplication::processEvents();
    ASSERT_TRUE(ui().startSearchTab->grab().save(QDir(plx_test::testOutputDirectory()).filePath(name)));
  }
};


// A file of one data row, imported through the dialog, then Run on the start tab: the search
// is refused before it starts, with the rows there are and the rows it needs, and nothing runs.
TEST_F(StartTab, RunOnOneImportedRowIsRefusedWithTheRowsItHasAndNeeds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("one_row.csv"));
  {
    // The inner block ends the file object, which flushes and closes it before the import reads
    // the same path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x,y\n1.5,3.0\n");
  }
  w().resize(1000, 700);
  w().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
  // Queued before importData(), because the dialog is answered while that call runs. The callback
  // stands in for the user: it reads the summary and accepts.
  prompt.queueDialog([](QDialog& dialog) {
    EXPECT_EQ(static_cast<ImportDialog&>(dialog).summary(), "Makes 1 row and 2 variables.");
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(w().importData(path));
  ASSERT_EQ(w().projectModel->searchRelationModel.text(), "y = f(x)");
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  // Drops what the import may have shown, so the count of messages further down covers the Run
  // button alone.
  prompt.messages.clear();

  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  const auto refusals = shown(QStringLiteral("Data Too Small"));
  ASSERT_EQ(refusals.size(), 1u);
  // A reference into refusals, which stays alive to the end of the test. The size check above must
  // come first, since an empty list has no element 0.
  const PromptMessage& refusal = refusals[0].shown;
  EXPECT_EQ(refusal.icon, QMessageBox::Critical);
  // The text gives both numbers of the comparison: 1 row against 2 parameters, so the data is one
  // row short.
  EXPECT_EQ(refusal.text,
            "The final training data set has 1 row, and a search needs at least 2 rows: the simplest model of the "
            "target has 2 parameters to fit, and fewer rows than parameters leave nothing to judge a fit by. Add rows "
            "of data, then try again.");
  // The refusal is the only box: no question or warning comes with it.
  EXPECT_EQ(prompt.messages.size(), 1u);
  EXPECT_FALSE(search()->isRunning());
  EXPECT_TRUE(w().projectModel->project->results->solutions.front.empty());
  EXPECT_TRUE(ui().runButton->isEnabled());

  // The box as the window shows it.
  QMessageBox box(refusal.icon, refusal.title, refusal.text, refusal.buttons, &w());
  // The prompt only recorded the message, so a real box is made from the record. It needs the
  // recorded format too, or the text could be laid out differently from what the window asks for.
  box.setTextFormat(refusal.format);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const plx_test::TabImage drawn = plx_test::writeTabImage(box, QStringLiteral("one_row_search_refused.png"));
  // A low bound that a box drawn without its text and icon would be expected to miss; the exact
  // number depends on fonts and style.
  EXPECT_GT(drawn.darkPixels, 100);
  box.hide();
}

TEST_F(StartTab, BeforeAnySearch) {
  // Builds the window and nothing more, so what follows is the state a user finds before pressing
  // anything.
  w();
  EXPECT_TRUE(ui().runButton->isEnabled());
  EXPECT_TRUE(w().startSearchAction->isEnabled());
  // The casts give both buttons one type, which the braced list needs for the loop variable to be
  // deduced.
  for (QWidget* button : {static_cast<QWidget*>(ui().pauseButton), static_cast<QWidget*>(ui().stopButton)})
    EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(w().pauseSearchAction->isEnabled());
  EXPECT_FALSE(w().stopSearchAction->isEnabled());
  EXPECT_TRUE(ui().startMessage->isHidden());
  EXPECT_TRUE(ui().projectLog->isReadOnly());

  ASSERT_EQ(stats().rowCount(), 12);
  ASSERT_EQ(stats().columnCount(), 2);
  EXPECT_EQ(statsText(0, 0), QStringLiteral("Time"));
  EXPECT_EQ(statsText(11, 0), QStringLiteral("    Percent converged"));
  // Rows 0, 3 and 8 do not appear in the list of values below; what is checked for them is the
  // font size.
  for (int row : {0, 3, 8}) EXPECT_EQ(stats().item(row, 0)->font().pointSize(), 10) << row;
  // Pairs of row and text in the value column, compared exactly, including the space that ends the
  // time.
  const std::vector<std::pair<int, QString>> fresh = {{1, "0s "}, {2, "0"}, {4, "0"}, {5, "0"},
                                                      {6, "0"},   {7, "0.00 M"}, {9, "0%"}};
  for (const auto& [row, text] : fresh) EXPECT_EQ(statsText(row), text) << row;

  const PlotView& plot = *ui().progressPlot;
  EXPECT_EQ(plot.xLabel, QStringLiteral("Time [seconds]"));
  // This is the setting, which is on even with no history to draw. Whether the drawn axis really
  // is logarithmic is a separate answer, logXActive(), which depends on the data.
  EXPECT_TRUE(plot.logX);
  EXPECT_FALSE(plot.logY);
  EXPECT_FALSE(plot.legendShown);
}

TEST_F(StartTab, AnInvalidRelationStartsNothing) {
  // The expected start of the text is enough to tell the two refusals apart; the help link after
  // it is checked by fragments.
  struct Case {
    const char* relation;
    const char* start;
  };
  const std::vector<Case> cases = {
      {"y = x + 1",
       "<p>The Target Expression must contain at least one function (<i>f</i>) to search for, such as "
       "<i>y = f(x)</i>.</p>"},
      {"f(x)", "<p>The Target Expression must be a valid equality, such as y = f(x).</p>"},
  };
  for (const Case& c : cases) {
    // Cleared in each round, so the counts of one box hold for this relation and not for the sum
    // of the rounds.
    prompt.messages.clear();
    // Stored without the settings' own installing step, since that step would not leave a relation
    // that has no function to search for.
    storeRelation(c.relation);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    const auto boxes = shown(QStringLiteral("Invalid Target Expression"));
    ASSERT_EQ(boxes.size(), 1u) << c.relation;
    EXPECT_EQ(boxes[0].shown.icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes[0].shown.text.startsWith(QString::fromUtf8(c.start))) << boxes[0].shown.text.toStdString();
    EXPECT_TRUE(boxes[0].shown.text.contains(QStringLiteral("View how to use the Target Expression, ")));
    EXPECT_TRUE(boxes[0].shown.text.contains(QStringLiteral(">click here</a>")));
    // Together with the titled box above, this shows that the refusal ends the start: no later
    // question or warning follows.
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_FALSE(search()->isRunning());
    EXPECT_TRUE(ui().startMessage->isHidden());
  }
}

TEST_F(StartTab, ImplicitRelationOffersTheImplicitMetric) {
  struct Case {
    const char* relation;
    int metric;
    QMessageBox::StandardButton answer;  // NoButton: no question expected
    int metricAfter;
  };
  // The first two cases differ in the answer alone: Yes changes the metric, No keeps 0. In the
  // third the relation is explicit, and in the fourth the metric is already the implicit one, so
  // neither has anything to ask.
  const std::vector<Case> cases = {
      {"f(x, y) = 0", 0, QMessageBox::Yes, implicitDerivativeMetric},
      {"f(x, y) = 0", 0, QMessageBox::No, 0},
      {"y = f(x)", 0, QMessageBox::NoButton, 0},
      {"f(x, y) = 0", implicitDerivativeMetric, QMessageBox::NoButton, implicitDerivativeMetric},
  };
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  for (const Case& c : cases) {
    prompt.messages.clear();
    search()->results->resume_strings.clear();  // no resume question
    setRelation(c.relation);
    // Set again in each round, because a Yes in an earlier round has left the implicit metric in
    // the same settings.
    settings()->fitness_metric = c.metric;
    // An answer is queued just for the cases that expect the question, so no unused answer waits
    // for a later round.
    if (c.answer != QMessageBox::NoButton) prompt.queueAnswer(c.answer);
    w().startSearch();
    const auto asked = shown(QStringLiteral("Implicit Relation"));
    if (c.answer == QMessageBox::NoButton) {
      EXPECT_TRUE(asked.empty()) << c.relation;
    } else {
      ASSERT_EQ(asked.size(), 1u) << c.relation;
      EXPECT_EQ(asked[0].shown.text,
                QStringLiteral("You entered an implicit relation (such as f(x,y)=0), would you like to switch "
                               "the error metric to implicit derivative error."));
      EXPECT_EQ(asked[0].shown.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    // Checked after the start has returned, so it covers both the answer and whatever else the
    // start does to the settings.
    EXPECT_EQ(settings()->fitness_metric, c.metricAfter) << c.relation;
    // The target tab shows the new metric (once it lists the metrics).
    const int listed = ui().fitnessMetricCombo->findData(implicitDerivativeMetric);
    // findData() gives -1 while the combo box has no entry for this metric, and then there is no
    // text to compare.
    if (c.answer == QMessageBox::Yes && listed >= 0) {
      EXPECT_EQ(ui().fitnessMetricCombo->currentText(), QStringLiteral("Implicit Derivative Error"));
    }
    // The answer decides the metric, not whether the search starts: after No it runs with the
    // metric as it was.
    EXPECT_TRUE(search()->isRunning()) << c.relation;
    // Each round ends its search, so the next startSearch() begins from a search that is not
    // running.
    w().stopSearch();
    EXPECT_FALSE(search()->isRunning());
  }
}

TEST_F(StartTab, DataWarningsThroughTheErrorMessageDialog) {
  // Three variables, x, y and w, with the implicit metric set next: together they bring up the
  // experimental warning that is expected first.
  setRelation("f(x, y, w) = 0");
  settings()->fitness_metric = implicitDerivativeMetric;
  w().startSearch();
  w().stopSearch();
  // One box, every warning an item of its list in order, the implicit metric's first.
  ASSERT_EQ(prompt.errorMessages.size(), 1u);
  const QString box = prompt.errorMessages[0].text;
  EXPECT_EQ(prompt.errorMessages[0].type, QStringLiteral("data"));
  // The expected list comes from the same function for the same settings, so the test does not
  // depend on which other warnings this data raises. The text of the first is pinned separately.
  const std::vector<DataWarning> expected = dataWarnings(*settings());
  // At least two are needed for the check of the joined list to say something about order and
  // separation.
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[0].text,
            QStringLiteral("Warning: Using 3 or more variables with the implicit derivatives error metric "
                           "setting is experimental."));
  QString list = QStringLiteral("<ul>");
  // Two warnings A and B must give <ul><li>A</li><li>B</li></ul>, with no text between the items.
  for (const DataWarning& warning : expected) list += QStringLiteral("<li>") + warning.text + QStringLiteral("</li>");
  EXPECT_EQ(box, list + QStringLiteral("</ul>"));

  prompt.errorMessages.clear();
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  // A reference to the window's own update information, so the values put here are what the next
  // start reads.
  boost::property_tree::ptree& update = *w().lastUpdateInfo;
  update.put("survey.url", "https://example.org/s?a=1&b=2");
  // A threshold of 0 is met by a user who has not run a search yet, so the invitation does not
  // depend on earlier runs.
  update.put("survey.min_real_searches", 0);
  w().startSearch();
  EXPECT_TRUE(prompt.errorMessages.empty());
  // The survey step runs all the same.
  EXPECT_FALSE(ui().startMessage->isHidden());
  w().stopSearch();
}

TEST_F(StartTab, SurveyInvitationOnlyForAWebAddress) {
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  boost::property_tree::ptree& update = *w().lastUpdateInfo;
  update.put("survey.min_real_searches", 0);
  // An address with a scheme other than a web one must not become a link in the label.
  update.put("survey.url", "javascript:alert(1)");
  w().startSearch();
  w().stopSearch();
  EXPECT_TRUE(ui().startMessage->isHidden());

  update.put("survey.url", "https://example.org/s?a=1&b=2");
  w().startSearch();
  EXPECT_FALSE(ui().startMessage->isHidden());
  // Inside the attribute the & of the address is written as &amp;, so that the label's rich text
  // reads back the same address.
  EXPECT_TRUE(ui().startMessage->text().contains(QStringLiteral("href=\"https://example.org/s?a=1&amp;b=2\"")))
      << ui().startMessage->text().toStdString();
  w().stopSearch();
}

TEST_F(StartTab, StopPauseAndReentryGuards) {
  // Zero cores after a long search: no factor, the note hidden.
  ui().startMessage->show();
  // The statistics are written by hand and no search has run: stopSearch() takes the duration and
  // the cores from the results as they stand.
  search()->results->statistics.duration = boost::posix_time::seconds(180);
  search()->results->statistics.cpu_cores = 0;
  w().stopSearch();
  EXPECT_TRUE(ui().startMessage->isHidden());

  // The same 180 seconds with 4 cores now: the core count is the one thing changed, so it alone
  // decides between no note and the note.
  search()->results->statistics.cpu_cores = 4;
  w().stopSearch();
  EXPECT_FALSE(ui().startMessage->isHidden());
  EXPECT_EQ(ui().startMessage->text(), QStringLiteral("You could search <b>32x</b> deeper by enabling the cloud."));

  // Pause on a search that neither runs nor is paused returns at once.
  w().pauseSearch();
  // The button still offers Pause, so the call did not switch it to Continue.
  EXPECT_EQ(ui().pauseButton->text(), QStringLiteral("Pause"));
  EXPECT_FALSE(search()->isPaused());
}

// A prompt that presses Run again while the resume question is open.
class ReentrantPrompt : public plx_test::ScriptedPrompt {
 public:
  // Runs at most one time, at the moment the resume question would be shown. An empty function
  // makes this an ordinary scripted prompt.
  std::function<void()> whileAsking;
  QMessageBox::StandardButton showMessage(QWidget* parent, const PromptMessage& message) override {
    if (whileAsking && message.text == QStringLiteral("Resume from the previous search?")) {
      // Moved to a local before the call, because the nested start may reach this same question,
      // and the member must not fire again from there.
      auto again = std::move(whileAsking);
      again();
    }
    // The base class still records the message and gives the queued answer, so the outer question
    // is counted and answered as usual.
    return ScriptedPrompt::showMessage(parent, message);
  }
};

TEST_F(StartTab, ASecondStartWhileTheFirstAsksReturnsAtOnce) {
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  // One stored string, even an empty one, makes the search look resumable, which is what brings up
  // the question.
  search()->results->resume_strings.resize(1);
  // Handed to no one: the test relies on its construction making it the prompt that the window
  // asks, in place of the fixture's.
  ReentrantPrompt reentrant;
  reentrant.whileAsking = [&] { w().startSearch(); };
  // One answer for one question. Cancel ends the outer start, so no search is left to stop.
  reentrant.queueAnswer(QMessageBox::Cancel);
  w().startSearch();
  int asked = 0;
  // Each comparison adds 0 or 1, so asked counts the resume questions among the recorded messages.
  for (const auto& m : reentrant.messages) asked += m.shown.text == QStringLiteral("Resume from the previous search?");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(search()->isRunning());
  ASSERT_EQ(reentrant.messages.size(), 1u);
  EXPECT_EQ(reentrant.messages[0].shown.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(reentrant.messages[0].shown.defaultButton, QMessageBox::Yes);
  EXPECT_EQ(reentrant.messages[0].shown.icon, QMessageBox::Question);
}

TEST_F(StartTab, ALocalSearchRunsPausesContinuesAndStops) {
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  // Called before w(), which then finds a window and does not load the fixture's own sheet.
  makeWindow();  // on the example sheet it starts with
  ASSERT_EQ(settings()->context.variable_names.size(), 4u);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  ASSERT_TRUE(search()->isRunning());
  EXPECT_FALSE(ui().runButton->isEnabled());
  EXPECT_TRUE(ui().pauseButton->isEnabled());
  EXPECT_TRUE(ui().stopButton->isEnabled());
  // The viewport is asked, not the spreadsheet widget, because that is the part that is switched
  // off during a search.
  EXPECT_FALSE(ui().spreadsheet->viewport()->isEnabled());
  EXPECT_FALSE(ui().variableOptions->isEnabled());
  EXPECT_FALSE(ui().setTargetTab->isEnabled());

  // Two things have to come: the engine counts generations, and the window's refresh carries
  // progress into the table. Waiting for the counter alone could read the cell before that
  // refresh.
  ASSERT_TRUE(waitFor([&] { return search()->results->statistics.generations > 0 && statsText(4) != "0"; }))
      << statsText(4).toStdString();
  EXPECT_TRUE(waitFor([&] { return ui().progressPlot->model->seriesCount() > 0; }));
  EXPECT_TRUE(waitFor([&] { return !ui().projectLog->toPlainText().isEmpty(); }));

  // One button does both: the first click pauses and changes its text to Continue, the second goes
  // on and changes it back.
  QTest::mouseClick(ui().pauseButton, Qt::LeftButton);
  EXPECT_TRUE(search()->isPaused());
  EXPECT_EQ(ui().pauseButton->text(), QStringLiteral("Continue"));
  QTest::mouseClick(ui().pauseButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isPaused());
  EXPECT_EQ(ui().pauseButton->text(), QStringLiteral("Pause"));
  // The count is taken after the search goes on, and it must rise from there. A cleared paused
  // flag alone would not show that the engine works again.
  const auto generations = search()->results->statistics.generations;
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.generations > generations; }));

  QTest::mouseClick(ui().stopButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isRunning());
  EXPECT_TRUE(ui().runButton->isEnabled());
  EXPECT_FALSE(ui().pauseButton->isEnabled());
  EXPECT_TRUE(ui().spreadsheet->viewport()->isEnabled());
  EXPECT_TRUE(ui().setTargetTab->isEnabled());
}

// A desktop confined to three processors (or as many as there are, fewer than three) starts a
// local search of as many threads, and its start tab says so, in the statistics and in the line
// of where the search runs.
TEST_F(StartTab, ALocalSearchConfinedToSomeProcessorsUsesThemAndSaysSo) {
  QSettings().setValue(QStringLiteral("showDataWarnings"), false);
  // In force before the window is built, so the start tab and the search both see the smaller
  // number of processors.
  plx_test::Confined_processors confined(3);
  ASSERT_TRUE(confined.ok());
  // At most three, and fewer on a smaller machine, so the expectations below use this number and
  // not a fixed 3.
  const int allowed = confined.count();
  makeWindow();
  // With 3 allowed the line ends in "3 cores here", with 1 in "1 core here".
  const std::string here = "Where the search runs: " + std::to_string(allowed) + (allowed == 1 ? " core here" : " cores here");
  EXPECT_EQ(placeText(), here);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  ASSERT_TRUE(search()->isRunning());
  // The client and its local search are checked one after the other, since the next line follows
  // both pointers.
  ASSERT_TRUE(search()->client && search()->client->local_search);
  EXPECT_EQ(search()->client->local_search->thread_count(), allowed);
  // The cell keeps its "0" until a refresh after the start brings in the core count.
  ASSERT_TRUE(waitFor([&] { return statsText(2) != "0"; }));
  EXPECT_EQ(statsText(2).toStdString(), std::to_string(allowed));
  EXPECT_EQ(placeText(), here);
  QTest::mouseClick(ui().stopButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isRunning());
}

// With a server listed, the line names it beside this computer's cores, or says that the
// search runs on the servers only; the check box beside it is the option that decides.
TEST_F(StartTab, SaysWhereTheSearchRunsWithAServerListedAndTheLocalSearchOnOrOff) {
  const std::string cores = std::to_string(hv::worker_thread_count());
  QSettings store;
  // The list is emptied explicitly, so the first line checked is the one for no servers, whatever
  // the store held before.
  store.remove(QStringLiteral("privateServers"));
  store.setValue(QStringLiteral("enableLocalSearch"), false);
  w();
  EXPECT_EQ(placeText(), "Where the search runs: " + cores + " cores here");

  // No search is started in this test, so nothing has to listen at this address; the line is made
  // from the options.
  store.setValue(QStringLiteral("privateServers"), QStringLiteral("127.0.0.1:17443"));
  EXPECT_EQ(placeText(), "Where the search runs: on servers only (local search is off): 127.0.0.1:17443");
  EXPECT_FALSE(localCheck().isChecked());
  EXPECT_TRUE(localCheck().isEnabled());

  // The check box beside the line turns the local search on, as the option does.
  localCheck().click();
  EXPECT_TRUE(QSettings().value(QStringLiteral("enableLocalSearch")).toBool());
  // Read from the label without a refresh by the test, so it is the click itself that must have
  // updated the line.
  EXPECT_EQ(place().text().toStdString(), "Where the search runs: " + cores + " cores here + 127.0.0.1:17443");
  // And the option, set elsewhere, shows in the check box and the line.
  store.setValue(QStringLiteral("enableLocalSearch"), false);
  EXPECT_EQ(placeText(), "Where the search runs: on servers only (local search is off): 127.0.0.1:17443");
  EXPECT_FALSE(localCheck().isChecked());
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  saveStartTabImage(QStringLiteral("start_tab_servers_only.png"));
  w().hide();
}

// With no server listed the search runs here whatever the option says: the box beside the line
// shows it ticked and greyed, its tooltip says why, and the option keeps what the user chose, which
// the box shows again once a server is listed.
TEST_F(StartTab, WithNoServerListedTheLocalSearchBoxIsTickedAndGreyed) {
  QSettings store;
  store.remove(QStringLiteral("privateServers"));
  store.setValue(QStringLiteral("enableLocalSearch"), false);
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  w().updateStartView();
  // The option is off, yet the box is ticked: with no server to use, it shows what a search would
  // do and not what is stored.
  EXPECT_TRUE(localCheck().isChecked());
  EXPECT_FALSE(localCheck().isEnabled());
  EXPECT_TRUE(localCheck().toolTip().startsWith(QStringLiteral("No search server is listed (Tools, Options..., page "
                                                               "Private Cloud), so the search runs on this computer")))
      << localCheck().toolTip().toStdString();
  // Ticking the box for display must not write the option, or the user's choice would be lost.
  EXPECT_FALSE(store.value(QStringLiteral("enableLocalSearch")).toBool());
  saveStartTabImage(QStringLiteral("start_tab_no_server.png"));

  // A server listed: the option as stored, to be changed here.
  store.setValue(QStringLiteral("privateServers"), QStringLiteral("127.0.0.1:17443"));
  w().updateStartView();
  EXPECT_FALSE(localCheck().isChecked());
  EXPECT_TRUE(localCheck().isEnabled());
  EXPECT_TRUE(localCheck().toolTip().contains(
      QStringLiteral("\"Also use the local computer cores when searching with the cloud\" on the Cloud page")));
  // Clicked on and then off again, with the store read after each click, so both directions are
  // seen to be saved and the option is off for the steps that follow.
  localCheck().click();
  EXPECT_TRUE(store.value(QStringLiteral("enableLocalSearch")).toBool());
  localCheck().click();
  EXPECT_FALSE(store.value(QStringLiteral("enableLocalSearch")).toBool());

  // Gone again: ticked and greyed, the option still off; a search started now runs here.
  store.remove(QStringLiteral("privateServers"));
  EXPECT_EQ(placeText(), "Where the search runs: " + std::to_string(hv::worker_thread_count()) + " cores here");
  EXPECT_TRUE(localCheck().isChecked());
  EXPECT_FALSE(localCheck().isEnabled());
  EXPECT_FALSE(store.value(QStringLiteral("enableLocalSearch")).toBool());
  store.setValue(QStringLiteral("showDataWarnings"), false);
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  ASSERT_TRUE(search()->isRunning());
  // A local search exists although the option is still off, which confirms that the ticked box
  // told the truth.
  ASSERT_TRUE(search()->client && search()->client->local_search);
  EXPECT_TRUE(localCheck().isChecked());
  EXPECT_FALSE(localCheck().isEnabled());
  QTest::mouseClick(ui().stopButton, Qt::LeftButton);
  EXPECT_FALSE(search()->isRunning());
  EXPECT_FALSE(store.value(QStringLiteral("enableLocalSearch")).toBool());
  w().hide();
}

// With the local search on, losing every server leaves the search running here: not waiting,
// its cores this computer's, its evaluations rising, and the line naming the lost server.
TEST_F(StartTab, WithTheLocalSearchOnLosingEveryServerKeepsTheSearchRunningHere) {
  // Declared first among the locals, so it is the last of them to end, after the server process
  // and the certificate files.
  hv::Global_io_service_guard io(true);
  plx_test::Pem_directory files;
  trustTestServers(files);
  QSettings store;
  store.setValue(QStringLiteral("enableLocalSearch"), true);
  auto server = std::make_unique<plx_test::Server_process>(PLX_SERVER_PATH);
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server->port());
  // The server's port is known only once it has been started, so the address is stored after that.
  store.setValue(QStringLiteral("privateServers"), host);
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  const std::string cores = std::to_string(hv::worker_thread_count());
  // Before the start the server is named without a core count, which can come only from a
  // connection.
  EXPECT_EQ(placeText(), "Where the search runs: " + cores + " cores here + " + host.toStdString());

  w().startSearch();
  ASSERT_TRUE(search()->isRunning());
  const int local = search()->client->local_search->thread_count();
  EXPECT_EQ(std::to_string(local), cores);
  // The server's one worker joins this computer's cores.
  const std::string both = "Where the search runs: " + cores + " cores here + 1 core on " + host.toStdString();
  ASSERT_TRUE(waitFor([&] { return placeText() == both; })) << placeText() << server->output();
  plx_test::writeTabImage(*ui().startSearchTab, QStringLiteral("start_tab_server_cores.png"));
  // With 8 cores here the statistics must reach 9. The line and the statistics are checked apart,
  // as they may be refreshed at different moments.
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.cpu_cores == local + 1; }));

  // SIGTERM lets the server shut down in order and return 0; the test of a server that comes back
  // uses SIGKILL for a sudden end.
  EXPECT_EQ(server->stop(SIGTERM), 0);
  const std::string lost = "Where the search runs: " + cores + " cores here + " + host.toStdString() + " (lost)";
  ASSERT_TRUE(waitFor([&] { return placeText() == lost; })) << placeText();
  EXPECT_FALSE(search()->isWaitingForServers());
  EXPECT_TRUE(search()->isRunning());
  EXPECT_FALSE(search()->isPaused());
  // The server's core leaves the count, so 9 falls back to 8 in the same example.
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.cpu_cores == local; }));
  // Taken after the loss has been seen, so a rise from here is work done on this computer.
  const std::int64_t before = search()->results->statistics.evaluations;
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.evaluations > before; }));
  QStandardItem* item = w().projectModel->projectTreeModel.item(0)->child(0);
  ASSERT_NE(item, nullptr);
  // Running, not paused by the connection; the lost server is named beside.
  EXPECT_TRUE(item->text().startsWith(QStringLiteral("Search 1 (running"))) << item->text().toStdString();
  saveStartTabImage(QStringLiteral("start_tab_server_lost_local_on.png"));
  w().stopSearch();
  EXPECT_FALSE(search()->isRunning());
  w().hide();
}

TEST_F(StartTab, ASearchRunsOnOurSearchServer) {
  hv::Global_io_service_guard io(true);
  plx_test::Pem_directory files;
  trustTestServers(files);
  QSettings store;
  plx_test::Server_process server(PLX_SERVER_PATH);
  // The local search option is not stored here; the line expected below shows that it is off, so
  // the generations counted come from the server.
  store.setValue(QStringLiteral("privateServers"), QStringLiteral("127.0.0.1:%1").arg(server.port()));

  w().startSearch();
  ASSERT_TRUE(search()->isRunning());
  // The start records the list of servers it used, with a line break after the address.
  EXPECT_EQ(QSettings().value(QStringLiteral("lastEffectivePrivateServers")).toString(),
            QStringLiteral("127.0.0.1:%1\n").arg(server.port()));
  // The server's own output shows that the settings arrived, which tells a failed connection from
  // a search that is merely slow.
  ASSERT_TRUE(server.wait_for_output("Settings received", std::chrono::seconds(30))) << server.output();
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.generations > 0; })) << server.output();
  // The line as the user reads it: the server's cores a clause of their own.
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  const std::string only = "Where the search runs: on servers only (local search is off): 1 core on 127.0.0.1:" +
                           std::to_string(server.port());
  EXPECT_TRUE(waitFor([&] { return placeText() == only; })) << placeText();
  plx_test::writeTabImage(*ui().startSearchTab, QStringLiteral("start_tab_servers_only.png"));
  w().stopSearch();
  EXPECT_FALSE(search()->isRunning());
}

// Our server killed during a search and started again on the same port: the tree, the start and
// results tabs and the log say the server was lost, its cores leave the count, and the search
// goes on there by itself once it is back.
TEST_F(StartTab, ALostServerIsShownAndTheSearchGoesOnWhenItIsBack) {
  hv::Global_io_service_guard io(true);
  plx_test::Pem_directory files;
  const auto& pki = plx_test::test_pki();
  QSettings store;
  store.setValue(QStringLiteral("searchServerCaFile"), QString::fromStdString(files.write("ca.pem", pki.ca.certificate)));
  store.setValue(QStringLiteral("showDataWarnings"), false);
  auto server = std::make_unique<plx_test::Server_process>(PLX_SERVER_PATH);
  // Kept apart from the process, because the second server has to listen on the same port for the
  // search to find it again.
  const std::uint16_t port = server->port();
  const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
  store.setValue(QStringLiteral("privateServers"), host);
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);

  w().startSearch();
  ASSERT_TRUE(search()->isRunning());
  // Cores in the count mean that the server is connected and working. Killing it earlier would
  // test a failed first connection and not a loss.
  ASSERT_TRUE(waitFor([&] { return search()->results->statistics.cpu_cores > 0; })) << server->output();
  // The pointer is used to the end of the test, so the tree has to change this item's text in
  // place; replacing the item would leave the pointer dangling.
  QStandardItem* item = w().projectModel->projectTreeModel.item(0)->child(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Search 1 (running)"));

  // SIGKILL cannot be handled, so the server gets no chance to say goodbye and the client has to
  // notice the broken connection.
  server->stop(SIGKILL);
  auto* notice = ui().startSearchTab->findChild<QLabel*>(QStringLiteral("serverNotice"));
  auto* resultsNotice = ui().viewResultsTab->findChild<QLabel*>(QStringLiteral("resultsServerNotice"));
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(resultsNotice, nullptr);
  const QString lost = QStringLiteral("Lost connection to ") + host + QStringLiteral(" (");
  // isVisible() needs the window shown and this tab in front, which is why the test arranged both
  // before the start.
  ASSERT_TRUE(waitFor([&] { return notice->isVisible() && notice->text().startsWith(lost); })) << notice->text().toStdString();
  EXPECT_TRUE(resultsNotice->text().startsWith(lost));
  // The results tab is not in front, so isVisible() would be false here. isHidden() tells whether
  // the label itself was hidden.
  EXPECT_FALSE(resultsNotice->isHidden());
  // Servers only, none reachable: paused by the connection, not running; no cores counted.
  EXPECT_TRUE(waitFor([&] { return item->text().startsWith(QStringLiteral("Search 1 (paused: ") + lost); }))
      << item->text().toStdString();
  EXPECT_TRUE(search()->isWaitingForServers());
  EXPECT_TRUE(waitFor([&] { return search()->results->statistics.cpu_cores == 0; }));
  EXPECT_NE(search()->results->log_text_copy().find(lost.toStdString()), std::string::npos);
  // A waiting search can still be ended by the user.
  EXPECT_TRUE(ui().stopButton->isEnabled());
  QCoreApplication::processEvents();
  ASSERT_TRUE(ui().startSearchTab->grab().save(
      QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("start_tab_lost_server.png"))));

  // Read while no server is connected and no cores are counted, so a later rise must come from the
  // server started next.
  const std::int64_t before = search()->results->statistics.evaluations;
  // The second server gets the old address and a certificate from the same test authority, the one
  // the stored CA file names, so the client accepts it without any change of its options.
  plx_test::Server_process again(PLX_SERVER_PATH,
                                 {"--listen", host.toStdString(), "--cert", files.write("server.pem", pki.server.certificate),
                                  "--key", files.write("server.key", pki.server.private_key), "--workers", "1",
                                  "--allow-any-client"},
                                 true);
  ASSERT_TRUE(again.wait_for_output("Listening on", std::chrono::seconds(20))) << again.output();
  // The three conditions must hold at the same moment: the notice gone, new evaluations, and cores
  // counted again.
  EXPECT_TRUE(waitFor([&] {
    return notice->isHidden() && search()->results->statistics.evaluations > before &&
           search()->results->statistics.cpu_cores > 0;
  })) << notice->text().toStdString() << again.output();
  // The whole text is compared, so nothing of the pause reason may be left behind.
  EXPECT_EQ(item->text(), QStringLiteral("Search 1 (running)"));
  EXPECT_TRUE(resultsNotice->isHidden());
  EXPECT_NE(search()->results->log_text_copy().find("Connection to the servers restored"), std::string::npos);
  w().stopSearch();
  EXPECT_FALSE(search()->isRunning());
}

// The time axis is logarithmic over a history of positive times, whether it grew while the
// search ran or came whole with a reopened project.
TEST_F(StartTab, TheProgressPlotsTimeAxisDependsOnTheHistoryAlone) {
  // Pairs of fitness and time: the times rise from 0.5 to 100 while the fitness falls from 2.0 to
  // 0.5. No time is zero, which a logarithmic axis could not place.
  const std::vector<std::pair<double, double>> history = {{2.0, 0.5}, {1.0, 10.0}, {0.8, 20.0}, {0.5, 100.0}};
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  PlotView& plot = *ui().progressPlot;
  // Without animation a single grab shows the final axes and not a step on the way to them.
  plot.enableAnimation(false);
  evo::Results& results = *search()->results;

  results.progress.progress = {{"a", {}}};
  for (const auto& [fitness, time] : history) {
    results.progress.progress[0].points.push_back({fitness, time, 0, 0});
    w().updateStartView();
    // Grabbing paints the plot, so the axis is worked out anew after each added point, as in a
    // running search.
    plot.grab();
  }
  EXPECT_TRUE(plot.logXActive()) << "grown";

  // Drops the view left by the first half, so the second history is judged on its own.
  plot.resetZoom();
  // A new series in place of the old one, filled with the same points before the first refresh, as
  // a reopened project would bring it.
  results.progress.progress = {{"b", {}}};
  for (const auto& [fitness, time] : history) results.progress.progress[0].points.push_back({fitness, time, 0, 0});
  w().updateStartView();
  plot.grab();
  EXPECT_TRUE(plot.logXActive()) << "whole";
  w().hide();
}

TEST_F(StartTab, Screenshot) {
  w().resize(1000, 800);
  w().show();
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  evo::Results& results = *search()->results;
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, so the time shown has a part in each unit.
  results.statistics.duration = boost::posix_time::seconds(3725);
  results.statistics.cpu_cores = 4;
  results.statistics.generations = 12345;
  results.statistics.evaluations = 123456789;
  results.progress.progress = {{"a", {{2.0, 1.0, 0, 0}, {1.0, 10.0, 0, 0}}},
                               {"b", {{0.8, 20.0, 0, 0}, {0.5, 100.0, 0, 0}}}};
  w().updateStartView();
  QCoreApplication::processEvents();
  const QImage shot = ui().startSearchTab->grab().toImage();
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("start_tab.png"));
  ASSERT_TRUE(shot.save(path));
  // Read back from the disk, so the checks that follow cover the saved file and not just the
  // picture in memory.
  const QImage loaded(path);
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(loaded.size(), ui().startSearchTab->size());
  EXPECT_GE(loaded.width(), 400);
  EXPECT_GE(loaded.height(), 300);
  QSet<QRgb> colours;
  // Samples one pixel in 7 each way and stops after the row in which a second colour turns up. One
  // colour throughout would mean a blank picture.
  for (int y = 0; y < loaded.height() && colours.size() < 2; y += 7)
    for (int x = 0; x < loaded.width(); x += 7) colours.insert(loaded.pixel(x, y));
  EXPECT_GE(colours.size(), 2);
  // The two entries of the history stay two series, although their times follow on from each
  // other.
  EXPECT_EQ(ui().progressPlot->model->seriesCount(), 2);
  // A window destroyed while shown reports its dock's hiding to a form already gone.
  w().hide();
}

}  // namespace
