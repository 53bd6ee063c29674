/*
 * Runs a SearchModel without a window and checks what it does from its signals, the project log,
 * the boxes it asks for and the usage counters in QSettings. A test builds settings and results,
 * gives both to a model with the fixture's log, calls startSearch and reads the outcome at once or
 * through waitFor, which keeps the event loop turning. The first tests cover local searches,
 * refused starts and seeded or resumed formulas; the later ones cover the cloud hour limit and
 * real server processes. QSettings, the worker thread override and the cloud hook outlive a model,
 * so the fixture resets them around each test.
 */
#include "desktop/views/search_model.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "evo/settings/example_data.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/solution/solution_support.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"
#include "net/client.hpp"
#include "support/line_settings.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/sheet/spreadsheet_import.hpp"
#include "utility/system_info.hpp"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {


// The lines of a log after their time stamps.
std::vector<std::string> logLines(const std::string& text) {
  // The text is cut after the first "> " of a line, so a message that holds "> " itself stays
  // whole behind its stamp; a line without one is kept as it is. The newline that ends the log
  // adds no empty entry, so back() is the last message written.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("> ");
    lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
  }
  return lines;
}

// Compares whole lines, so a message with something added before or after it does not count as
// found.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Turns the event loop until the condition holds. The model's timers and queued signals are
// delivered on this thread, so sleeping alone would never let them through. The condition is
// tested before the clock, so one that already holds returns true with no event handled, and it is
// called many times, so it must bear repetition. The deadline is looked at once per pass and can
// be overrun by the length of one pass.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Holds what the tests share: the scripted prompt that records boxes and progress windows, and the
// stream that receives the project log. Models are locals of the test bodies, so they are gone
// before these members are.
class SearchModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare counters with exact values such as 1, so counts left by an earlier test
    // would break them.
    QSettings().clear();
    hv::set_worker_thread_override(1);
  }
  void TearDown() override {
    // The cloud test passes a pointer to a hook that is a local of its body; it is taken back here
    // so that no later test reaches a destroyed object.
    setSearchModelCloud(nullptr, nullptr);
    hv::set_worker_thread_override(0);
    QSettings().clear();
  }
  plx_test::ScriptedPrompt prompt;
  std::ostringstream projectLog;
};

