// The start tab's parts that need no window: rate windows, statistics table, progress plot,
// the checks and warnings of a start, the survey invitation and the note after a stop.

#include "desktop/plot/plot_helpers.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/start_view.hpp"
#include "evo/settings/results.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using boost::posix_time::seconds;
using boost::property_tree::ptree;

// The rate windows are state shared across tables and results, so they are cleared on entry,
// against samples left by an earlier test, and on exit, even when a failed ASSERT returns early.
struct RateWindowsReset {
  RateWindowsReset() { resetRateWindows(); }
  ~RateWindowsReset() { resetRateWindows(); }
};

// With a capacity of 3, the fourth push drops the oldest value: 1, 2, 3, 10 leaves 2, 3, 10, whose
// mean is 15 / 3 = 5. An empty window has the mean 0 rather than a division by zero.
TEST(StartView, MovingAverageKeepsTheLastValues) {
  MovingAverage window(3);
  EXPECT_EQ(window.mean(), 0.0);
  for (double x : {1.0, 2.0, 3.0, 10.0}) window.push(x);
  EXPECT_EQ(window.size(), 3u);
  EXPECT_DOUBLE_EQ(window.mean(), 5.0);
}

QString text(const QStandardItemModel& table, int row, int column = 1) {
  const QStandardItem* item = table.item(row, column);
  return item ? item->text() : QStringLiteral("<none>");
}

TEST(StartView, StatisticsTableLabelsAndFreshValues) {
  RateWindowsReset reset;
  QStandardItemModel table;
  evo::Results results;
  fillStatisticsTable(table, results);
  // These must be ASSERTs: the loop below dereferences the item of rows 0 to 11 and would crash on
  // a shorter table.
  ASSERT_EQ(table.rowCount(), 12);
  ASSERT_EQ(table.columnCount(), 2);
  const QStringList labels = {"Time", "    Search time", "    CPU cores", "Performance", "    Generations",
                              "    Generations/sec", "    Formula evaluations", "    Evaluations/sec",
                              "Confidence", "    Stability", "    Maturity", "    Percent converged"};
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(text(table, row, 0), labels[row]) << row;
    // Headings are recognised by their 10 point font. Comparing the two booleans checks both
    // directions: a heading must have that size and a value row must not.
    const bool heading = row == 0 || row == 3 || row == 8;
    EXPECT_EQ(table.item(row, 0)->font().pointSize() == 10, heading) << row;
    if (heading) {
      EXPECT_EQ(text(table, row), QString()) << row;
    }
  }
  // The heading rows 0, 3 and 8 are left out. The expected texts are exact, including the space
  // that ends the duration.
  const std::vector<std::pair<int, QString>> fresh = {{1, "0s "}, {2, "0"}, {4, "0"},   {5, "0"},
                                                      {6, "0"},   {7, "0.00 M"}, {9, "0%"}, {10, "0%"},
                                                      {11, "0%"}};
  for (const auto& [row, expected] : fresh) EXPECT_EQ(text(table, row), expected) << row;
}

