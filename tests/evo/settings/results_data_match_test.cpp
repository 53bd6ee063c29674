// Whether results were found on the data their settings hold: the digest of the data's values
// and what changes it, and the mark results carry in memory, through an edit and its undo.

#include "evo/settings/results_data_match.hpp"

#include "evo/settings/final_settings.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "results_support.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace results_data_match_test {

// Two series of columns (<row>, x, y): rows 1-3 and 5-6.
math::Data_set twoSeries() {
  math::Data_set data;
  math::Data_series a(3, 3), b(2, 3);
  for (int r = 0; r < 3; ++r) {
    a.x[0][r] = r + 1;
    a.x[1][r] = 0.5 * r;
    a.x[2][r] = r * r;
  }
  for (int r = 0; r < 2; ++r) {
    b.x[0][r] = r + 5;
    b.x[1][r] = 2.0 + r;
    b.x[2][r] = -1.0;
  }
  data.series = {a, b};
  data.update_stats();
  return data;
}

TEST(DataValuesDigest, FollowsTheValuesAndTheirShapeOnly) {
  const math::Data_set base = twoSeries();
  const std::uint64_t digest = evo::data_values_digest(base);
  EXPECT_EQ(evo::data_values_digest(twoSeries()), digest) << "equal values, another data set";

  struct Case {
    const char* what;
    std::function<void(math::Data_set&)> change;
    bool differs;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"one value", [](math::Data_set& d) { d.series[0].x[1][2] = 91; }, true},
      {"the last value of the last series", [](math::Data_set& d) { d.series[1].x[2][1] = -1.5; }, true},
      {"two values swapped", [](math::Data_set& d) { std::swap(d.series[0].x[1][0], d.series[0].x[1][1]); }, true},
      {"a value made missing", [nan](math::Data_set& d) { d.series[0].x[2][0] = nan; }, true},
      {"the series cut elsewhere",
       [](math::Data_set& d) {
         // Rows 1-2 and 3, 5-6: the same values in the same order.
         for (int c = 0; c < 3; ++c) {
           auto& first = d.series[0].x[c];
           auto& second = d.series[1].x[c];
           hv::aligned_vector<double> moved;
           moved.push_back(first[2]);
           for (const double v : second) moved.push_back(v);
           second = moved;
           first.resize(2);
         }
       },
       true},
      {"a row appended", [](math::Data_set& d) { for (auto& column : d.series[1].x) column.push_back(0); }, true},
      {"the same value written again", [](math::Data_set& d) { d.series[0].x[1][2] = 1.0; }, false},
      {"-0 for +0", [](math::Data_set& d) { d.series[0].x[1][0] = -0.0; }, false},
      {"row weights", [](math::Data_set& d) {
         d.series[0].w.resize(3);
         for (double& w : d.series[0].w) w = 0.5;
       }, false},
      {"the statistics renewed", [](math::Data_set& d) { d.update_stats(); }, false},
  };
  for (const Case& c : cases) {
    math::Data_set changed = base;
    c.change(changed);
    changed.update_stats();
    EXPECT_EQ(evo::data_values_digest(changed) != digest, c.differs) << c.what;
  }

  // NaN of any payload counts as one missing value.
  math::Data_set a = base, b = base;
  a.series[0].x[2][0] = nan;
  b.series[0].x[2][0] = -std::nan("7");
  a.update_stats();
  b.update_stats();
  EXPECT_EQ(evo::data_values_digest(a), evo::data_values_digest(b));
}

TEST(DataValuesDigest, AChangeInPlaceShowsOnceTheDataAreRenewed) {
  math::Data_set data = twoSeries();
  const std::uint64_t before = evo::data_values_digest(data);
  data.series[0].x[1][0] = 7;
  data.update_stats();  // what every edit of the values ends with
  const std::uint64_t after = evo::data_values_digest(data);
  EXPECT_NE(after, before);
  data.series[0].x[1][0] = 0;
  data.update_stats();
  EXPECT_EQ(evo::data_values_digest(data), before);
}

