// Whether results were found on the rows and values a search reads now: the mark follows
// exactly what the search's own views give, for every form of input and every preparation step.

#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "results_support.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace results_rows_read_test {

// Columns <row>, a, b, c, d and one named "(b)", 40 rows. a and b each have a missing value
// and an outlier, c a missing value, "(b)" a missing value and an outlier; d is smooth and
// complete.
class RowsRead : public testing::Test {
 public:
  RowsRead() {
    settings.set_variables({"a", "b", "c", "d", "(b)"});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    math::Data_set data;
    math::Data_series s(40, 6);
    for (int r = 0; r < 40; ++r) {
      s.x[0][r] = r + 1;
      s.x[1][r] = r == 13 ? nan : r == 7 ? 40.0 : 3 * std::sin(0.37 * r) - 0.6;
      s.x[2][r] = r == 11 ? nan : r == 17 ? -300.0 : std::cos(0.21 * r) * 4 + 0.3 * std::sin(r);
      s.x[3][r] = r == 29 ? nan : 0.5 * r + std::cos(r);
      s.x[4][r] = std::cos(0.2 * r);
      s.x[5][r] = r == 19 ? nan : r == 5 ? 90.0 : 2 * std::sin(0.1 * r) + 0.05 * r;
    }
    data.series = {s};
    data.update_stats();
    *settings.data_original = data;
  }

  // The results of a search of `relation` on the settings as they are now.
  void searched(const std::string& relation) {
    settings.set_search_relation(math::Expression::from_string(relation, settings.context), true);
    results = evo::Results();
    results.set_search_context(*evo::make_search_settings(settings), true);
    results.solutions = plx_test::front_of({plx_test::item("x0*2", 0.1, 3)});
    evo::mark_found_on_current_data(results, settings);
  }

  // The rows of the training view of the settings' search.
  std::size_t searchRows() {
    const auto search = evo::make_search_settings(settings);
    std::size_t n = 0;
    for (const auto& rows : search->training_view->rows) n += rows.size();
    return n;
  }

  evo::Variable_options& options(const std::string& name) {
    const auto& names = settings.context.variable_names;
    const auto at = std::find(names.begin(), names.end(), name);
    return settings.variable_options.at(static_cast<std::size_t>(at - names.begin()));
  }

  evo::Original_settings settings;
  evo::Results results;
};

// The case: b = f(a) with outlier removal and a row filter on c; smoothing a changes
// every value of a the search reads.
TEST_F(RowsRead, SmoothingTheInputMarksWhileAnotherColumnHasOutliersAndAFilter) {
  options("c").outliers = true;
  options("c").filter = true;
  options("c").filter_expression = "c - 2";
  searched("b = f(a)");
  ASSERT_FALSE(evo::found_on_other_data(results, settings));
  options("a").smooth = true;
  EXPECT_TRUE(evo::preparation_changed(results, settings));
  EXPECT_TRUE(evo::found_on_other_data(results, settings));
  options("a").smooth = false;
  EXPECT_FALSE(evo::found_on_other_data(results, settings));
}

// The reverse: a filter on c changed for one that keeps the same rows leaves every row and value
// of a = f(wma(c, 2), b) as it was.
TEST_F(RowsRead, AFilterChangedForOneThatKeepsTheSameRowsMarksNothing) {
  // b - 1 > 0 exactly where a > 0.
  for (int r = 0; r < 40; ++r) {
    auto& x = settings.data_original->series[0].x;
    x[1][r] = r % 3 == 0 ? -1.0 - r : 0.5 + r;
    x[2][r] = x[1][r] + 1;
  }
  settings.data_original->update_stats();
  options("c").filter = true;
  options("c").filter_expression = "b - 1";
  searched("a = f(wma(c, 2), b)");
  options("c").filter_expression = "a > 0";
  EXPECT_FALSE(evo::preparation_changed(results, settings));
  options("c").filter_expression = "a > 2";
  EXPECT_TRUE(evo::preparation_changed(results, settings)) << "the row of a = 1.5 left out";
}