TEST(StartView, StatisticsFormats) {
  struct Case {
    const char* what;
    std::int64_t generations;
    std::int64_t evaluations;
    int row;
    QString expected;
  };
  // The two counts differ in precision once they switch to exponent form: 12345678 generations
  // keep four decimals, 12345 evaluations only one. Counts of 1234 stay plain in both rows.
  const std::vector<Case> cases = {
      {"large generation count", 12345678, 0, 4, "1.2346e7"},
      {"small generation count", 1234, 0, 4, "1234"},
      {"large evaluation count", 0, 12345, 6, "1.2e4"},
      {"small evaluation count", 0, 1234, 6, "1234"},
  };
  for (const Case& c : cases) {
    // Filling a table also adds a sample to the rate windows, so the reset is made anew for each
    // case.
    RateWindowsReset reset;
    QStandardItemModel table;
    evo::Results results;
    results.statistics.generations = c.generations;
    results.statistics.evaluations = c.evaluations;
    fillStatisticsTable(table, results);
    EXPECT_EQ(text(table, c.row), c.expected) << c.what;
  }

  RateWindowsReset reset;
  QStandardItemModel table;
  evo::Results results;
  // 3725 seconds are 3600 + 120 + 5, which gives "1h 2m 5s ".
  results.statistics.duration = seconds(3725);
  results.statistics.cpu_cores = 6;
  results.statistics.evaluations = 1000000000;
  // Derived as (1000000000 - 876550000) / 1000000000 = 0.12345, the share of the evaluations made
  // since the last improvement; the table shows it with one decimal as 12.3%.
  results.statistics.last_improved_evals = 876550000;  // stability 0.12345
  // The window was just reset and the table is filled once, so the mean equals this single sample,
  // 2.50 M.
  results.statistics.evaluations_rate = 2500000;
  results.progress.add_entry({1.0, 1.0, 0.0, 0.0}, "a");
  results.progress.add_entry({1.0, 2.0, 22839.0, 0.0}, "");  // 45.678 % converged
  fillStatisticsTable(table, results);
  EXPECT_EQ(text(table, 1), QStringLiteral("1h 2m 5s "));
  EXPECT_EQ(text(table, 2), QStringLiteral("6"));
  EXPECT_EQ(text(table, 7), QStringLiteral("2.50 M"));
  EXPECT_EQ(text(table, 9), QStringLiteral("12.3%"));
  EXPECT_EQ(text(table, 11), QStringLiteral("45.7%"));
}

TEST(StartView, RateRowsShowTheMeanOfTheLastTenRefreshes) {
  RateWindowsReset reset;
  QStandardItemModel table;
  evo::Results results;
  results.statistics.generation_rate = 500;
  // Each fill counts as one refresh, so ten of them leave the window holding nothing but 500.
  for (int i = 0; i < 10; ++i) fillStatisticsTable(table, results);
  EXPECT_EQ(text(table, 5), QStringLiteral("500"));
  // One zero replaces the oldest of the ten samples: 9 * 500 / 10 = 450.
  results.statistics.generation_rate = 0;
  fillStatisticsTable(table, results);
  EXPECT_EQ(text(table, 5), QStringLiteral("450"));
  // The windows outlive the table and the results: another search continues them.
  QStandardItemModel other;
  // Fresh results add a second zero to the same window, hence 8 * 500 / 10 = 400 although this
  // table was never filled before.
  fillStatisticsTable(other, evo::Results());
  EXPECT_EQ(text(other, 5), QStringLiteral("400"));
}

TEST(StartView, ProgressPlotHasOneLinePerLabelWithGaps) {
  PlotModel plot;
  // A leftover series of another kind, to show that filling the progress plot also clears function
  // series.
  plot.addFunctionSeries(QStringLiteral("stale"), FunctionSeries());
  evo::Progress_history history;
  // The label x comes back after y, so its second run must join the existing line instead of
  // starting a new one. In each entry the first number ends up on the vertical axis and the second
  // on the horizontal one.
  history.progress = {{"x", {{3.0, 1.0, 0, 0}, {2.0, 2.0, 0, 0}}},
                      {"y", {{1.5, 3.0, 0, 0}}},
                      {"x", {{1.0, 4.0, 0, 0}}}};
  fillProgressPlot(plot, history);
  // Labels are listed once, in the order in which they first appear.
  EXPECT_EQ(plot.order, (QList<QString>{"x", "y"}));
  EXPECT_TRUE(plot.functionSeries.isEmpty());
  const PointSeries& x = plot.pointSeries[QStringLiteral("x")];
  // Two points of the first run, one separator and one point of the second run make four. The
  // ASSERT guards the indexing below.
  ASSERT_EQ(x.points.size(), 4);
  EXPECT_EQ(x.points[0], QPointF(1.0, 3.0));
  // The separator between the runs is a point with NaN in both coordinates. It needs isnan, as NaN
  // never compares equal to itself.
  EXPECT_TRUE(std::isnan(x.points[2].x()) && std::isnan(x.points[2].y()));
  EXPECT_EQ(x.points[3], QPointF(4.0, 1.0));
  // The bounds must skip the separator: the real points (1, 3), (2, 2) and (4, 1) span 1 to 4
  // across and 1 to 3 upwards.
  EXPECT_EQ(x.bounds(), QRectF(QPointF(1.0, 1.0), QPointF(4.0, 3.0)));
  EXPECT_TRUE(x.style.showLine);
  EXPECT_FALSE(x.style.showPoints);
  EXPECT_EQ(x.style.lineWidth, 2.0);
  // The colour index follows the label's place in the order, not the run: x keeps 0 in spite of
  // its two runs, and y gets 1.
  EXPECT_EQ(x.style.lineColor, indexedColor(0, 12));
  EXPECT_EQ(plot.pointSeries[QStringLiteral("y")].style.lineColor, indexedColor(1, 12));

  // Rebuilt from scratch: nothing of the last refresh survives.
  history.progress.resize(1);
  // Only the first run of x is left, so there are two points and no separator before or after
  // them.
  fillProgressPlot(plot, history);
  EXPECT_EQ(plot.order, (QList<QString>{"x"}));
  EXPECT_EQ(plot.pointSeries[QStringLiteral("x")].points.size(), 2);
  fillProgressPlot(plot, evo::Progress_history());
  EXPECT_EQ(plot.seriesCount(), 0);
}