TEST_F(SearchModelTest, ALocalSearchStartsPausesResumesAndStops) {
  auto results = std::make_shared<evo::Results>("r");
  SearchModel model(plx_test::line_settings(50), results, &projectLog);
  QSignalSpy started(&model, &SearchModel::searchStarted);
  QSignalSpy pausedSpy(&model, &SearchModel::searchPaused);
  QSignalSpy unpaused(&model, &SearchModel::searchUnpaused);
  QSignalSpy updated(&model, &SearchModel::solutionsUpdated);
  QSignalSpy stopped(&model, &SearchModel::searchStopped);
  // Separate spies count signals but cannot tell which of two came first; one list written by both
  // connections can.
  std::vector<std::string> order;
  QObject::connect(&model, &SearchModel::searchUnpaused, [&] { order.push_back("unpaused"); });
  QObject::connect(&model, &SearchModel::solutionsUpdated, [&] { order.push_back("solutions"); });

  model.startSearch(QString(), false);
  ASSERT_TRUE(model.isRunning());
  // The spies are read straight after the call with no event loop turn between, so the signal has
  // to be emitted inside startSearch.
  ASSERT_EQ(started.count(), 1);
  EXPECT_FALSE(started.at(0).at(0).toBool());
  EXPECT_TRUE(model.pollTimer.isActive());
  // The depth must be back at 0 when the start returns; a view update left open would show here.
  EXPECT_EQ(viewUpdateDepth, 0);
  {
    const auto lines = logLines(projectLog.str());
    ASSERT_GE(lines.size(), 2u);
    const auto at = std::find(lines.begin(), lines.end(), "Search started: y = f(x)");
    ASSERT_NE(at, lines.end()) << projectLog.str();
    // Guards the step back to at - 1 below, which needs a line before the start message; that line
    // is the empty one setting this search off from earlier text.
    ASSERT_NE(at, lines.begin());
    EXPECT_EQ(*(at - 1), "");
  }
  // The same lines reach the results' log text.
  EXPECT_NE(results->log_text_copy().find("Search started: y = f(x)"), std::string::npos);

  // pauseSearch is a toggle: this call pauses, and the same call below lets the search go on.
  model.pauseSearch();
  EXPECT_TRUE(model.isPaused());
  EXPECT_EQ(pausedSpy.count(), 1);
  // Updates may have come in already while the search ran, so only the difference made by
  // unpausing is checked.
  const int updatesBefore = updated.count();
  order.clear();
  model.pauseSearch();
  EXPECT_FALSE(model.isPaused());
  EXPECT_EQ(unpaused.count(), 1);
  EXPECT_EQ(updated.count(), updatesBefore + 1);
  // Listeners hear that the search goes on before they are handed the solutions.
  EXPECT_EQ(order, (std::vector<std::string>{"unpaused", "solutions"}));

  // The search finds its way to a front while it runs.
  ASSERT_TRUE(waitFor([&] { return !results->solutions.front.empty(); }));

  model.stopSearch();
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_FALSE(model.pollTimer.isActive());
  const auto lines = logLines(projectLog.str());
  EXPECT_TRUE(contains(lines, "Search paused"));
  EXPECT_TRUE(contains(lines, "Search unpaused"));
  EXPECT_EQ(lines.back(), "Search stopped");
  // One progress window was opened for the stop, and it is closed again by the time stopSearch
  // returns.
  ASSERT_EQ(prompt.progresses.size(), 1u);
  EXPECT_EQ(prompt.progresses[0]->setup.title, "Stop Search");
  EXPECT_EQ(prompt.progresses[0]->setup.label, "Stopping Search");
  EXPECT_EQ(prompt.progresses[0]->setup.maximum, 10000);
  EXPECT_EQ(prompt.progresses[0]->setup.modality, Qt::WindowModal);
  EXPECT_FALSE(prompt.progresses[0]->open);

  // Usage counters: one search; the example rule does not apply to this data set.
  QSettings store;
  EXPECT_EQ(store.value("ClientInfo/searches").toInt(), 1);
  EXPECT_EQ(store.value("ClientInfo/realSearches").toInt(), 1);
  EXPECT_EQ(store.value("ClientInfo/lastRealSearch").toString().size(), 20);
  // The default of 0 lets a key that was never written pass as well as a stored zero.
  EXPECT_EQ(store.value("ClientInfo/cloudSearches", 0).toInt(), 0);

  // Stopped: pause does nothing and returns at once; a second stop says nothing.
  model.pauseSearch();
  EXPECT_FALSE(model.isPaused());
  model.stopSearch();
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_EQ(logLines(projectLog.str()).back(), "Search stopped");
}

// Pausing and stopping before any start must leave no trace: no signal, no log line and no
// progress window.
TEST_F(SearchModelTest, AnIdleModelOnlyStopsItsTimer) {
  SearchModel model(plx_test::line_settings(50), std::make_shared<evo::Results>("r"), &projectLog);
  QSignalSpy stopped(&model, &SearchModel::searchStopped);
  model.pauseSearch();
  model.stopSearch();
  EXPECT_EQ(stopped.count(), 0);
  EXPECT_TRUE(projectLog.str().empty());
  EXPECT_TRUE(prompt.progresses.empty());
}

TEST_F(SearchModelTest, EmptyTrainingDataGivesItsBoxAndStartsNothing) {
  auto results = std::make_shared<evo::Results>("r");
  // A marker text: finding it unchanged after the refusal shows that the results' log was neither
  // cleared nor added to.
  results->log_text = "kept\n";
  SearchModel model(plx_test::line_settings(0), results, &projectLog);
  QSignalSpy started(&model, &SearchModel::searchStarted);
  model.startSearch(QString(), false);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
  EXPECT_EQ(prompt.messages[0].shown.title, "Data Too Small");
  EXPECT_EQ(prompt.messages[0].shown.text,
            "The final training data set is empty. This may happen if the data has a column that contain "
            "missing or non-numeric values. Delete this column from the spreadsheet or select a missing-values "
            "policy in the Prepare Data view, then try again.");
  // The refusal comes before a client is made, so there is nothing to stop or clean up afterwards.
  EXPECT_FALSE(model.client);
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(started.count(), 0);
  EXPECT_EQ(results->log_text_copy(), "kept\n");
  EXPECT_FALSE(model.pollTimer.isActive());
}