// Every form of input the search may read, against every preparation step: a change that changes
// a row or a value the search reads marks the results, one that changes none does not, and the
// step set back unmarks them.
TEST_F(RowsRead, EveryStepOnEveryFormOfInputMarksExactlyWhenItChangesWhatTheSearchReads) {
  struct Form {
    const char* relation;
    const char* input;  // a column the search reads, read through a formula unless `direct`
    bool direct;
    // Whether the formula reads other rows than its own (a lagged value, a moving window, a
    // derivative): it is computed over the rows the steps on the variables leave.
    bool windowed;
    const char* target;  // a column the relation reads as it is, with a missing value
  };
  const Form forms[] = {
      {"b = f(a)", "a", true, false, "b"},
      {"b = f(a*a + 1)", "a", false, false, "b"},
      {"a = f(delay(b, 1))", "b", false, true, "a"},
      {"a = f(sma(b, 3))", "b", false, true, "a"},
      {"a = f(wma(b, 2))", "b", false, true, "a"},
      {"a = f(mma(b, 2))", "b", false, true, "a"},
      {"a = f(smm(b, 3))", "b", false, true, "a"},
      {"b = f(D(a, <row>))", "a", false, true, "b"},
      {"0 = f(a, b)", "a", true, false, "b"},
      {"b = f(g(a))", "a", true, false, "b"},
      {"a = f((b))", "(b)", true, false, "a"},
  };
  struct Step {
    const char* what;
    std::function<void(RowsRead&, const Form&)> change;
    std::function<bool(RowsRead&, const Form&)> marks;  // asked before the change
  };
  const auto always = [](RowsRead&, const Form&) { return true; };
  const auto never = [](RowsRead&, const Form&) { return false; };
  const auto missing = [](evo::Variable_options& o, int method) {
    o.missing = true;
    o.missing_method = method;
  };
  const auto filter = [](evo::Variable_options& o, const std::string& text) {
    o.filter = true;
    o.filter_expression = text;
  };
  const auto normalize = [](evo::Variable_options& o, const std::string& offset, const std::string& scale) {
    o.normalized = true;
    o.normalized_offset = offset;
    o.normalized_scale = scale;
  };
  const std::vector<Step> steps = {
      {"the input smoothed", [](RowsRead& t, const Form& f) { t.options(f.input).smooth = true; }, always},
      {"d, which no formula reads, smoothed", [](RowsRead& t, const Form&) { t.options("d").smooth = true; }, never},
      {"the input's missing value filled in with the mean",
       [missing](RowsRead& t, const Form& f) { missing(t.options(f.input), 3); }, always},
      {"the input's missing value filled in from the row before",
       [missing](RowsRead& t, const Form& f) { missing(t.options(f.input), 6); }, always},
      {"c's missing value filled in", [missing](RowsRead& t, const Form&) { missing(t.options("c"), 3); }, never},
      {"rows without the input left out",
       [missing](RowsRead& t, const Form& f) { missing(t.options(f.input), 0); },
       // A formula of the input's row alone may have had a value there from a value filled
       // in: whether the row goes is what the search's rows tell.
       [missing](RowsRead& t, const Form& f) {
         if (f.direct) return false;
         if (f.windowed) return true;
         const std::size_t before = t.searchRows();
         const std::vector<evo::Variable_options> kept = t.settings.variable_options;
         missing(t.options(f.input), 0);
         const bool fewer = t.searchRows() < before;
         t.settings.variable_options = kept;
         return fewer;
       }},
      // Left out anyway; but a formula reading other rows is computed over the rows left then,
      // so that its window closes over the gap.
      {"rows without the target left out, as they were anyway",
       [missing](RowsRead& t, const Form& f) { missing(t.options(f.target), 0); },
       [](RowsRead&, const Form& f) { return f.windowed; }},
      {"rows without c left out", [missing](RowsRead& t, const Form&) { missing(t.options("c"), 0); }, always},
      {"the input's outliers removed", [](RowsRead& t, const Form& f) { t.options(f.input).outliers = true; }, always},
      {"outliers of d removed, which has none", [](RowsRead& t, const Form&) { t.options("d").outliers = true; }, never},
      {"the input normalised",
       [normalize](RowsRead& t, const Form& f) { normalize(t.options(f.input), "1", "2"); }, always},
      {"the input normalised by nothing",
       [normalize](RowsRead& t, const Form& f) { normalize(t.options(f.input), "0", "1"); }, never},
      {"d normalised, which no formula reads",
       [normalize](RowsRead& t, const Form&) { normalize(t.options("d"), "mean(d)", "std(d)"); }, never},
      {"a filter on the input",
       [filter](RowsRead& t, const Form& f) { filter(t.options(f.input), std::string(f.input) + " - 1"); }, always},
      {"a filter on c that leaves rows out", [filter](RowsRead& t, const Form&) { filter(t.options("c"), "d"); }, always},
      {"a filter on c that keeps every row", [filter](RowsRead& t, const Form&) { filter(t.options("c"), "d + 2"); },
       never},
      {"weights", [](RowsRead& t, const Form&) { t.settings.set_weight_expression("1 + d"); }, always},
      {"weights of 1", [](RowsRead& t, const Form&) { t.settings.set_weight_expression("1"); }, never},
      {"a split into halves", [](RowsRead& t, const Form&) {
         t.settings.set_data_mode(2);
         t.settings.set_data_custom_split_mode(1);
         t.settings.set_data_custom_train_fraction(0.5);
         t.settings.set_data_custom_validation_fraction(0.5);
       }, always},
      {"a split of every row into both, as before", [](RowsRead& t, const Form&) {
         t.settings.set_data_mode(2);
         t.settings.set_data_custom_train_fraction(1);
         t.settings.set_data_custom_validation_fraction(1);
       }, never},
  };

  const evo::Original_settings unprepared(settings);
  for (const Form& form : forms) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(form.relation) + ": " + step.what);
      evo::Original_settings& s = settings;
      s.variable_options = unprepared.variable_options;
      s.optional_settings = unprepared.optional_settings;
      searched(form.relation);
      ASSERT_FALSE(evo::found_on_other_data(results, settings));
      const std::vector<evo::Variable_options> found = settings.variable_options;
      const evo::Option_tree foundOptions = settings.optional_settings;
      const bool marks = step.marks(*this, form);
      step.change(*this, form);
      EXPECT_EQ(evo::preparation_changed(results, settings), marks);
      settings.variable_options = found;
      settings.optional_settings = foundOptions;
      EXPECT_FALSE(evo::preparation_changed(results, settings)) << "set back";
    }
  }
}

}  // namespace results_rows_read_test
namespace results_rows_read_test {

// Through a project file: the rows' digest comes back with the key that says how it was taken.
// A digest of a version before (no such key, or one left beside a digest that version wrote
// again) tells rows of other views: the results are compared by the preparation's settings
// until the rows are known, so that a project reopened as it was shows its results as fits.
TEST_F(RowsRead, ARowsDigestOfAVersionBeforeIsTakenAgainOnceThePreparationIsTheOneStored) {
  options("c").outliers = true;
  searched("b = f(a)");
  results.save_resume_strings();
  evo::write_data_mark(results, settings);
  const boost::property_tree::ptree& marks = settings.optional_settings.tree().get_child("results");
  const std::string rows = marks.get<std::string>("prepared_rows_digest");
  ASSERT_EQ(rows.size(), 16u);
  ASSERT_EQ(marks.get<std::string>("prepared_rows_version"), "2 " + rows);
  const evo::Original_settings written(settings);

  struct Case {
    const char* what;
    std::function<void(boost::property_tree::ptree&)> file;
    bool rowsTaken;
  };
  const Case cases[] = {
      {"written now", [](boost::property_tree::ptree&) {}, true},
      {"a version before's", [](boost::property_tree::ptree& m) { m.erase("prepared_rows_version"); }, false},
      {"written again by a version before, the key kept",
       [](boost::property_tree::ptree& m) { m.put("prepared_rows_digest", "00000000000000aa"); }, false},
      {"a version key of another text", [](boost::property_tree::ptree& m) { m.put("prepared_rows_version", "3"); },
       false},
  };
  for (const Case& c : cases) {
    for (const bool asStored : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (asStored ? ", opened as stored" : ", a smoothed since"));
      evo::Original_settings opened(written);
      c.file(opened.optional_settings.tree().get_child("results"));
      if (!asStored) opened.variable_options.at(1).smooth = true;
      evo::Results read = results;
      read.data_digest.reset();
      read.normalization_digest.reset();
      read.preparation_digest.reset();
      read.prepared_rows_digest.reset();
      evo::read_data_mark(read, opened);
      EXPECT_FALSE(evo::data_mark_unreadable(read));
      EXPECT_EQ(read.prepared_rows_digest.has_value(), c.rowsTaken);
      evo::mark_found_on_current_data_if_unknown(read, opened);
      EXPECT_EQ(evo::found_on_other_data(read, opened), !asStored);
      EXPECT_EQ(read.prepared_rows_digest == results.prepared_rows_digest, asStored || c.rowsTaken)
          << "known again once the preparation is the one stored";
      EXPECT_FALSE(opened.optional_settings.tree().get_child_optional("results")) << "the mark is taken out";
    }
  }
}

}  // namespace results_rows_read_test