TEST(StartView, RelationChecks) {
  math::Context context;
  context.add_variable("x", 1);
  context.add_variable("y", 2);
  math::Expression call;
  call.op.id = math::op::FUNCTION;  // f(), no equation
  math::Expression equation;
  equation.op.id = math::op::EQUATION_EQUAL;
  // The left side is only a placeholder; the root operator is what makes this an equation.
  equation.args = {math::Expression(), call};

  const QString notEquation = relationProblem(call, 1);
  EXPECT_TRUE(notEquation.startsWith(
      QStringLiteral("<p>The Target Expression must be a valid equality, such as y = f(x).</p>")));
  // The number of functions is the caller's to supply: this equation does contain a function node,
  // yet a count of 0 still yields the message about a missing function.
  const QString noFunction = relationProblem(equation, 0);
  EXPECT_TRUE(noFunction.startsWith(QStringLiteral(
      "<p>The Target Expression must contain at least one function (<i>f</i>) to search for, such as "
      "<i>y = f(x)</i>.</p>")));
  // Both problems end in the same help link, so the test checks the start of each message above
  // and the shared part here.
  for (const QString& message : {notEquation, noFunction}) {
    EXPECT_TRUE(message.contains(QStringLiteral("View how to use the Target Expression, ")));
    EXPECT_TRUE(message.contains(QStringLiteral(">click here</a>")));
    EXPECT_TRUE(message.contains(QStringLiteral("<a href=\"help:/target-expression\">")));
  }
  // An empty string is the answer for a relation that can be searched.
  EXPECT_EQ(relationProblem(equation, 1), QString());
}

TEST(StartView, SurveyInvitationOnlyForWebAddressesEscaped) {
  ptree update;
  EXPECT_EQ(surveyInvitation(update, 100), QString());  // no survey branch
  update.put("survey.url", "https://example.org/s?a=1&b=2");
  // Without survey.min_real_searches the invitation needs 10 searches: 9 are too few, 10 are
  // enough.
  EXPECT_EQ(surveyInvitation(update, 9), QString());
  // The address is placed in an HTML attribute, so its "&" has to come out as "&amp;".
  EXPECT_EQ(surveyInvitation(update, 10),
            QStringLiteral("Tell us how you use Plexadyne while your search continues, "
                           "<a href=\"https://example.org/s?a=1&amp;b=2\">click here</a>."));
  update.put("survey.min_real_searches", 3);
  // A configured minimum replaces the 10 and is inclusive: 3 searches suffice, 2 do not.
  EXPECT_NE(surveyInvitation(update, 3), QString());
  EXPECT_EQ(surveyInvitation(update, 2), QString());
  // The count of 100 is far above the minimum of 3 set before, so an empty result here can only
  // come from the address.
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "", "not a url at all"}) {
    update.put("survey.url", refused);
    EXPECT_EQ(surveyInvitation(update, 100), QString()) << refused;
  }
  update.put("survey.url", "http://example.org/\"><script>");
  const QString odd = surveyInvitation(update, 100);
  // The check holds whether the address is refused or escaped; what must not appear is the raw
  // quote and bracket that would end the link's attribute and open a tag.
  EXPECT_FALSE(odd.contains(QStringLiteral("\"><script>")));
}