// Fewer rows than the fewest parameters a model of the target can have (one coefficient per
// function and the noise scale): refused before anything starts, saying how many rows there
// are and how many it needs; as many rows as that start.
TEST_F(SearchModelTest, TooFewRowsForTheSimplestModelAreRefusedWithBothCounts) {
  struct Case {
    int rows;
    const char* relation;
    std::string refusal;  // empty when the search starts
  };
  const std::string tail = " parameters to fit, and fewer rows than parameters leave nothing to judge a fit by. Add rows of "
                           "data, then try again.";
  // The least number of rows is the number of functions plus one. For y = f(x) that is 1 + 1 = 2,
  // so 1 row is refused and 2 start; for f(x) + g(x) it is 2 + 1 = 3. With delay(x, 2) the first 2
  // of 3 rows have no lagged value, which leaves 1 where 2 are needed, and the message then gives
  // both the total and the usable count.
  const Case cases[] = {
      {1, "y = f(x)",
       "The final training data set has 1 row, and a search needs at least 2 rows: the simplest model of the target "
       "has 2" + tail},
      {2, "y = f(x)", ""},
      {2, "y = f(x) + g(x)",
       "The final training data set has 2 rows, and a search needs at least 3 rows: the simplest model of the "
       "target has 3" + tail},
      {3, "y = f(x) + g(x)", ""},
      // Lagged values leave the first rows out of every fit.
      {3, "y = f(delay(x, 2))",
       "The final training data set has 3 rows, 1 of them after the first rows that lagged values need, and a search "
       "needs at least 2 rows: the simplest model of the target has 2" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + c.relation);
    // The prompt belongs to the fixture and gathers boxes over all cases; without this the second
    // refusal would find two messages instead of one.
    prompt.messages.clear();
    auto results = std::make_shared<evo::Results>("r");
    results->log_text = "kept\n";
    SearchModel model(plx_test::line_settings(c.rows, c.relation), results, &projectLog);
    QSignalSpy started(&model, &SearchModel::searchStarted);
    model.startSearch(QString(), false);
    if (c.refusal.empty()) {
      EXPECT_TRUE(model.isRunning());
      // The streamed part is evaluated only when the check fails, that is when a message exists,
      // so at(0) does not throw on the empty list.
      EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.at(0).shown.text.toStdString();
      model.stopSearch();
      continue;
    }
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
    EXPECT_EQ(prompt.messages[0].shown.title, "Data Too Small");
    EXPECT_EQ(prompt.messages[0].shown.text.toStdString(), c.refusal);
    EXPECT_FALSE(model.client);
    EXPECT_FALSE(model.isRunning());
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(results->log_text_copy(), "kept\n");
    // A refused start leaves the front empty too, so no half-begun search shows up as results.
    EXPECT_TRUE(results->solutions.front.empty());
  }
}

// A search on the example table of a new project is counted, but not as a real search.
TEST_F(SearchModelTest, TheBuiltInExampleIsNoRealSearch) {
  // The settings are built from the example table by way of the spreadsheet parser, so the data
  // are recognised from the table's content and not from a flag set by the test.
  hv::Spreadsheet_parse_result record;
  const hv::Spreadsheet_data parsed =
      hv::parse_spreadsheet(record, evo::make_example_spreadsheet(evo::example_rows, 3));
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->set_variables_from_spreadsheet(parsed);
  settings->set_search_relation(math::Expression::from_string("y = f(x)", settings->context), true);
  SearchModel model(settings, std::make_shared<evo::Results>("r"), &projectLog);
  model.startSearch(QString(), false);
  ASSERT_TRUE(model.isRunning()) << projectLog.str();
  model.stopSearch();
  QSettings store;
  EXPECT_EQ(store.value("ClientInfo/searches").toInt(), 1);
  // The keys must be absent, not merely zero: a search on the example writes neither the count nor
  // the time of a real search.
  EXPECT_FALSE(store.contains("ClientInfo/realSearches"));
  EXPECT_FALSE(store.contains("ClientInfo/lastRealSearch"));
}