class FoundOnData : public testing::Test {
 protected:
  FoundOnData() {
    settings.set_variables({"x", "y"});
    *settings.data_original = twoSeries();
    results = plx_test::results_with_context();
    results.solutions = plx_test::front_of({plx_test::item("x0*2", 0.1, 3)});
  }
  void edit(double value) {
    settings.data_original->series[0].x[1][1] = value;
    settings.data_original->update_stats();
  }

  evo::Original_settings settings;
  evo::Results results;
};

TEST_F(FoundOnData, AnEditMarksMarkedResultsAndItsUndoBringsThemBack) {
  EXPECT_FALSE(evo::data_values_changed(results, settings)) << "without a mark nothing is known";
  edit(4);
  EXPECT_FALSE(evo::found_on_other_data(results, settings));

  evo::mark_found_on_current_data_if_unknown(results, settings);
  ASSERT_TRUE(results.data_digest.has_value());
  EXPECT_FALSE(evo::found_on_other_data(results, settings));
  edit(91);
  EXPECT_TRUE(evo::data_values_changed(results, settings));
  EXPECT_TRUE(evo::found_on_other_data(results, settings));
  EXPECT_TRUE(evo::variables_missing_from_data(results, settings).empty()) << "the same variables";
  // A later mark of unknown results keeps what is known.
  evo::mark_found_on_current_data_if_unknown(results, settings);
  EXPECT_TRUE(evo::data_values_changed(results, settings));
  // Copies carry the mark: an undo that puts results back puts it back with them.
  const evo::Results copy = results;
  evo::Results assigned;
  assigned = results;
  EXPECT_TRUE(evo::data_values_changed(copy, settings));
  EXPECT_TRUE(evo::data_values_changed(assigned, settings));

  edit(4);
  EXPECT_FALSE(evo::found_on_other_data(results, settings)) << "the edit undone";
  edit(91);
  evo::mark_found_on_current_data(results, settings);  // a search ran on the edited data
  EXPECT_FALSE(evo::found_on_other_data(results, settings));
  edit(4);
  EXPECT_TRUE(evo::found_on_other_data(results, settings));

  results.solutions = evo::Training_front();
  EXPECT_FALSE(evo::found_on_other_data(results, settings)) << "no member found on anything";
}

}  // namespace results_data_match_test