// The factor is 128 divided by the cores, rounded: 128 / 4 = 32, 128 / 5 = 25.6 becomes 26, 128 /
// 8 = 16. Three minutes are long enough for the note and two are not. At 128 cores the action is
// keep, which is distinct from hide. The special Boost durations need their own cases: positive
// infinity counts as a long search, while an undefined or negative infinite time hides the note.
TEST(StartView, StopNote) {
  using boost::posix_time::time_duration;
  struct Case {
    const char* what;
    bool cloud;
    time_duration time;
    int cores;
    StopNote::Action action;
    QString text;
  };
  const QString note = QStringLiteral("You could search <b>%1x</b> deeper by enabling the cloud.");
  const std::vector<Case> cases = {
      {"3 minutes on 4 cores", false, seconds(180), 4, StopNote::show, note.arg(32)},
      {"5 cores rounds up", false, seconds(180), 5, StopNote::show, note.arg(26)},
      {"2 minutes", false, seconds(120), 4, StopNote::hide, {}},
      {"the cloud in use", true, seconds(600), 4, StopNote::hide, {}},
      {"no cores known", false, seconds(180), 0, StopNote::hide, {}},
      {"128 cores", false, seconds(180), 128, StopNote::keep, {}},
      {"endless", false, time_duration(boost::posix_time::pos_infin), 8, StopNote::show, note.arg(16)},
      {"undefined", false, time_duration(boost::posix_time::not_a_date_time), 8, StopNote::hide, {}},
      {"negative infinity", false, time_duration(boost::posix_time::neg_infin), 8, StopNote::hide, {}},
  };
  for (const Case& c : cases) {
    const StopNote result = stopNote(c.cloud, c.time, c.cores);
    EXPECT_EQ(result.action, c.action) << c.what;
    EXPECT_EQ(result.text, c.text) << c.what;
  }
}

// A search over x, y and z, prepared as the project model prepares it.
struct WarningsFixture {
  plx_test::ProjectModelFixture f;
  std::shared_ptr<evo::Desktop_settings> settings;

  // The order matters: the table must be open before the relation is parsed, since its names are
  // looked up in the settings' context, and the datasets are prepared last, once the relation is
  // set. A parse result of -1 means success.
  explicit WarningsFixture(const std::string& table, const char* relation) {
    f.open(plx_test::projectOf({table}));
    settings = f.model.currentSettings();
    math::Expression parsed;
    EXPECT_EQ(math::parse_expression(relation, settings->context, parsed), -1) << relation;
    settings->set_search_relation(parsed, true);
    settings->update_effective_datasets(true);
  }
  // Preparation replaces a missing value unless the variable's method keeps it missing.
  void keepMissing(int variable) {
    settings->variable_options[variable].missing = true;
    settings->variable_options[variable].missing_method = 2;
    // The constructor has already prepared the data under the old options, so it must be prepared
    // again for the missing values to stay.
    settings->update_effective_datasets(true);
  }
  QStringList texts() const {
    QStringList out;
    // Type and text are joined into one line, so that a single comparison covers both as well as
    // the order of the warnings.
    for (const DataWarning& w : dataWarnings(*settings)) out << w.type + QStringLiteral(": ") + w.text;
    return out;
  }
};

std::string table(const char* xName = "x") {
  // x plain, y of a large scale, z with an outlier and a missing value.
  std::string t = std::string(",,\n") + xName + ",y,z\n";
  // Row 7 supplies the missing z and row 20 the outlier, 1000 against values of 0 to 4. y runs
  // from 5.1 to 7 million, while x stays between about 1 and 9.4.
  for (int i = 1; i <= 20; ++i) {
    const std::string z = i == 7 ? "nan" : i == 20 ? "1000" : std::to_string(i % 5);
    t += std::to_string(i * 0.37 + (i % 3)) + "," + std::to_string(i * 100000.0 + 5e6) + "," + z + "\n";
  }
  return t;
}