// The relation "y = x" is well formed but leaves nothing to search for. Here the start throws
// instead of showing a box, so a caller has to be ready for both kinds of refusal.
TEST_F(SearchModelTest, ARelationWithoutAFunctionIsRefusedAndLeavesTheModelIdle) {
  SearchModel model(plx_test::line_settings(50, "y = x"), std::make_shared<evo::Results>("r"), &projectLog);
  try {
    model.startSearch(QString(), false);
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // does not swallow it.
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The search relation must contain at least one function");
  }
  EXPECT_FALSE(model.isRunning());
  EXPECT_FALSE(model.pollTimer.isActive());
  // The exception must not leave a view update open either; the depth is 0 again after it has
  // passed through startSearch.
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST_F(SearchModelTest, PriorSolutionsAreSeededOrShownEscaped) {
  auto settings = plx_test::line_settings(50);
  // One prior that can be read and two that cannot: zz is no variable of the data, and the third
  // is no formula but looks like markup. Each bad one is reported and skipped, and the search
  // starts all the same.
  settings->seed_strings = {{"2*x+1"}, {"zz+1"}, {"<b>x"}};
  SearchModel model(settings, std::make_shared<evo::Results>("r"), &projectLog);
  model.startSearch(QString(), false);
  EXPECT_TRUE(model.isRunning());
  const auto lines = logLines(projectLog.str());
  bool seeded = false;
  // rfind with position 0 tests for a prefix. The formula behind it is not compared, because it
  // need not be written back in the form it was typed.
  for (const auto& l : lines) seeded |= l.rfind("Seeding solution: ", 0) == 0;
  EXPECT_TRUE(seeded) << projectLog.str();
  EXPECT_TRUE(contains(lines, "Couldn't seed solution: zz+1"));
  // The log keeps the text as typed, while the box below shows rich text and must escape it: <b>x
  // becomes &lt;b&gt;x there, or it would be taken for a tag.
  EXPECT_TRUE(contains(lines, "Couldn't seed solution: <b>x"));
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Prior Solution");
  EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Warning);
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith(
      "<p>Unable to interpret the prior solution:</p><p>zz+1</p><p>based on the current variables and Target "
      "Expression. The solution will be ignored in this search.</p>"));
  EXPECT_TRUE(prompt.messages[0].shown.text.contains("prior-solutions\">click here</a>"));
  EXPECT_TRUE(prompt.messages[1].shown.text.contains("<p>&lt;b&gt;x</p>"));
  model.stopSearch();
}

// Formulas found before an edit of the values read the same columns: a resumed run starts from
// them, scores them on the new values and holds results found on these.
TEST_F(SearchModelTest, ResultsFromBeforeAnEditOfTheValuesSeedAResumedRun) {
  auto settings = plx_test::line_settings(50);
  auto results = std::make_shared<evo::Results>("r");
  SearchModel model(settings, results, &projectLog);
  evo::Individual<evo::Solution> member;
  member.encoding.equations.push_back(plx_test::program_of("2*x + 1", results->search_context.function_context.at(0)));
  results->solutions.front.emplace_back(member, std::array<double, 2>{0.0, 5.0});
  // A resume reads the saved strings, so the front is turned into strings first; the mark then
  // ties the results to the data values as they are before the edit.
  results->save_resume_strings();
  evo::mark_found_on_current_data(*results, *settings);
  // One changed cell is enough to give the data another digest. The value is written straight into
  // the column, so the statistics are brought up to date by hand.
  settings->data_original->series[0].x[2][0] = 91;
  settings->data_original->update_stats();
  // The precondition of the test: without a recognised mismatch the resume below would prove
  // nothing about edited data.
  ASSERT_TRUE(evo::found_on_other_data(*results, *settings));

  // The second argument asks to go on from the results. Their formulas are then logged as
  // "Resuming solution", apart from the "Seeding solution" lines of the user's priors.
  model.startSearch(QString(), true);
  EXPECT_TRUE(model.isRunning());
  bool resumed = false;
  for (const auto& l : logLines(projectLog.str())) resumed |= l.rfind("Resuming solution: ", 0) == 0;
  EXPECT_TRUE(resumed) << projectLog.str();
  // The digest already matches the edited data while the search runs, so the start renews the mark
  // and does not leave it to the stop.
  EXPECT_EQ(results->data_digest, evo::data_values_digest(*settings->data_original));
  model.stopSearch();
  EXPECT_FALSE(evo::found_on_other_data(*results, *settings));
}