namespace results_data_match_test {

// The mark a project file carries in a search's options: what the results take from it, and
// that it never stays in the options.
TEST_F(FoundOnData, TheMarkInTheOptionsIsTakenOnlyByTheFrontItWasWrittenFor) {
  using boost::property_tree::ptree;
  struct Case {
    const char* what;
    std::function<void(evo::Results&, evo::Original_settings&)> between;
    bool taken;
  };
  const Case cases[] = {
      {"read back as written", [](evo::Results&, evo::Original_settings&) {}, true},
      {"a member added since", [](evo::Results& r, evo::Original_settings&) {
         r.solutions.front.push_back(plx_test::item("x0 + 1", 0.5, 2));
       }, false},
      {"an error changed since", [](evo::Results& r, evo::Original_settings&) { r.solutions.front[0].metrics[0] = 0.2; },
       false},
      {"a resume record changed since", [](evo::Results& r, evo::Original_settings&) {
         r.resume_strings[0].first[0] = "x0*3";
       }, false},
      {"the front emptied since", [](evo::Results& r, evo::Original_settings&) { r.solutions = evo::Training_front(); },
       false},
      {"a damaged digest", [](evo::Results&, evo::Original_settings& s) {
         s.optional_settings.tree().put("results.data_digest", "12345");
       }, false},
      {"no front digest", [](evo::Results&, evo::Original_settings& s) {
         s.optional_settings.tree().get_child("results").erase("front_digest");
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    evo::Results written = results;
    written.save_resume_strings();
    evo::mark_found_on_current_data(written, settings);
    edit(91);  // found on other data from now on
    settings.set_search_id("7");
    const ptree options = settings.optional_settings.tree();
    evo::write_data_mark(written, settings);
    ASSERT_TRUE(settings.optional_settings.tree().get_optional<std::string>("results.data_digest"));
    ASSERT_EQ(settings.optional_settings.tree().get<std::string>("results.front_digest").size(), 16u);

    evo::Results read = written;
    read.data_digest.reset();
    c.between(read, settings);
    evo::read_data_mark(read, settings);
    EXPECT_EQ(read.data_digest.has_value(), c.taken);
    EXPECT_FALSE(evo::data_mark_unreadable(read) && c.taken);
    if (c.taken) {
      EXPECT_EQ(read.data_digest, written.data_digest);
      EXPECT_TRUE(evo::found_on_other_data(read, settings));
    }
    EXPECT_TRUE(settings.optional_settings.tree() == options) << "the mark left the options as they were";
    edit(4);
  }

  // Results without a mark write none, and take out one that is there; other keys of the
  // branch stay.
  settings.optional_settings.tree().put("results.data_digest", "0123456789abcdef");
  settings.optional_settings.tree().put("results.note", "kept");
  evo::write_data_mark(results, settings);
  EXPECT_FALSE(settings.optional_settings.tree().get_optional<std::string>("results.data_digest"));
  EXPECT_EQ(settings.optional_settings.tree().get<std::string>("results.note"), "kept");
}


// The options of a file are any tree, and may hold the mark's keys where no writer puts them:
// the mark is read from where it is written, the first keys of the first branch of its name,
// and no copy of it stays, whatever else the options hold.
TEST_F(FoundOnData, TheMarkIsReadWhereItIsWrittenAndNoCopyOfItStays) {
  using boost::property_tree::ptree;
  evo::Results written = results;
  written.save_resume_strings();
  evo::mark_found_on_current_data(written, settings);
  evo::write_data_mark(written, settings);
  const ptree mark = settings.optional_settings.tree().get_child("results");
  settings.optional_settings.tree().clear();
  // A well-formed mark of the same front on other values.
  ptree other = mark;
  other.put("data_digest", "00000000000000aa");
  ptree note;
  note.put("note", "kept");

  const auto tree = [](std::vector<std::pair<std::string, ptree>> branches) {
    ptree t;
    for (auto& [key, branch] : branches) t.push_back({key, branch});
    return t;
  };
  ptree twice = mark;
  for (const auto& key : other) twice.push_back(key);
  ptree deeper;
  deeper.add_child("results", other);
  struct Case {
    const char* what;
    ptree options;
    bool taken;
    ptree left;
  };
  const Case cases[] = {
      {"the mark, then a copy of other values", tree({{"results", mark}, {"results", other}}), true, ptree()},
      {"a branch of other keys first, a mark in the second", tree({{"results", note}, {"results", mark}}), false,
       tree({{"results", note}})},
      {"the mark's keys twice in its branch", tree({{"results", twice}}), true, ptree()},
      {"three branches, each with a mark", tree({{"results", mark}, {"results", other}, {"results", other}}), true,
       ptree()},
      {"keys of the mark's names elsewhere", tree({{"other", deeper}}), false, tree({{"other", deeper}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.optional_settings.tree() = c.options;
    evo::Results read = written;
    read.data_digest.reset();
    evo::read_data_mark(read, settings);
    EXPECT_EQ(read.data_digest, c.taken ? written.data_digest : std::nullopt);
    EXPECT_TRUE(settings.optional_settings.tree() == c.left);

    // Writing marks the first branch only and leaves no other copy.
    settings.optional_settings.tree() = c.options;
    evo::write_data_mark(written, settings);
    std::size_t marks = 0;
    for (const auto& [key, branch] : settings.optional_settings.tree())
      if (key == "results") marks += branch.count("data_digest") + branch.count("front_digest");
    EXPECT_EQ(marks, 2u);
    read.data_digest.reset();
    evo::read_data_mark(read, settings);
    EXPECT_EQ(read.data_digest, written.data_digest);
    EXPECT_TRUE(settings.optional_settings.tree() == c.left);
  }
}

}  // namespace results_data_match_test

namespace results_data_match_test {

// The normalisation results were found on: a change of it marks them until it is set back, a
// copy carries the mark, and a project file keeps it beside the data's mark.
TEST_F(FoundOnData, ANormalisationChangeMarksTheResultsUntilItIsSetBack) {
  const auto normalize = [&](bool on) {
    evo::Variable_options& x = settings.variable_options.at(1);
    x.normalized = on;
    x.normalized_offset = "mean(x)";
    x.normalized_scale = "std(x)";
    settings.update_normalization();
  };
  evo::mark_found_on_current_data(results, settings);
  ASSERT_TRUE(results.normalization.has_value());
  EXPECT_TRUE(results.normalization->empty()) << "nothing normalised";

  normalize(true);
  EXPECT_TRUE(evo::normalization_changed(results, settings));
  EXPECT_TRUE(evo::found_on_other_data(results, settings));
  EXPECT_TRUE(evo::normalization_changed(evo::Results(results), settings)) << "a copy carries the mark";
  normalize(false);
  EXPECT_FALSE(evo::found_on_other_data(results, settings)) << "set back; the texts under the flag off count for nothing";
  // The other steps of the preparation leave the formulas' units alone.
  settings.variable_options.at(2).filter = true;
  settings.variable_options.at(2).smooth = true;
  EXPECT_FALSE(evo::normalization_changed(results, settings));

  // Found on x normalised: another offset is another normalisation.
  normalize(true);
  evo::mark_found_on_current_data(results, settings);
  ASSERT_EQ(results.normalization->size(), 1u);
  EXPECT_EQ(results.normalization->front().first, "x");
  EXPECT_FALSE(evo::found_on_other_data(results, settings));
  settings.variable_options.at(1).normalized_offset = "0";
  settings.update_normalization();
  EXPECT_TRUE(evo::normalization_changed(results, settings));
  normalize(true);

  // Through a file: the digest comes back, and the options become known once the settings
  // hold that normalisation; a file of an older version has no digest and was found on what it
  // stores.
  results.save_resume_strings();
  evo::write_data_mark(results, settings);
  ASSERT_EQ(settings.optional_settings.tree().get<std::string>("results.normalization_digest").size(), 16u);
  const evo::Original_settings written(settings);
  for (const bool asStored : {true, false}) {
    SCOPED_TRACE(asStored ? "opened as stored" : "opened after another normalisation was stored");
    evo::Original_settings opened(written);
    evo::Results read = results;
    read.data_digest.reset();
    read.normalization_digest.reset();
    read.normalization.reset();
    if (!asStored) {
      opened.variable_options.at(1).normalized = false;
      opened.update_normalization();
    }
    evo::read_data_mark(read, opened);
    EXPECT_EQ(read.normalization_digest, results.normalization_digest);
    evo::mark_found_on_current_data_if_unknown(read, opened);
    EXPECT_EQ(read.normalization.has_value(), asStored);
    EXPECT_EQ(evo::found_on_other_data(read, opened), !asStored);
  }
  evo::Original_settings old(written);
  old.optional_settings.tree().get_child("results").erase("normalization_digest");
  evo::Results read = results;
  read.normalization_digest.reset();
  read.normalization.reset();
  old.variable_options.at(1).normalized = false;
  evo::read_data_mark(read, old);
  EXPECT_FALSE(read.normalization_digest.has_value());
  evo::mark_found_on_current_data_if_unknown(read, old);
  EXPECT_FALSE(evo::found_on_other_data(read, old)) << "found on the normalisation stored with them";
}

}  // namespace results_data_match_test

namespace results_data_match_test {

// The rest of the preparation results were found on: a step that changes the rows or the
// values their figures rest on marks them until it is set back; a step that leaves every row
// and value as it was marks nothing, whatever its settings say; a column the search did not
// read counts only with the rows it leaves out.
class PreparedRows : public FoundOnData {
 protected:
  // One series of 8 rows: x = r but missing at row 5, y = r / 2 but missing at row 2 and 100
  // (an outlier) at row 7.
  PreparedRows() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    math::Data_set data;
    math::Data_series series(8, 3);
    for (int r = 0; r < 8; ++r) {
      series.x[0][r] = r + 1;
      series.x[1][r] = r == 5 ? nan : r;
      series.x[2][r] = r == 2 ? nan : r == 7 ? 100.0 : 0.5 * r;
    }
    data.series = {series};
    data.update_stats();
    *settings.data_original = data;
    searchFor("y = f(x)");
  }
  // Results found by a search for `relation` on the settings as they are.
  void searchFor(const std::string& relation) {
    settings.set_search_relation(math::Expression::from_string(relation, settings.context), true);
    results.set_search_context(*evo::make_search_settings(settings), true);
  }
  evo::Variable_options& x() { return settings.variable_options.at(1); }
  evo::Variable_options& y() { return settings.variable_options.at(2); }
};

TEST_F(PreparedRows, AStepMarksTheResultsWhenItChangesTheirRowsOrValuesUntilItIsSetBack) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool marks;
  };
  const std::vector<Case> cases = {
      {"x smoothed", [this] { x().smooth = true; }, true},
      {"y's missing values filled in", [this] {
         y().missing = true;
         y().missing_method = 3;
       }, true},
      {"outliers of y removed", [this] { y().outliers = true; }, true},
      {"x filtered to x > 1", [this] {
         x().filter = true;
         x().filter_expression = "x - 1";
       }, true},
      {"weights", [this] { settings.set_weight_expression("x"); }, true},
      // The same rows and values.
      {"Ignore entire row for y, whose rows without a value were left out anyway", [this] {
         y().missing = true;
       }, false},
      {"a filter of 1", [this] { x().filter = true; }, false},
      {"a filter that keeps every row", [this] {
         y().filter = true;
         y().filter_expression = "y + 1";
       }, false},
      {"outliers of x removed, where x has none", [this] { x().outliers = true; }, false},
      {"weights that weigh every row alike", [this] { settings.set_weight_expression("<none>"); }, false},
      {"weights of 1", [this] { settings.set_weight_expression("1"); }, false},
      {"a parameter of a step that is off", [this] { y().outliers_factor = 4; }, false},
      {"x normalised, which its own mark tells", [this] { x().normalized = true; }, false},
  };
  evo::mark_found_on_current_data(results, settings);
  ASSERT_TRUE(results.prepared_rows_digest.has_value());
  const std::vector<evo::Variable_options> found = settings.variable_options;
  const auto setBack = [&] {
    settings.variable_options = found;
    settings.remove_weight_expression();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(evo::preparation_changed(results, settings), c.marks);
    EXPECT_EQ(evo::preparation_changed(evo::Results(results), settings), c.marks) << "a copy carries the mark";
    if (c.marks) {
      EXPECT_TRUE(evo::found_on_other_data(results, settings));
    }
    setBack();
    EXPECT_FALSE(evo::found_on_other_data(results, settings)) << "set back";
  }

  // Found with x's missing value filled in: taking that back leaves row 5 out again.
  x().missing = true;
  x().missing_method = 3;
  evo::mark_found_on_current_data(results, settings);
  x().missing = false;
  EXPECT_TRUE(evo::preparation_changed(results, settings));
  setBack();

  // A column the results' search did not read: only the rows it leaves out count.
  searchFor("y = f(<row>)");
  evo::mark_found_on_current_data(results, settings);
  x().smooth = true;
  EXPECT_FALSE(evo::preparation_changed(results, settings)) << "x smoothed, not read";
  x().missing = true;
  x().missing_method = 3;
  EXPECT_FALSE(evo::preparation_changed(results, settings)) << "x filled in, not read";
  x().missing_method = 0;
  EXPECT_TRUE(evo::preparation_changed(results, settings)) << "the row without x left out";
  setBack();
  x().filter = true;
  x().filter_expression = "x - 3";
  EXPECT_TRUE(evo::preparation_changed(results, settings)) << "rows of x below 3 left out";
}

// A search whose inputs are formulas of the columns reads the columns they name: a change of
// their preparation marks the results as one of a column read directly does, and one of a
// column no formula names does not.
TEST_F(PreparedRows, TheColumnsOfComputedInputsAreRead) {
  struct Case {
    std::vector<std::string> names;  // the search's inputs
    std::vector<std::size_t> read;   // the columns read
  };
  const Case cases[] = {
      {{"<row>", "y"}, {0, 2}},
      {{"y", "(delay(x, 1))"}, {2, 1}},
      {{"(log(y))", "(x^2)"}, {2, 1}},
      {{"y", "(sma(y, 3))", "(D(y, x))"}, {2, 1}},
      {{"(x*y)", "x"}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    results.search_context = plx_test::search_context(c.names, 1);
    EXPECT_TRUE(evo::variables_missing_from_data(results, settings).empty());
    EXPECT_EQ(evo::columns_read(results, settings), c.read);
  }

  // lagged x: x read through its formula only.
  searchFor("y = f(delay(x, 1))");
  evo::mark_found_on_current_data(results, settings);
  x().smooth = true;
  EXPECT_TRUE(evo::preparation_changed(results, settings)) << "x smoothed, read through delay(x, 1)";
  x().smooth = false;
  x().normalized = true;
  x().normalized_offset = "mean(x)";
  settings.update_normalization();
  EXPECT_TRUE(evo::normalization_changed(results, settings)) << "x normalised, read through delay(x, 1)";
  x().normalized = false;
  settings.update_normalization();
  EXPECT_FALSE(evo::found_on_other_data(results, settings));

  // Data without the column a formula names, or with a column of the formula's name.
  settings.set_variables({"t", "y"});
  EXPECT_EQ(evo::variables_missing_from_data(results, settings), std::vector<std::string>{"(delay(x, 1))"});
  settings.set_variables({"(delay(x, 1))", "y"});
  EXPECT_TRUE(evo::variables_missing_from_data(results, settings).empty());
}

// Through a project file: the preparation's digests come back beside the normalisation's; a
// file of the version before, which tells the preparation's settings but not its rows, is
// compared by those settings until the rows are known; a file without either (an older
// version's) was found on the preparation stored with it.
TEST_F(PreparedRows, APreparationMarkTravelsInTheFileAndAFileWithoutOneIsFoundOnItsOwn) {
  y().outliers = true;
  evo::mark_found_on_current_data(results, settings);
  results.save_resume_strings();
  evo::write_data_mark(results, settings);
  const boost::property_tree::ptree& marks = settings.optional_settings.tree().get_child("results");
  ASSERT_EQ(marks.get<std::string>("preparation_digest").size(), 16u);
  ASSERT_EQ(marks.get<std::string>("prepared_rows_digest").size(), 16u);
  ASSERT_EQ(marks.get<std::string>("normalization_digest").size(), 16u) << "the normalisation's is still written";
  const evo::Original_settings written(settings);
  const auto unmarked = [&] {
    evo::Results read = results;
    read.data_digest.reset();
    read.normalization_digest.reset();
    read.preparation_digest.reset();
    read.prepared_rows_digest.reset();
    return read;
  };

  for (const bool asStored : {true, false}) {
    SCOPED_TRACE(asStored ? "opened as stored" : "opened with outliers kept");
    evo::Original_settings opened(written);
    if (!asStored) opened.variable_options.at(2).outliers = false;
    evo::Results read = unmarked();
    evo::read_data_mark(read, opened);
    EXPECT_EQ(read.preparation_digest, results.preparation_digest);
    EXPECT_EQ(read.prepared_rows_digest, results.prepared_rows_digest);
    evo::mark_found_on_current_data_if_unknown(read, opened);
    EXPECT_EQ(evo::found_on_other_data(read, opened), !asStored);
    EXPECT_FALSE(opened.optional_settings.tree().get_child_optional("results")) << "the mark is taken out";
  }

  // The version before: the settings' digest alone.
  for (const bool asStored : {true, false}) {
    SCOPED_TRACE(asStored ? "the version before's file, opened as stored" : "the version before's file, outliers kept");
    evo::Original_settings before(written);
    before.optional_settings.tree().get_child("results").erase("prepared_rows_digest");
    if (!asStored) before.variable_options.at(2).outliers = false;
    evo::Results read = unmarked();
    evo::read_data_mark(read, before);
    EXPECT_FALSE(read.prepared_rows_digest.has_value());
    evo::mark_found_on_current_data_if_unknown(read, before);
    EXPECT_EQ(read.prepared_rows_digest.has_value(), asStored) << "the rows are known once the settings are the same";
    EXPECT_EQ(evo::found_on_other_data(read, before), !asStored);
    // Set back: the rows are those of the settings stored, and a change that keeps them marks nothing.
    before.variable_options.at(2).outliers = true;
    EXPECT_FALSE(evo::found_on_other_data(read, before));
    evo::mark_found_on_current_data_if_unknown(read, before);
    ASSERT_TRUE(read.prepared_rows_digest.has_value());
    before.variable_options.at(1).filter = true;
    EXPECT_FALSE(evo::found_on_other_data(read, before)) << "a filter of 1";
  }

  // An older version's file: a normalisation digest, none of the preparation.
  evo::Original_settings old(written);
  old.optional_settings.tree().get_child("results").erase("preparation_digest");
  old.optional_settings.tree().get_child("results").erase("prepared_rows_digest");
  old.variable_options.at(2).outliers = false;
  evo::Results read = unmarked();
  evo::read_data_mark(read, old);
  EXPECT_FALSE(read.preparation_digest.has_value());
  EXPECT_FALSE(read.prepared_rows_digest.has_value());
  EXPECT_TRUE(read.normalization_digest.has_value());
  evo::mark_found_on_current_data_if_unknown(read, old);
  EXPECT_FALSE(evo::found_on_other_data(read, old)) << "found on the preparation stored with them";
  old.variable_options.at(2).outliers = true;
  EXPECT_TRUE(evo::preparation_changed(read, old)) << "and marked from then on";
}

// A key of the mark that is there but holds no digest: the results are found on other data
// until a search marks them anew, the search log says the mark was unreadable, and a file
// written again keeps it so.
TEST_F(PreparedRows, ADamagedMarkLeavesTheResultsFoundOnOtherDataUntilSearchedAgain) {
  evo::mark_found_on_current_data(results, settings);
  results.save_resume_strings();
  evo::write_data_mark(results, settings);
  const evo::Original_settings written(settings);
  const std::string said = "The project file's record of the data these results were found on is unreadable";
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"preparation_digest", ""},
      {"preparation_digest", "0123456789abcde"},
      {"preparation_digest", "0123456789abcdeg"},
      {"preparation_digest", "0123456789abcdef0"},
      {"prepared_rows_digest", ""},
      {"prepared_rows_digest", "xyz"},
      {"normalization_digest", "-123456789abcdef"},
      {"data_digest", "12345"},
      {"front_digest", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " \"" + c.text + "\"");
    evo::Original_settings opened(written);
    opened.optional_settings.tree().put(std::string("results.") + c.key, c.text);
    evo::Results read = results;
    read.data_digest.reset();
    read.preparation_digest.reset();
    read.prepared_rows_digest.reset();
    read.log_text = "kept\n";
    evo::read_data_mark(read, opened);
    evo::mark_found_on_current_data_if_unknown(read, opened);
    EXPECT_TRUE(evo::data_mark_unreadable(read));
    EXPECT_TRUE(evo::found_on_other_data(read, opened)) << "on the data stored with them";
    EXPECT_EQ(read.log_text.rfind("kept\n" + said, 0), 0u) << read.log_text;
    EXPECT_TRUE(evo::data_mark_unreadable(evo::Results(read))) << "a copy carries it";

    // Saved and opened again: still unreadable, said once.
    evo::write_data_mark(read, opened);
    evo::Results again = read;
    evo::read_data_mark(again, opened);
    EXPECT_TRUE(evo::found_on_other_data(again, opened));
    EXPECT_EQ(again.log_text, read.log_text);

    // Searched again: found on these data.
    evo::mark_found_on_current_data(again, opened);
    EXPECT_FALSE(evo::found_on_other_data(again, opened));
  }

  // The mark of another front (an older version's search replaced it) says nothing, however damaged.
  evo::Original_settings opened(written);
  opened.optional_settings.tree().put("results.front_digest", "00000000000000aa");
  opened.optional_settings.tree().put("results.preparation_digest", "");
  evo::Results read = results;
  read.data_digest.reset();
  evo::read_data_mark(read, opened);
  EXPECT_FALSE(evo::data_mark_unreadable(read));
  EXPECT_FALSE(read.data_digest.has_value());
}

}  // namespace results_data_match_test

namespace results_data_match_test {

// A target typed anew reads the results' formulas as the answers of another question when it
// changes what an input of a function is, by its place, or what the relation does with the
// functions' values; an input added after the last, or the same target typed again, does not.
TEST_F(FoundOnData, ATargetAsksOtherwiseWhenAFunctionsInputsOrUseChange) {
  struct Case {
    const char* found;   // the target the results were found for
    const char* asked;   // the target typed since
    bool otherwise;
  };
  const Case cases[] = {
      {"y = f(x)", "y = f(x)", false},
      {"y = f(x)", "y = f(x, <row>)", false},
      {"y = f(x, <row>)", "y = f(<row>, x)", true},
      {"y = f(x, <row>)", "y = f(x)", true},
      {"y = f(x)", "y = f(x^2)", true},
      {"y = f(x)", "x = f(y)", true},
      {"y = f(x)", "y = 2*f(x)", true},
      {"y = f(x)", "0 = f(x, y)", true},
      {"y = f(delay(x, 1))", "y = f(delay(x, 1))", false},
      {"y = f(delay(x, 1))", "y = f(delay(x, 2))", true},
      {"y = f(delay(x, 1))", "y = f(delay(x, 1), x)", false},
      {"0 = f(x, y)", "0 = f(x, y)", false},
      {"y = f(x) + g(x)", "y = f(x) + g(x, <row>)", false},
      {"y = f(x) + g(x)", "y = g(x) + f(x)", true},
      {"y = f(x) + g(x)", "y = f(x)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.found) + " then " + c.asked);
    settings.set_search_relation(math::Expression::from_string(c.found, settings.context), true);
    results.set_search_context(settings, true);
    settings.set_search_relation(math::Expression::from_string(c.asked, settings.context), true);
    EXPECT_EQ(evo::asks_otherwise(results, settings), c.otherwise);
  }
  results.solutions = {};
  EXPECT_FALSE(evo::asks_otherwise(results, settings)) << "no formula to read otherwise";
}

}  // namespace results_data_match_test