TEST(StartView, DataWarningsForTheImplicitMetricInVariableOrder) {
  WarningsFixture w(table(), "f(x, y, z) = 0");
  // Variables are numbered from 1 in column order, so 3 is z. Without this call the last expected
  // warning would not come, as preparation would have filled the gap.
  w.keepMissing(3);
  w.settings->fitness_metric = implicitDerivativeMetric;
  const QString smooth = QStringLiteral(
      "implicit: Warning: You're using the implicit derivative error metric, it's recommended to smooth "
      "the variable '%1' in the Prepare Data settings.");
  // The warning about the number of variables leads. Then the variables follow one after the
  // other, each with its smoothing warning first and then scale, outliers and missing values as
  // they apply.
  const QStringList expected = {
      "implicit: Warning: Using 3 or more variables with the implicit derivatives error metric setting is "
      "experimental.",
      smooth.arg("x"),
      smooth.arg("y"),
      "variable: Warning: The variable 'y' has a large scale or offset. It's recommended to normalize this "
      "variable in the Prepare Data view.",
      smooth.arg("z"),
      "variable: Warning: The variable 'z' has large outliers. It's recommended to remove outliers in the "
      "Prepare Data view.",
      "variable: Warning: The variable 'z' has missing values. It's recommended to pick a missing value method "
      "in the Prepare Data view.",
  };
  EXPECT_EQ(w.texts().join('\n').toStdString(), expected.join('\n').toStdString());

  // A smoothed variable gets no smoothing warning; another metric none of the implicit ones.
  const int x = 1;
  // The option alone is enough: the datasets are not prepared again before the warnings are read.
  w.settings->variable_options[x].smooth = true;
  EXPECT_FALSE(w.texts().contains(smooth.arg("x")));
  w.settings->fitness_metric = 0;
  for (const QString& line : w.texts()) EXPECT_TRUE(line.startsWith(QStringLiteral("variable: "))) << line.toStdString();
}

TEST(StartView, DataWarningsOnlyForVariablesOfTheRelationWithNamesEscaped) {
  WarningsFixture w(table(), "y = f(z)");
  w.keepMissing(3);
  const QStringList lines = w.texts();
  EXPECT_EQ(lines.size(), 3) << lines.join('\n').toStdString();  // y's scale, z's outlier and missing values
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("'x'"))) << line.toStdString();

  // A name from the user's file is text, never markup.
  WarningsFixture outlier(",\nx,y\n1,1\n2,2\n1,3\n2,4\n1,5\n2,6\n1,7\n2,8\n1,9\n500,10\n", "y = f(x)");
  // The name is changed only after the fixture has parsed "y = f(x)", which needs the plain name.
  // Index 1 is x.
  outlier.settings->context.variable_names[1] = "<b>x</b>";
  // Makes sure that the data do have an outlier, so that a failure below points to the warning's
  // text and not to the table.
  ASSERT_TRUE(outlier.settings->full_view->has_outliers(1));
  EXPECT_TRUE(outlier.texts().contains(QStringLiteral(
      "variable: Warning: The variable '&lt;b&gt;x&lt;/b&gt;' has large outliers. It's recommended to "
      "remove outliers in the Prepare Data view.")))
      << outlier.texts().join('\n').toStdString();
}

// The rows a part of the relation has no value on, by the sheet's numbers, a long list cut.
TEST(StartView, DataWarningsNameTheRowsAPartOfTheRelationHasNoValueOn) {
  std::string t = ",,\nx,y\n";
  // Only i = 13 is a multiple of 13 within 20, so x is 0 there and 1/x has no value. The expected
  // "row 13" shows that the two header lines are not counted.
  for (int i = 1; i <= 20; ++i) t += std::to_string(i % 13 == 0 ? 0 : i) + "," + std::to_string(i) + "\n";
  WarningsFixture one(t, "y = f(1/x)");
  EXPECT_TRUE(one.texts().contains(QStringLiteral(
      "variable: Warning: 1/x has no value on 1 row: row 13. The search leaves it out; its figures say so.")))
      << one.texts().join('\n').toStdString();

  // Twelve rows are two more than the text lists: ten numbers, then "and 2 more". The "<" in the
  // term also has to be escaped, and the sentence switches to the plural.
  evo::Rows_without_values::Term many{"sqrt(y) < 2", {}};
  for (int r = 1; r <= 12; ++r) many.row_numbers.push_back(r);
  EXPECT_EQ(rowsWithoutValueText(many).toStdString(),
            "Warning: sqrt(y) &lt; 2 has no value on 12 rows: rows 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more. The "
            "search leaves them out; its figures say so.");
}