TEST_F(SearchModelTest, ACloudSearchPastItsHourLimitIsStoppedAndTheCloudAskedOnce) {
  // The hour passes by advancing this clock, so the limit is reached without real waiting.
  plx_test::ManualClock clock;
  auto record = std::make_shared<evo::Cloud_settings>();
  record->access_key = "AKIDEXAMPLE";
  record->secret_key = "secret";
  boost::property_tree::ptree instance;
  instance.put("instanceState.code", "16");
  record->servers.push_back(instance);
  plx_test::FakeCloudShutdown hook;
  // The cloud record and the hook are set before the start, which counts the search as a cloud
  // search right away.
  setSearchModelCloud(record, &hook);
  QSettings().setValue("cloudSearchHourLimit", 1);

  SearchModel model(plx_test::line_settings(50), std::make_shared<evo::Results>("r"), &projectLog);
  QSignalSpy stopped(&model, &SearchModel::searchStopped);
  model.startSearch(QString(), false);
  EXPECT_EQ(QSettings().value("ClientInfo/cloudSearches").toInt(), 1);

  // The limit is 1 hour. At 59 minutes a poll asks for nothing; one more minute makes exactly 60,
  // which already counts as reached, and the poll asks the cloud to shut down.
  clock.advance(std::chrono::minutes(59));
  model.pollResults();
  EXPECT_EQ(hook.calls.load(), 0);
  clock.advance(std::chrono::minutes(1));
  model.pollResults();
  EXPECT_EQ(hook.calls.load(), 1);
  EXPECT_TRUE(contains(logLines(projectLog.str()), "Shutting down cloud instances (current setting: 1 hours)"));
  // The stop comes from a zero-delay timer; its last poll asks the cloud no second time.
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  EXPECT_FALSE(model.isRunning());
  EXPECT_EQ(hook.calls.load(), 1);
  // An hour of search on the cloud was counted.
  EXPECT_GT(QSettings().value("ClientInfo/cloudSearchHours").toDouble(), 0.99);
}

// Where a search runs: the servers as one group, the last one connected with the others as its
// fail-over hosts, and half as many participants as servers.
TEST_F(SearchModelTest, ServersFormOneGroupBehindTheLastOne) {
  plx_test::Pem_directory files;
  // The client checks the servers against this authority, so the setting has to be stored before
  // the search connects.
  QSettings().setValue("searchServerCaFile", QString::fromStdString(files.write("ca.pem", plx_test::test_pki().ca.certificate)));
  std::vector<std::unique_ptr<plx_test::Server_process>> servers;
  for (int i = 0; i < 4; ++i) servers.push_back(std::make_unique<plx_test::Server_process>(PLX_SERVER_PATH));
  auto host = [&](int i) { return "127.0.0.1:" + std::to_string(servers[static_cast<std::size_t>(i)]->port()); };
  struct Case {
    int count;
    std::string line;  // what the connected server receives with command 200
  };
  // With 3 servers the client connects to server 2 and passes on 0 and 1, and 3 / 2 rounds down to
  // 1 participant. With 4 it connects to server 3, passes on 0, 1 and 2, and has 4 / 2 = 2
  // participants.
  const std::vector<Case> cases = {
      {3, "Hosts received: [" + host(0) + ", " + host(1) + "], participant 1 of 1"},
      {4, "Hosts received: [" + host(0) + ", " + host(1) + ", " + host(2) + "], participant 1 of 2"},
  };
  for (const Case& c : cases) {
    std::string list;
    for (int i = 0; i < c.count; ++i) list += (i > 0 ? ", " : "") + host(i);
    auto settings = plx_test::line_settings(50);
    settings->seed_strings = {{"2*x+1"}};
    SearchModel model(settings, std::make_shared<evo::Results>("r"), &projectLog);
    model.startSearch(QString::fromStdString(list), false);
    // The connected server differs between the cases, 2 and then 3, so the output waited for
    // cannot be left over from the case before.
    const auto& last = *servers[static_cast<std::size_t>(c.count - 1)];
    EXPECT_TRUE(last.wait_for_output(c.line, std::chrono::seconds(20))) << last.output();
    // The prior reached the server with tag 0, and no local search runs beside it.
    EXPECT_TRUE(last.wait_for_output("Seed 0 queued: ", std::chrono::seconds(20))) << last.output();
    EXPECT_FALSE(model.client->local_search);
    ASSERT_TRUE(waitFor([&] { return model.client->is_connected(); }));
    // Polled by hand once connected, so that the time is booked to the private servers. Hardly any
    // time has passed, so only the presence of the key is checked, not its value.
    model.pollResults();
    EXPECT_TRUE(QSettings().contains("ClientInfo/privateCloudSearchHours"));
    model.stopSearch();
    EXPECT_FALSE(model.isRunning());
  }
  // Without servers and without "enableLocalSearch" the search runs here, alone.
  SearchModel model(plx_test::line_settings(50), std::make_shared<evo::Results>("r"), &projectLog);
  // An empty host list selects the local search: one participant and no connection at all.
  model.startSearch(QString(), false);
  EXPECT_TRUE(model.client->local_search);
  EXPECT_EQ(model.client->participant_count, 1);
  EXPECT_EQ(model.client->connection_count(), 0u);
  model.stopSearch();
}