namespace results_rows_read_test {

// A target typed since that only adds a last input keeps the results and gives them its
// context, as the search view does: the values of the added input are none the results' search
// read, in this session or after the project is saved and opened again; a row the added input
// leaves out is another row set.
TEST_F(RowsRead, AnInputAddedAfterTheLastChangesOnlyTheRowsItLeavesOut) {
  struct Case {
    const char* asked;
    bool marks;
  };
  const Case cases[] = {
      {"b = f(a, d)", false},
      {"b = f(a, c)", true},  // c has no value in row 29
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    searched("b = f(a)");
    results.save_resume_strings();
    settings.set_search_relation(math::Expression::from_string(c.asked, settings.context), true);
    ASSERT_FALSE(evo::asks_otherwise(results, settings));
    results.set_search_context(*evo::make_search_settings(settings), true);
    EXPECT_EQ(evo::preparation_changed(results, settings), c.marks);

    evo::Original_settings saved(settings);
    evo::write_data_mark(results, saved);
    evo::Results read = results;
    read.prepared_rows_digest.reset();
    read.prepared_rows_read.reset();
    evo::read_data_mark(read, saved);
    ASSERT_TRUE(read.prepared_rows_read.has_value());
    EXPECT_EQ(*read.prepared_rows_read, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(evo::preparation_changed(read, saved), c.marks) << "opened again";
  }
}

}  // namespace results_rows_read_test