// What the box last said is kept in the settings, which the project file carries: a resume that
// would say the same shows no box, on these settings or on a copy of them (a project opened
// again); a new search, or other warnings, show it. Settings without the record show it.
TEST(StartView, TheBoxComesOncePerChangeOfWhatItSays) {
  evo::Desktop_settings settings;
  const std::vector<DataWarning> said = {{QStringLiteral("Warning: one"), QStringLiteral("variable")}};
  const std::vector<DataWarning> other = {{QStringLiteral("Warning: two"), QStringLiteral("variable")}};
  // The call does more than answer: it also records the warnings in the settings, which is why the
  // same question gets the opposite answer on the next line. The order of these calls therefore
  // matters.
  EXPECT_TRUE(dataWarningsDue(settings, said, true)) << "no record: as a first start";
  EXPECT_FALSE(dataWarningsDue(settings, said, true));
  evo::Desktop_settings reopened(settings);
  EXPECT_FALSE(dataWarningsDue(reopened, said, true));
  // The last argument tells a resume from a new search; with false, even warnings already on
  // record are due.
  EXPECT_TRUE(dataWarningsDue(reopened, said, false)) << "a new search";
  EXPECT_TRUE(dataWarningsDue(reopened, other, true));
  EXPECT_FALSE(dataWarningsDue(reopened, other, true));
  // Only the latest warnings are remembered: after "two" was recorded, "one" counts as a change
  // again.
  EXPECT_TRUE(dataWarningsDue(reopened, said, true));
}

TEST(StartView, NoSmoothingWarningWhereTheQuartilesSpanTheRange) {
  // x holds three zeros and three ones, so its quartiles are 0 and 1 and their distance equals the
  // full range.
  WarningsFixture w(",\nx,y\n0,1\n0,2\n1,3\n1,4\n0,5\n1,6\n", "f(x, y) = 0");
  w.settings->fitness_metric = implicitDerivativeMetric;
  const math::Data_stats& stats = w.settings->full_view->data_set->column_stats(1);
  // Asserts the premise first; without it, a missing warning would say nothing about this special
  // case.
  ASSERT_EQ(stats.iqr, stats.max - stats.min);
  for (const QString& line : w.texts()) EXPECT_FALSE(line.contains(QStringLiteral("'x'"))) << line.toStdString();
}

// A place is given as whether the search runs locally, its local cores and its servers; a server
// as its address, its cores and whether it is lost. A core count of -1 means unknown, and then the
// address stands alone. A lost server stays in the text, with its cores if known, marked "(lost)".
// A count of 1 takes the singular "core", here and on a server.
TEST(StartView, WhereTheSearchRuns) {
  using Server = SearchPlace::Server;
  const struct Case {
    SearchPlace place;
    const char* text;
  } cases[] = {
      {{true, 16, {}}, "Where the search runs: 16 cores here"},
      {{true, 1, {}}, "Where the search runs: 1 core here"},
      {{true, 16, {Server{"127.0.0.1:17443", 2, false}}}, "Where the search runs: 16 cores here + 2 cores on 127.0.0.1:17443"},
      {{true, 16, {Server{"a:1", -1, false}, Server{"b:2", 4, true}}},
       "Where the search runs: 16 cores here + a:1 + 4 cores on b:2 (lost)"},
      {{false, 0, {Server{"127.0.0.1:17443", -1, true}}},
       "Where the search runs: on servers only (local search is off): 127.0.0.1:17443 (lost)"},
      // The count of a server's cores is a clause of its own, not a number run into the sentence.
      {{false, 0, {Server{"127.0.0.1:7443", 2, false}}},
       "Where the search runs: on servers only (local search is off): 2 cores on 127.0.0.1:7443"},
      {{false, 0, {Server{"a:1", 1, false}, Server{"b:2", 8, false}}},
       "Where the search runs: on servers only (local search is off): 1 core on a:1 + 8 cores on b:2"},
      // No server listed: the search runs here whatever the option says.
      {{false, 3, {}}, "Where the search runs: 3 cores here"},
  };
  for (const Case& c : cases) EXPECT_EQ(searchPlaceText(c.place).toStdString(), c.text);
}

}  // namespace