// The hours a private server earned stay counted when it goes away; later polls count the
// search as a plain one.
TEST_F(SearchModelTest, AServerThatGoesAwayKeepsTheHoursItWasCounted) {
  plx_test::ManualClock clock;
  plx_test::Pem_directory files;
  QSettings().setValue("searchServerCaFile", QString::fromStdString(files.write("ca.pem", plx_test::test_pki().ca.certificate)));
  auto server = std::make_unique<plx_test::Server_process>(PLX_SERVER_PATH);
  SearchModel model(plx_test::line_settings(50), std::make_shared<evo::Results>("r"), &projectLog);
  model.startSearch(QString::fromStdString("127.0.0.1:" + std::to_string(server->port())), false);
  // The connection has to stand before the clock moves, or the half hour would be booked as plain
  // search time.
  ASSERT_TRUE(waitFor([&] { return model.client->is_connected(); }));
  clock.advance(std::chrono::minutes(30));
  model.pollResults();
  QSettings store;
  // Time with a connected private server goes into both counters: its own and the total of all
  // search hours.
  EXPECT_DOUBLE_EQ(store.value("ClientInfo/privateCloudSearchHours").toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(store.value("ClientInfo/searchHours").toDouble(), 0.5);

  // A killed process gets no chance to take leave of the client, which has to notice the loss of
  // the connection by itself.
  server->stop(SIGKILL);
  // The loss must be seen before the clock moves on, or the next half hour would still go to the
  // server.
  ASSERT_TRUE(waitFor([&] { return !model.client->is_connected(); }));
  clock.advance(std::chrono::minutes(30));
  model.pollResults();
  // The second half hour adds to the total alone: 0.5 + 0.5 = 1.0 hours of search, of which 0.5
  // stay with the private server.
  EXPECT_DOUBLE_EQ(store.value("ClientInfo/privateCloudSearchHours").toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(store.value("ClientInfo/searchHours").toDouble(), 1.0);
  model.stopSearch();
  EXPECT_FALSE(model.isRunning());
}

// A server that cannot be reached: with local cores the search goes on here and only the notice
// tells of the server; with servers alone it waits for one, shown as paused by the connection.
TEST_F(SearchModelTest, AnUnreachableServerIsNoticedAndLocalCoresCarryOn) {
  // Binding to port 0 lets the system pick a free port; closing the acceptor leaves that port with
  // no listener, so a connection to it is refused at once instead of timing out.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  acceptor.close();
  const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
  const QString notice = QStringLiteral("Lost connection to %1 (connection refused)").arg(host);
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "with local cores" : "servers only");
    QSettings().setValue("enableLocalSearch", local);
    SearchModel model(plx_test::line_settings(50), std::make_shared<evo::Results>("r"), &projectLog);
    QSignalSpy changed(&model, &SearchModel::serversChanged);
    model.startSearch(host, false);
    // Both are awaited: the notice text and at least one serversChanged signal, without which a
    // view would not know to show it.
    ASSERT_TRUE(waitFor([&] { return model.serverNotice() == notice && changed.count() > 0; }))
        << model.serverNotice().toStdString() << projectLog.str();
    EXPECT_TRUE(model.isRunning());
    // The search counts as running in both cases; only without local cores is it also waiting,
    // since nothing else can do the work.
    EXPECT_EQ(model.isWaitingForServers(), !local);
    EXPECT_EQ(bool(model.client->local_search), local);
    EXPECT_TRUE(contains(logLines(projectLog.str()), notice.toStdString())) << projectLog.str();
    if (local) {
      // Cores are reported only once the local search has begun its work, so this is waited for
      // and not checked at once.
      EXPECT_TRUE(waitFor([&] { return model.results->statistics.cpu_cores > 0; }));
    }
    model.stopSearch();
    EXPECT_FALSE(model.isRunning());
    // The notice belongs to the running search and is cleared by the stop, so an idle model does
    // not go on telling of a lost server.
    EXPECT_TRUE(model.serverNotice().isEmpty());
  }
}

}  // namespace
