// The project file: its bytes and elements, the load's checks and repairs, the safe save
// with injected failures, and damaged files.

#include "evo/settings/project.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/example_data.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "results_support.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"
#include "support/gunzip.hpp"
#include "support/resource_counts.hpp"
#include "utility/log.hpp"
#include "utility/log_config.hpp"
#include "utility/random.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/temp_file.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace project_file_test {

namespace fs = boost::filesystem;
using evo::Project;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each call makes settings of its own, with the variables taken from the sheet. The name is set
// last, so that the reset cannot replace it.
std::shared_ptr<evo::Desktop_settings> search_on(const hv::Spreadsheet_data& sheet, const std::string& name) {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->reset_for_spreadsheet(sheet, "y = f(x)");
  s->name = name;
  return s;
}

// Two rows, three searches, non-finite values in settings and results, the desktop flag.
std::unique_ptr<Project> fixture_project() {
  auto p = std::make_unique<Project>("fixture", true);
  auto sheet0 = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(12, 3));
  auto sheet1 = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(9, 3));
  // A new project already holds a row with a search, so the tree is emptied to contain just the
  // rows built here.
  p->tree.clear();
  p->tree.emplace_back(sheet0, std::vector<Project::Search>{});
  p->tree.emplace_back(sheet1, std::vector<Project::Search>{});
  // Adding a search also gives it a first results object, which the statements below rely on.
  p->add_search(0, search_on(*sheet0, "a"));
  p->add_search(0, search_on(*sheet0, "b"));
  p->add_search(1, search_on(*sheet1, "c"));
  // Every field gets a different non-finite value, so a lost sign or two exchanged fields would
  // show after a round trip.
  evo::Variable_options& options = p->tree[0].second[1].first->variable_options[1];
  options.smooth_amount = inf;
  options.outliers_factor = -nan;
  options.normalized_offset_effective = nan;
  options.normalized_scale_effective = -inf;
  p->tree[0].second[1].second[0]->statistics.generation_rate = inf;
  p->tree[0].second[1].second[0]->progress.add_entry({-nan, inf, -inf, nan}, "x");
  p->tree[0].second[1].second[0]->name = "results of b";
  // A second results object on the same search, so the round trip covers searches that have more
  // than one.
  p->tree[0].second[1].second.push_back(std::make_shared<evo::Results>("older"));
  // Makes the second search of the first row current. The project's current pointers then refer to
  // objects that are also in the tree, which is the sharing the tests check.
  p->select(0, 1);
  return p;
}

std::string saved(const Project& p) {
  std::ostringstream out;
  // Not a fatal check, since those cannot be used in a function that returns a value. The bytes
  // written so far are returned either way.
  EXPECT_TRUE(p.save_to_stream(out));
  return out.str();
}

std::string inflate(const std::string& bytes) { return plx_test::gunzip(bytes); }

// Loads from memory and hands back the loader's answer. A caller that gives no message still
// learns whether the load succeeded.
bool load(Project& p, const std::string& bytes, std::string* message = nullptr) {
  std::istringstream in(bytes);
  return p.load_from_stream(in, message);
}

// Replaces the contents of the two identity elements by a question mark and keeps the tags.
// Identities are drawn anew at each save, so two files can only be compared after this.
std::string mask_identities(const std::string& xml) {
  static const std::regex ids("<(uuid|parent_uuid)>[^<]*</");
  return std::regex_replace(xml, ids, "<$1>?</");
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, which is why
// callers reading fixture files check for that before using it.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ProjectFile, BytesElementsAndIdentities) {
  const auto p = fixture_project();
  const std::string bytes = saved(*p);
  ASSERT_GE(bytes.size(), 10u);
  const unsigned char head[10] = {0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0, 0, 0xff};
  // The expected text is built with an explicit length because the array contains zero bytes; as a
  // C string it would end after three.
  EXPECT_EQ(bytes.substr(0, 10), std::string(reinterpret_cast<const char*>(head), 10));

  const std::string xml = inflate(bytes);
  EXPECT_NE(xml.find("<boost_serialization signature=\"serialization::archive\""), std::string::npos);
  std::size_t at = xml.find("<project");
  ASSERT_NE(at, std::string::npos);
  // Each search starts where the last one ended, so this checks the order of the elements and not
  // just their presence.
  for (const char* tag : {"<name>", "<uuid>", "<parent_uuid>", "<spreadsheet", "<settings", "<results", "<tree"}) {
    const std::size_t next = xml.find(tag, at);
    ASSERT_NE(next, std::string::npos) << tag;
    at = next;
  }
  EXPECT_NE(xml.find("class_name=\"evo::Desktop_settings\""), std::string::npos);
  // Numbers are written in scientific form with enough digits to read back the same double; 0.5
  // stands for them here.
  EXPECT_NE(xml.find("5.00000000000000000e-01"), std::string::npos);

  // Two saves differ only in the identities, those of the settings and results included.
  const std::string again = inflate(saved(*p));
  EXPECT_NE(again, xml);
  EXPECT_EQ(mask_identities(again), mask_identities(xml));
}

TEST(ProjectFile, RoundTripKeepsTheGraphAndItsSharing) {
  const auto p = fixture_project();
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, saved(*p), &message)) << message;
  EXPECT_EQ(loaded.name, "fixture");
  ASSERT_EQ(loaded.tree.size(), 2u);
  ASSERT_EQ(loaded.tree[0].second.size(), 2u);
  ASSERT_EQ(loaded.tree[1].second.size(), 1u);
  EXPECT_EQ(loaded.tree[0].second[1].second.size(), 2u);
  // The current objects are those of the tree.
  EXPECT_EQ(loaded.spreadsheet, loaded.tree[0].first);
  // Pointers are compared, not contents: the current settings must be the object in the tree, or
  // an edit to one would not reach the other.
  EXPECT_EQ(loaded.settings, loaded.tree[0].second[1].first);
  EXPECT_EQ(loaded.results, loaded.tree[0].second[1].second[0]);
  EXPECT_EQ(loaded.results->name, "results of b");
  EXPECT_EQ(loaded.results->statistics.generation_rate, inf);
  const evo::Progress_series_entry& point = loaded.results->progress.get_entry(0);
  // A NaN is unequal to everything, itself included, so it is recognised by isnan and its sign bit
  // is checked separately.
  EXPECT_TRUE(std::isnan(point.best_fitness) && std::signbit(point.best_fitness));
  EXPECT_EQ(point.total_duration_in_seconds, inf);
  EXPECT_EQ(point.total_generations, -inf);
  EXPECT_TRUE(std::isnan(point.total_evaluations) && !std::signbit(point.total_evaluations));
  const auto& b = *loaded.tree[0].second[1].first;
  EXPECT_EQ(b.name, "b");
  const evo::Variable_options& options = b.variable_options[1];
  EXPECT_EQ(options.smooth_amount, inf);
  EXPECT_TRUE(std::isnan(options.outliers_factor) && std::signbit(options.outliers_factor));
  EXPECT_TRUE(std::isnan(options.normalized_offset_effective) && !std::signbit(options.normalized_offset_effective));
  EXPECT_EQ(options.normalized_scale_effective, -inf);
  for (const auto& row : loaded.tree)
    for (const auto& search : row.second) EXPECT_TRUE(std::dynamic_pointer_cast<evo::Desktop_settings>(search.first));
  // One data set per row; every search has an id from its place.
  EXPECT_EQ(loaded.tree[0].second[0].first->data_original, loaded.tree[0].second[1].first->data_original);
  // The rows come from different sheets, so sharing must stop at the row.
  EXPECT_NE(loaded.tree[0].second[0].first->data_original, loaded.tree[1].second[0].first->data_original);
  EXPECT_EQ(loaded.tree[0].second[1].first->search_id(), "1");
  // Search c is the third in the project but the first in its row, and ids are counted within a
  // row.
  EXPECT_EQ(loaded.tree[1].second[0].first->search_id(), "0");
  EXPECT_EQ(loaded.tree[1].first->csv.row_count(), p->tree[1].first->csv.row_count());
}

// A save on another thread writes a copy taken on the interface thread: the copy's file is the
// project's, object for object and reference for reference, and the project changing afterwards
// changes nothing of it.
TEST(ProjectFile, TheCopyASaveWritesHoldsWhatTheFileWouldAndNothingOfTheProject) {
  Project p;  // as a window holds it: loaded, so that a row's searches share one data set
  ASSERT_TRUE(load(p, saved(*fixture_project())));
  ASSERT_EQ(p.tree[0].second[0].first->data_original, p.tree[0].second[1].first->data_original);
  p.results->log_text = "a line of the search's log\n";
  // The reference text for the whole test, with identities masked since every save draws new ones.
  const std::string before = mask_identities(inflate(saved(p)));

  const std::shared_ptr<Project> copy = p.copy_for_saving();
  EXPECT_EQ(mask_identities(inflate(saved(*copy))), before);
  // The current pointers must lead into the copy's own tree. If they still led to the project, a
  // later edit there would reach the file being written.
  EXPECT_EQ(copy->spreadsheet, copy->tree[0].first);
  EXPECT_EQ(copy->settings, copy->tree[0].second[1].first);
  EXPECT_EQ(copy->results, copy->tree[0].second[1].second[0]);
  EXPECT_EQ(copy->tree[0].second[0].first->data_original, copy->tree[0].second[1].first->data_original);
  EXPECT_TRUE(std::dynamic_pointer_cast<evo::Desktop_settings>(copy->settings));
  for (std::size_t i = 0; i < p.tree.size(); ++i) {
    // No spreadsheet, settings, data set or results object may be common to both, or the saving
    // thread would read what the interface thread is changing.
    EXPECT_NE(copy->tree[i].first, p.tree[i].first);
    for (std::size_t j = 0; j < p.tree[i].second.size(); ++j) {
      EXPECT_NE(copy->tree[i].second[j].first, p.tree[i].second[j].first);
      EXPECT_NE(copy->tree[i].second[j].first->data_original, p.tree[i].second[j].first->data_original);
      for (std::size_t k = 0; k < p.tree[i].second[j].second.size(); ++k)
        EXPECT_NE(copy->tree[i].second[j].second[k], p.tree[i].second[j].second[k]);
    }
  }

  // Every kind of object the window changes, changed after the copy.
  p.name = "renamed";
  p.spreadsheet->csv.set_cell_text(2, 0, "12345.5");
  p.settings->name = "edited";
  // Changes a value deep inside the data set that the searches of this row share. A copy that had
  // only copied the pointer would show it.
  p.settings->data_original->series.at(0).x.at(1)[0] = 99.0;
  p.results->name = "merged";
  p.results->log_text += "another line\n";
  p.tree[1].second.clear();
  // Saves the copy again after all the edits and still finds the text from before them.
  EXPECT_EQ(mask_identities(inflate(saved(*copy))), before);
}

TEST(ProjectFile, PlainXmlEmptyAndForeignFiles) {
  const auto p = fixture_project();
  Project plain;
  std::string message;
  // The loader is given the inflated text, so it has to accept XML that is not compressed.
  const std::string xml = inflate(saved(*p));
  EXPECT_TRUE(load(plain, xml, &message)) << message;
  EXPECT_EQ(plain.tree.size(), 2u);
  // The library version the header records: this one's, or the 13 of older files.
  const std::string header = "<boost_serialization signature=\"serialization::archive\" version=\"";
  const std::size_t version = xml.find(header);
  ASSERT_NE(version, std::string::npos);
  const std::size_t digits = version + header.size();
  std::string older = xml;
  // Replaces just the digits up to the closing quote, leaving the rest of the header as it was.
  older.replace(digits, older.find('"', digits) - digits, "13");
  Project old;
  EXPECT_TRUE(load(old, older, &message)) << message;
  EXPECT_EQ(old.tree.size(), 2u);
  // An empty input, a plain text, and one that starts like a compressed file but goes on with
  // something else. The length 10 covers the two leading bytes and the rest of that literal.
  for (const std::string& bytes : {std::string(), std::string("hello, world"), std::string("\x1f\x8b garbage", 10)}) {
    Project q;
    // Emptied before each load, so the text found afterwards must come from this one.
    message.clear();
    EXPECT_FALSE(load(q, bytes, &message));
    EXPECT_FALSE(message.empty());
  }
}

TEST(ProjectFile, AStoredRowWithoutSearchesOrASearchWithoutResultsIsCompleted) {
  auto p = fixture_project();
  // Taken before the searches are cleared, because the search made by the load is compared with
  // it.
  const std::int32_t inputs = p->tree[1].second[0].first->context.num_inputs;
  p->tree[1].second.clear();
  // This search stays but loses its results, so the load has to give it a new results object.
  p->tree[0].second[0].second.clear();
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, saved(*p), &message)) << message;
  ASSERT_EQ(loaded.tree.size(), 2u);
  ASSERT_EQ(loaded.tree[1].second.size(), 1u);
  // The default search took its variables from the row's spreadsheet.
  EXPECT_EQ(loaded.tree[1].second[0].first->context.num_inputs, inputs);
  EXPECT_EQ(loaded.tree[0].second[0].second.size(), 1u);
  // The completed places are not the current ones, so the selection from before the save must
  // survive the repair.
  EXPECT_EQ(loaded.settings, loaded.tree[0].second[1].first);
  EXPECT_EQ(loaded.results, loaded.tree[0].second[1].second[0]);
}

TEST(ProjectFile, CurrentObjectsOutsideTheTreeSelectTheFirstSearch) {
  auto p = fixture_project();
  // The settings and the spreadsheet are still in the tree; only the results are not. One object
  // out of place is enough for all three to fall back to the first search.
  p->results = std::make_shared<evo::Results>("stray");
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, saved(*p), &message)) << message;
  EXPECT_EQ(loaded.spreadsheet, loaded.tree[0].first);
  EXPECT_EQ(loaded.settings, loaded.tree[0].second[0].first);
  EXPECT_EQ(loaded.results, loaded.tree[0].second[0].second[0]);
}

TEST(ProjectFile, SearchIdsCountPerRow) {
  auto p = std::make_unique<Project>("ids", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(8, 3));
  p->tree.clear();
  // Both rows hold the same spreadsheet object, so the spreadsheet alone cannot tell which row the
  // current search belongs to.
  p->tree.emplace_back(sheet, std::vector<Project::Search>{});
  p->tree.emplace_back(sheet, std::vector<Project::Search>{});
  for (int i = 0; i < 3; ++i) p->add_search(0, search_on(*sheet, "r0"));
  for (int i = 0; i < 2; ++i) p->add_search(1, search_on(*sheet, "r1"));
  // An id that is already set is kept; the load fills in only the missing ones, by position.
  p->tree[1].second[1].first->set_search_id("kept");
  p->select(1, 0);
  Project loaded;
  ASSERT_TRUE(load(loaded, saved(*p)));
  EXPECT_EQ(loaded.tree[0].second[0].first->search_id(), "0");
  EXPECT_EQ(loaded.tree[0].second[1].first->search_id(), "1");
  EXPECT_EQ(loaded.tree[0].second[2].first->search_id(), "2");
  EXPECT_EQ(loaded.tree[1].second[0].first->search_id(), "0");
  EXPECT_EQ(loaded.tree[1].second[1].first->search_id(), "kept");
  EXPECT_EQ(loaded.tree[0].second[1].first->data_original, loaded.tree[0].second[2].first->data_original);
  // The first search of the second row was current, and it is found again although the first row
  // has the same spreadsheet.
  EXPECT_EQ(loaded.settings, loaded.tree[1].second[0].first);
}

// The component logger's CONTROLLER lines while it lives.
struct Controller_lines : hv::log_transport {
  // The lines go to memory, so there is nothing to open again.
  void reopen() override {}
  std::ostream& stream() override { return out; }
  std::ostringstream out;
};

TEST(ProjectFile, TheTargetCheckResetsRelationsBeyondTheInputs) {
  struct Case {
    int x_index;  // -1: a relation without a variable
    bool reset;
  };
  hv::dlog_stop();
  // The context has 5 inputs, so 4 is the last valid index and 5 the first beyond it. A relation
  // that adds only a constant has no such index and must pass as well.
  for (const Case c : {Case{5, true}, Case{4, false}, Case{-1, false}}) {
    hv::dlog_scope scope("[]");
    auto lines = std::make_shared<Controller_lines>();
    // Everything is silenced first and then one component is opened, so lines of other components
    // cannot get into the text that is searched below.
    lines->levels.fill(hv::log_level::NONE);
    lines->levels[hv::log_component::CONTROLLER] = hv::log_level::DEBUG;
    hv::dlog_add_transport(lines);

    Project p("target", true);
    auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(8, 4));
    p.tree.clear();
    p.tree.emplace_back(sheet, std::vector<Project::Search>{});
    auto s = search_on(*sheet, "t");
    ASSERT_EQ(s->context.num_inputs, 5);
    // What installing the empty node makes of this search's relation.
    evo::Desktop_settings reference(*s);
    // Installs the empty expression in a copy of the settings. The relation that results is what a
    // reset search is expected to have after the load.
    reference.set_search_relation(math::Expression(), true);
    math::Op op;
    if (c.x_index >= 0) {
      op.id = math::op::INPUT_VARIABLE;
      op.x_index = c.x_index;
    } else {
      op.id = math::op::INTEGER_CONSTANT;
      op.integer = 3;
    }
    // y = f0(x) + variable, or y = f0(x) + 3.
    s->search_relation.args[1] = math::Expression(math::Op(math::op::ADD), {s->search_relation.args[1], math::Expression(op)});
    // Kept as text, to be compared with the loaded relation. The reset case leaves it empty, since
    // it is compared with the reference instead.
    const std::string stored = c.reset ? "" : s->search_relation.to_string(s->context, "%.15g");
    p.add_search(0, s);
    p.select(0, 0);
    Project loaded;
    std::string message;
    ASSERT_TRUE(load(loaded, saved(p), &message)) << message;
    const auto& l = *loaded.tree[0].second[0].first;
    const std::string warning = "WARNING: the search 't' in project 'target' has an invalid target expression, reseting it.";
    if (c.reset) {
      EXPECT_EQ(l.search_relation.to_string(l.context, "%.15g"), reference.search_relation.to_string(reference.context, "%.15g"));
      // The replaced relation must itself lie within the inputs, or the next load would have to
      // reset it again.
      EXPECT_LT(l.search_relation.max_variable_index(), l.context.num_inputs);
      EXPECT_NE(lines->out.str().find(warning), std::string::npos) << lines->out.str();
    } else {
      EXPECT_EQ(l.search_relation.to_string(l.context, "%.15g"), stored) << c.x_index;
      EXPECT_EQ(lines->out.str().find("invalid target expression"), std::string::npos);
    }
  }
  hv::dlog_stop();
}

TEST(ProjectFile, DesktopConversionKeepsTheCurrentSearch) {
  // The second argument makes this a project without desktop settings, and the search below is an
  // Original_settings object. The load into a desktop project has to convert both searches.
  Project p("plain", false);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(8, 3));
  auto s = std::make_shared<evo::Original_settings>();
  s->reset_for_spreadsheet(*sheet, "y = f(x)");
  s->name = "second";
  // Here the row and the search that a new project starts with are kept and given the sheet, so
  // the added search becomes the second.
  p.tree[0].first = sheet;
  p.tree[0].second[0].first->reset_for_spreadsheet(*sheet, "y = f(x)");
  p.add_search(0, s);
  p.select(0, 1);
  Project loaded("", true);
  ASSERT_TRUE(load(loaded, saved(p)));
  for (const auto& search : loaded.tree[0].second)
    EXPECT_TRUE(std::dynamic_pointer_cast<evo::Desktop_settings>(search.first));
  ASSERT_TRUE(loaded.current_desktop_settings());
  // Conversion replaces the settings objects, so the current pointer must move to the replacement
  // of the same search and not stay on an object outside the tree.
  EXPECT_EQ(loaded.settings, loaded.tree[0].second[1].first);
  EXPECT_EQ(loaded.settings->name, "second");
  // The converted settings prepared their engine data from the shared data set.
  EXPECT_EQ(loaded.current_desktop_settings()->data_holder->series.size(), 1u);
}

TEST(ProjectFile, SharingKeepsWeightsAndRefusesWhatCannotFit) {
  Project p("share", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(10, 4));
  p.tree.clear();
  p.tree.emplace_back(sheet, std::vector<Project::Search>{});
  auto a = search_on(*sheet, "A");
  a->set_weight_expression("x");
  // Works out A's weights before the save, so there is something to compare with the loaded ones.
  a->update_effective_datasets(true);
  auto b = search_on(*sheet, "B");
  // C knows fewer variables than the row's data has columns.
  auto small = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(10, 3));
  // Made from a narrower sheet but placed in the row of the wider one. Given the row's data it
  // would have more columns than variables.
  auto c = search_on(*small, "C");
  p.add_search(0, a);
  p.add_search(0, b);
  p.add_search(0, c);
  p.select(0, 0);
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, saved(p), &message)) << message;
  const auto lb = loaded.search_desktop_settings(0, 1);
  const auto lc = loaded.search_desktop_settings(0, 2);
  ASSERT_TRUE(lb && lc);
  // The searches of a row share the original data, while the effective rows and their weights
  // belong to each search. The next checks look at the second half of that.
  EXPECT_EQ(lb->data_original, loaded.tree[0].second[0].first->data_original);
  // B's effective rows weigh 1 each, while A keeps its weights from x.
  const auto la = loaded.search_desktop_settings(0, 0);
  ASSERT_TRUE(la);
  const auto& a_weights = la->data_holder->series.at(0).w;
  const auto& b_weights = lb->data_holder->series.at(0).w;
  ASSERT_EQ(b_weights.size(), a_weights.size());
  for (double w : b_weights) EXPECT_EQ(w, 1.0);
  // At least one of A's weights differs from 1. Otherwise A and B could not be told apart and the
  // check on B would prove nothing.
  EXPECT_NE(std::count(a_weights.begin(), a_weights.end(), 1.0), static_cast<std::ptrdiff_t>(a_weights.size()));
  const auto& saved_a_weights = a->data_holder->series.at(0).w;
  // Compared exactly with the weights from before the save; the two ends given for both ranges
  // make a different length a failure too.
  EXPECT_TRUE(std::equal(a_weights.begin(), a_weights.end(), saved_a_weights.begin(), saved_a_weights.end()));
  // C keeps the data it was saved with, with the 4 columns of its own sheet, rather than taking
  // the row's.
  EXPECT_NE(lc->data_original, loaded.tree[0].second[0].first->data_original);
  EXPECT_EQ(lc->data_original->series.at(0).x.size(), 4u);
}

// ---- The file's layout ----

// A small project whose file depends on nothing of the machine: two searches on a hand-made
// table, fixed engine sizes.
std::unique_ptr<Project> golden_project() {
  auto p = std::make_unique<Project>("golden", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(4, 2);
  // The first row holds the names of the variables and the other three the values. All are set as
  // text, as if typed in.
  const char* cells[4][2] = {{"x", "y"}, {"1", "3"}, {"2", "5.5"}, {"4", "9"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) sheet->csv.set_cell_text(r, c, cells[r][c]);
  p->tree.clear();
  p->tree.emplace_back(sheet, std::vector<Project::Search>{});
  for (const char* name : {"first", "second"}) {
    auto s = search_on(*sheet, name);
    // Set by hand so that the number in the file does not depend on a default that could follow
    // the machine.
    s->island_count = 2;
    p->add_search(0, s);
  }
  p->tree[0].second[1].second[0]->name = "results";
  p->select(0, 1);
  return p;
}

TEST(ProjectFile, TheLayoutMatchesTheGoldenFile) {
  const auto p = golden_project();
  // The data sets' hashes are identities drawn when they are made.
  static const std::regex hashes("<hash>[^<]*</");
  // The stored text is compared as it is, so the golden file must itself contain the question
  // marks left by both replacements.
  const std::string xml = std::regex_replace(mask_identities(inflate(saved(*p))), hashes, "<hash>?</");
  const std::string golden = file_text(PLX_TEST_DATA_DIR "/project_v0.xml");
  // An absent file reads as an empty text. Stopping here says so, instead of reporting a
  // difference over the whole document.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(xml, golden);
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, saved(*p), &message)) << message;
  EXPECT_EQ(loaded.tree[0].second[1].second[0]->name, "results");
}

// What a search's results were found on, when they know it, travels in the search's options,
// which every reader keeps whole: the results' own element is what an unmarked file holds, the
// options in memory never keep the mark, and a reader takes it back to the results.
TEST(ProjectFile, WhatResultsWereFoundOnTravelsInTheirSearchsOptions) {
  using boost::property_tree::ptree;
  auto p = std::make_unique<Project>("found on", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(12, 3));
  p->tree.clear();
  p->tree.emplace_back(sheet, std::vector<Project::Search>{});
  p->add_search(0, search_on(*sheet, "first"));
  p->add_search(0, search_on(*sheet, "second"));
  p->select(0, 1);
  // Gives both searches results with a context and one member, so there is something that could
  // have been found on particular data.
  for (Project::Search& search : p->tree[0].second) {
    evo::Results& r = *search.second[0];
    r.set_search_context(*search.first, true);
    plx_test::add_front_member(r, "2*x + 1", 0.25, 5);
    r.save_resume_strings();
  }
  // Saved while no digest is known. The text is the reference for the results element, and the
  // bytes serve at the end as a file without a mark.
  const std::string unmarked_bytes = saved(*p);
  const std::string unmarked = mask_identities(inflate(unmarked_bytes));
  ASSERT_EQ(unmarked.find("data_digest"), std::string::npos);

  // The current search's results found on other values than these.
  evo::Results& current = *p->results;
  evo::mark_found_on_current_data(current, *p->settings);
  ASSERT_TRUE(current.data_digest);
  // Adding one gives a number that surely differs from the digest of the current data, so the
  // results count as found on other values.
  const std::uint64_t other = *current.data_digest + 1;
  current.data_digest = other;
  ASSERT_TRUE(evo::found_on_other_data(current, *p->settings));
  // A copy of the tree by value. The save puts the mark into the options it writes, and this shows
  // that the ones in memory were not touched.
  const ptree options = p->settings->optional_settings.tree();
  const std::string bytes = saved(*p);
  EXPECT_TRUE(p->settings->optional_settings.tree() == options) << "the options in memory are as they were";

  const std::string marked = mask_identities(inflate(bytes));
  const std::size_t digest_at = marked.find("<first>data_digest</first>");
  ASSERT_NE(digest_at, std::string::npos);
  // Twenty characters on is just past the name that was found, so any hit from there would be a
  // second mark.
  EXPECT_EQ(marked.find("data_digest", digest_at + 20), std::string::npos) << "one mark: the unmarked search has none";
  EXPECT_NE(marked.find("<first>front_digest</first>"), std::string::npos);
  // Inside the current settings' options, the first written.
  EXPECT_LT(marked.find("<optional_settings"), digest_at);
  EXPECT_GT(marked.find("</optional_settings>"), digest_at);
  // The same element, its classes numbered as the archive numbers them in order of appearance.
  const auto results_element = [](const std::string& xml) {
    // The mark brings further classes into the file before the results, which shifts the numbers
    // given to later classes. They are removed so that only the contents are compared.
    static const std::regex class_ids(" class_id=\"[0-9]+\"");
    // The first such tag belongs to the project's current results, which are written ahead of the
    // tree.
    const std::size_t from = xml.find("<results class_id");
    return std::regex_replace(xml.substr(from, xml.find("</results>", from) - from), class_ids, "");
  };
  EXPECT_TRUE(results_element(marked) == results_element(unmarked));

  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, bytes, &message)) << message;
  ASSERT_EQ(loaded.results, loaded.tree[0].second[1].second[0]);
  // The loaded digest is the changed one, so it was carried by the file and not worked out again
  // from the data.
  EXPECT_EQ(loaded.results->data_digest, std::optional<std::uint64_t>(other));
  EXPECT_TRUE(evo::found_on_other_data(*loaded.results, *loaded.settings));
  EXPECT_FALSE(loaded.tree[0].second[0].second[0]->data_digest) << "its results did not know";
  for (const Project::Search& search : loaded.tree[0].second)
    EXPECT_FALSE(search.first->optional_settings.tree().get_child_optional("results")) << search.first->name;

  // A file without a mark, as every file written before: nothing known, nothing taken.
  Project older;
  ASSERT_TRUE(load(older, unmarked_bytes, &message)) << message;
  // Without a mark the digest stays unset, which means unknown and not that the data is the same.
  for (const Project::Search& search : older.tree[0].second) EXPECT_FALSE(search.second[0]->data_digest);
}

// A file's options are any tree: a second branch of the mark's name holding the mark's keys
// (written by no version of the program; found by fuzzing the load) is no mark, and no copy of
// it stays in the options in memory, where the first branch's other keys do.
TEST(ProjectFile, AMarkInASecondResultsBranchIsNeitherTakenNorKept) {
  Project loaded;
  std::string message;
  ASSERT_TRUE(load(loaded, file_text(PLX_TEST_DATA_DIR "/fuzz/project_file/mark-in-a-second-results-branch"), &message))
      << message;
  ASSERT_EQ(loaded.tree.size(), 1u);
  ASSERT_EQ(loaded.tree[0].second.size(), 1u);
  const Project::Search& search = loaded.tree[0].second[0];
  const boost::property_tree::ptree& options = search.first->optional_settings.tree();
  EXPECT_EQ(options.count("results"), 1u);
  // Goes through all children by hand, because looking a name up would give only the first branch
  // of that name.
  for (const auto& [key, branch] : options) {
    if (key != "results") continue;
    EXPECT_EQ(branch.count("data_digest"), 0u);
    EXPECT_EQ(branch.count("front_digest"), 0u);
  }
  // Only the keys of the mark are taken out; whatever else the first branch holds has to stay.
  EXPECT_EQ(options.get<std::string>("results.note"), "kept");
  EXPECT_FALSE(search.second[0]->data_digest) << "the mark is read only where it is written";
}

// ---- Saving to a path ----

class ProjectSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own for each test, with random letters in the name, so runs at the same time
    // do not meet and the entries can be counted.
    dir_ = fs::temp_directory_path() / fs::unique_path("plx-project-%%%%-%%%%");
    fs::create_directories(dir_);
    path_ = (dir_ / "p.qpj").string();
  }
  void TearDown() override {
    // These replacements are set through free functions and outlive a test, so they are taken back
    // here even when a check ended the test early.
    hv::set_rename_function(nullptr);
    hv::set_fsync_function(nullptr);
    evo::set_save_stream_hook(nullptr);
    ::chmod(dir_.c_str(), 0700);
    // Some tests take write permission from the folder; the mode is restored just before this, or
    // its contents could not be removed.
    fs::remove_all(dir_);
  }
  // Counts everything directly in the folder, without going into subfolders. The tests use it to
  // notice a temporary file left behind.
  int entries() const {
    int n = 0;
    for (fs::directory_iterator i(dir_), end; i != end; ++i) ++n;
    return n;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(ProjectSave, ReplacesAnExistingFileAndKeepsItsMode) {
  const auto p = fixture_project();
  // Fixes the mask so that the mode of a new file is known: 0666 without the bits of 022 is 0644.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(p->save_to_path(path_));
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(path_.c_str(), 0600);
  p->name = "renamed";
  ASSERT_TRUE(p->save_to_path(path_));
  ::umask(old_mask);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The new contents arrive as a new file put in place of the old, so the mode has to be carried
  // over. With the mask alone it would be 0644 again.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), 1);
  Project loaded;
  ASSERT_TRUE(loaded.load_from_path(path_));
  EXPECT_EQ(loaded.name, "renamed");
}

// Root writes anywhere: there the test runs itself again as the unprivileged user "nobody".
bool rerun_unprivileged(const std::string& test) {
  char self[4096];
  // readlink writes no terminating zero. One byte is held back for it and it is added below at the
  // returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  // The filter picks the calling test alone, and stderr is joined to the output so that messages
  // of the child can be shown on failure.
  const std::string command = "env TMPDIR=/tmp setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                              std::string(self) + "' --gtest_filter=" + test + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string output;
  char buffer[4096];
  // Read to the end before closing, so that the child is not stopped by a full pipe.
  for (std::size_t k; (k = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, k);
  const int status = ::pclose(pipe);
  // 127 is how the shell reports a command it cannot find. The caller then skips the test instead
  // of failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return false;  // no setpriv
  EXPECT_EQ(status, 0) << output;
  // The exit status alone is not enough, as a filter that matches nothing or a skipped test also
  // ends with 0.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
  // True means that the run took place. If it failed, the checks above have already recorded that.
  return true;
}

TEST_F(ProjectSave, AnUnwritableDirectoryLeavesNothing) {
  // The child has another user id and so takes the path below, which keeps the test from starting
  // itself again and again.
  if (::geteuid() == 0) {
    if (!rerun_unprivileged("ProjectSave.AnUnwritableDirectoryLeavesNothing"))
      GTEST_SKIP() << "root writes anywhere, and no unprivileged run was possible";
    return;
  }
  const auto p = fixture_project();
  // The project itself may be written; its folder takes no temporary file.
  ASSERT_TRUE(p->save_to_path(path_));
  ::chmod(path_.c_str(), 0666);
  ::chmod(dir_.c_str(), 0500);
  testing::internal::CaptureStderr();
  evo::Save_failure failure;
  EXPECT_FALSE(p->save_to_path(path_, &failure));
  const std::string err = testing::internal::GetCapturedStderr();
  ::chmod(dir_.c_str(), 0700);
  // Searching backwards from position 0 can only match at the start, so this asks whether the text
  // begins with these words.
  EXPECT_EQ(err.rfind("Invalid permissions on file: ", 0), 0u) << err;
  EXPECT_EQ(failure.error, EACCES);
  EXPECT_EQ(failure.reason, std::strerror(EACCES));
  // The folder is named in this case because it is what refuses the write. It is given in
  // canonical form, so the expected path is brought to that form as well.
  EXPECT_EQ(failure.folder, fs::canonical(dir_).string());
  EXPECT_EQ(entries(), 1);
}

// Takes the place of the system's rename: nothing is moved, and the error is reported in the same
// way, by errno and -1. The functions after it do the same with other errors.
int rename_exdev(const char*, const char*) {
  errno = EXDEV;
  return -1;
}
int rename_eio(const char*, const char*) {
  errno = EIO;
  return -1;
}
int fsync_enospc(int) {
  errno = ENOSPC;
  return -1;
}

// A buffer that takes `good` bytes and then fails, or fails only when flushed.
struct Failing_buffer : std::streambuf {
  // The real buffer, which receives the bytes that are let through. It is not deleted here.
  std::streambuf* file;
  // How many more bytes are accepted; it goes down with each write.
  std::streamsize good;
  bool fail_sync;
  Failing_buffer(std::streambuf* f, std::streamsize g, bool s) : file(f), good(g), fail_sync(s) {}
  // Sends a single character through xsputn, so the allowance is counted in one place. An
  // end-of-file argument means there is nothing to write and is answered as success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Like a full disk: a short write with the system's reason.
    const std::streamsize k = std::min(n, std::max<std::streamsize>(good, 0));
    // With 100 bytes allowed, a write of 60 passes whole and leaves 40. The next 60 then write 40,
    // set errno and return the short count, which the stream takes as a failure.
    good -= k;
    if (k < n) errno = ENOSPC;
    return k > 0 ? file->sputn(s, k) : 0;
  }
  // Flushes the real buffer, or fails like a disk that has no room when the data is finally
  // written out.
  int sync() override {
    if (!fail_sync) return file->pubsync();
    errno = ENOSPC;
    return -1;
  }
};

// The buffer is made with new and handed to whoever called the hook. A hundred bytes are too few
// for the fixture project, so the write fails partway.
std::streambuf* fail_writes(std::streambuf* f) { return new Failing_buffer(f, 100, false); }
// With the largest possible allowance every write passes and only the flush fails.
std::streambuf* fail_flush(std::streambuf* f) { return new Failing_buffer(f, std::numeric_limits<std::streamsize>::max(), true); }

TEST_F(ProjectSave, InjectedFailuresLeaveTheOldFileAndNothingElseAndSayWhy) {
  const auto p = fixture_project();
  ASSERT_TRUE(p->save_to_path(path_));
  const std::string old = file_text(path_);
  p->name = "changed";

  struct Case {
    const char* what;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*arm)();
    const char* line;  // the stderr line's start
    int error;
  };
  const Case cases[] = {
      {"write", [] { evo::set_save_stream_hook(fail_writes); }, "Cannot save PATH: No space left on device (Error writing ",
       ENOSPC},
      {"flush", [] { evo::set_save_stream_hook(fail_flush); }, "Cannot save PATH: No space left on device (Error writing ",
       ENOSPC},
      {"fsync", [] { hv::set_fsync_function(fsync_enospc); }, "Cannot save PATH: No space left on device (", ENOSPC},
      {"rename", [] { hv::set_rename_function(rename_eio); }, "Cannot save PATH: Input/output error (", EIO},
      {"cross device", [] { hv::set_rename_function(rename_exdev); },
       "Cross device link error between tmp dir and file path: ", EXDEV},
  };
  for (const Case& c : cases) {
    c.arm();
    testing::internal::CaptureStderr();
    evo::Save_failure failure;
    const bool answer = p->save_to_path(path_, &failure);
    const std::string err = testing::internal::GetCapturedStderr();
    // All hooks are taken back before anything is checked, so that the next case arms only its own
    // failure.
    evo::set_save_stream_hook(nullptr);
    hv::set_fsync_function(nullptr);
    hv::set_rename_function(nullptr);
    EXPECT_FALSE(answer) << c.what;
    std::string line = c.line;
    // The folder's name is random, so the table holds the word PATH and the real path is put in
    // here. The cross-device line has no such word and stays as it is.
    if (const auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, path_);
    EXPECT_EQ(err.rfind(line, 0), 0u) << c.what << ": " << err;
    EXPECT_NE(err.find(std::strerror(c.error)), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(failure.error, c.error) << c.what;
    EXPECT_EQ(failure.reason, std::strerror(c.error)) << c.what;
    // A folder is named only when it refuses the write; these failures come later.
    EXPECT_EQ(failure.folder, "") << c.what;
    // The old bytes are still complete and, by the count that follows, no temporary file remains
    // beside them.
    EXPECT_EQ(file_text(path_), old) << c.what;
    EXPECT_EQ(entries(), 1) << c.what;
  }
}

TEST_F(ProjectSave, ThroughASymbolicLinkTheLinkStaysAndTheFileItNamesIsReplaced) {
  fs::create_directories(dir_ / "store");
  const std::string real = (dir_ / "store" / "real.qpj").string();
  const auto p = fixture_project();
  ASSERT_TRUE(p->save_to_path(real));
  ::chmod(real.c_str(), 0640);
  // The link's target is relative, so it has to be resolved from the folder that holds the link
  // and not from the working directory.
  fs::create_symlink("store/real.qpj", path_);
  p->name = "through the link";
  ASSERT_TRUE(p->save_to_path(path_));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path_)));
  // Renaming onto the link would have put a plain file in its place. Both the link and its text
  // must be unchanged.
  EXPECT_EQ(fs::read_symlink(path_).string(), "store/real.qpj");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mode kept is that of the file the link names.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Project loaded;
  ASSERT_TRUE(loaded.load_from_path(real));
  EXPECT_EQ(loaded.name, "through the link");
  // Nothing beside the link or the file: the temporary file went into the file's folder.
  EXPECT_EQ(entries(), 2);
  std::size_t in_store = 0;
  for (fs::directory_iterator i(dir_ / "store"), end; i != end; ++i) ++in_store;
  EXPECT_EQ(in_store, 1u);
}

// ---- A searched project ----

// The members of a front in their stored terms: equations, fitness, age and both objectives.
std::vector<std::string> front_records(const evo::Results& r) {
  std::vector<std::string> records;
  for (const auto& item : r.solutions.front) {
    std::string record;
    for (const std::string& equation : item.object.encoding.equation_strings(r.search_context)) record += equation + "; ";
    char numbers[160];
    // The hexadecimal form shows a double exactly, so equal records mean equal values and not
    // merely equal rounding.
    std::snprintf(numbers, sizeof numbers, "%a %lld %a %a", item.object.fitness, static_cast<long long>(item.object.age),
                  item.metrics[0], item.metrics[1]);
    records.push_back(record + numbers);
  }
  return records;
}

TEST_F(ProjectSave, ASearchedProjectReopensWithEqualResults) {
  Project p("searched", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(40, 3));
  p.tree.clear();
  p.tree.emplace_back(sheet, std::vector<Project::Search>{});
  p.add_search(0, search_on(*sheet, "run"));
  p.select(0, 0);

  // A seeded local search: one island of the session, stepped here, its progress merged.
  evo::Search_session session;
  // One island is enough, and the test steps it on its own thread, so no engine thread takes part
  // in the result.
  session.configure(p.settings, 1);
  ASSERT_EQ(session.islands.size(), 1u);
  p.results->set_search_context(*p.settings, true);
  // A fixed seed repeats the same random numbers in each run.
  hv::Random_state rng(0);
  evo::Search_progress previous = session.snapshot();
  std::ostringstream log;
  for (int poll = 0; poll < 4; ++poll) {
    for (int g = 0; g < 10; ++g) session.islands[0].step(rng, *session.settings);
    // Lets some time pass between the snapshots, so the durations in them can differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const evo::Search_progress current = session.snapshot();
    // An update is given the snapshots from before and after its ten steps, so previous has to
    // move on each time or steps would be handed over twice.
    p.results->update(log, true, previous, current);
    previous = current;
  }
  p.results->log_text = log.str();
  const evo::Results& ran = *p.results;
  // These three make sure that the search produced something; two empty results would be equal as
  // well.
  ASSERT_FALSE(ran.solutions.front.empty());
  ASSERT_GT(ran.progress.size(), 0);
  ASSERT_GT(ran.statistics.generations, 0);

  ASSERT_TRUE(p.save_to_path(path_));
  Project reopened;
  std::string message;
  ASSERT_TRUE(reopened.load_from_path(path_, &message)) << message;
  const evo::Results& back = *reopened.results;
  EXPECT_EQ(reopened.results, reopened.tree[0].second[0].second[0]);
  EXPECT_EQ(front_records(back), front_records(ran));
  EXPECT_EQ(back.statistics.generations, ran.statistics.generations);
  EXPECT_EQ(back.statistics.evaluations, ran.statistics.evaluations);
  EXPECT_EQ(back.statistics.duration, ran.statistics.duration);
  ASSERT_EQ(back.progress.size(), ran.progress.size());
  // Entry by entry over the whole history, so a series split or joined at another place would show
  // in the labels.
  for (int i = 0; i < ran.progress.size(); ++i) {
    EXPECT_EQ(back.progress.get_entry_label(i), ran.progress.get_entry_label(i));
    EXPECT_EQ(back.progress.get_entry(i).best_fitness, ran.progress.get_entry(i).best_fitness);
  }
  EXPECT_EQ(back.log_text, ran.log_text);
  EXPECT_TRUE(back.has_search_context);
  EXPECT_EQ(back.search_relation.to_string(back.search_context, "%.15g"),
            ran.search_relation.to_string(ran.search_context, "%.15g"));
  // The reopened search runs on the same data and relation.
  const auto& settings = *reopened.settings;
  EXPECT_EQ(settings.search_relation.to_string(settings.context, "%.15g"),
            p.settings->search_relation.to_string(p.settings->context, "%.15g"));
  EXPECT_EQ(settings.data_original->series.at(0).x.at(1).size(), p.settings->data_original->series.at(0).x.at(1).size());
}

// ---- Damaged files ----

// A loaded project passes the checks: a complete tree whose current objects are its own.
void expect_sound(const Project& p) {
  ASSERT_FALSE(p.tree.empty());
  for (const auto& row : p.tree) {
    ASSERT_TRUE(row.first);
    ASSERT_FALSE(row.second.empty());
    for (const auto& search : row.second) {
      ASSERT_TRUE(search.first);
      ASSERT_FALSE(search.second.empty());
    }
  }
  // The index is negative for a spreadsheet that is not in the tree.
  EXPECT_GE(p.find_spreadsheet(p.spreadsheet), 0);
}

// The live spreadsheets, settings and results: a failed load must give back all it made.
struct Live_objects {
  std::uint64_t spreadsheets = plx_test::resource_counted(hv::RESOURCE_SPREADSHEET_DATA_OBJECTS);
  std::uint64_t settings = plx_test::resource_counted(hv::RESOURCE_SETTING_OBJECTS);
  std::uint64_t results = plx_test::resource_counted(hv::RESOURCE_RESULTS_OBJECTS);
  bool operator==(const Live_objects&) const = default;
};

// Lets a failed comparison print the three counts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Live_objects& l) {
  return out << l.spreadsheets << " spreadsheets, " << l.settings << " settings, " << l.results << " results";
}

TEST(ProjectFile, AFailedLoadKeepsNothingItRead) {
  const std::string cut = file_text(PLX_TEST_DATA_DIR "/damaged/project_cut_inside_a_pointer.xml");
  ASSERT_FALSE(cut.empty());
  // The fixture ends inside the spreadsheet's pointer; the fixture project's own file cut
  // inside each later object, at its settings, its results and its tree.
  const std::string xml = inflate(saved(*fixture_project()));
  std::vector<std::string> files = {cut};
  for (const char* inside : {"<settings class_id", "<results class_id", "<log_text>", "<tree", "<second class_id"}) {
    const std::size_t at = xml.find(inside);
    ASSERT_NE(at, std::string::npos) << inside;
    // Forty bytes past the end of the tag lie within the object, so its reading has begun but
    // cannot finish.
    files.push_back(xml.substr(0, at + std::strlen(inside) + 40));
  }
  for (const std::string& file : files) {
    const Live_objects before;
    {
      // The project lives in a block of its own. It is destroyed before the counters are read
      // again, so anything still counted was left by the load.
      Project q;
      std::string message;
      EXPECT_FALSE(load(q, file, &message)) << file.size();
      EXPECT_FALSE(message.empty());
    }
    EXPECT_EQ(Live_objects(), before) << "after a file cut at byte " << file.size();
  }
}

TEST(ProjectFile, CutAndFlippedFilesAnswerFalseOrLoadSoundly) {
  const auto p = fixture_project();
  const std::string bytes = saved(*p);
  const std::string xml = inflate(bytes);
  // Whatever a load made, loaded or not, goes with the project.
  const Live_objects before;
  for (const std::string* file : {&bytes, &xml}) {
    for (int i = 0; i < 64; ++i) {
      // Cuts at every sixty-fourth of the length, from the empty file at 0 up to 63/64; the whole
      // file is not among them.
      const std::size_t cut = file->size() * static_cast<std::size_t>(i) / 64;
      {
        Project q;
        std::string message;
        // A damaged file may still load, and then the project must be complete. If it does not
        // load, there must be a message.
        if (load(q, file->substr(0, cut), &message)) expect_sound(q);
        else EXPECT_FALSE(message.empty());
      }
      EXPECT_EQ(Live_objects(), before) << "cut at " << cut;
    }
    for (int i = 0; i < 96; ++i) {
      std::string damaged = *file;
      // Spreads the places over the file with a fixed rule, so a failure can be repeated. For 9600
      // bytes and i = 1 this is (791900 + 13) modulo 9600 = 4713.
      const std::size_t at = (damaged.size() * static_cast<std::size_t>(i) * 7919 / 96 + 13) % damaged.size();
      // Flips exactly one bit, a different one each time round, so the byte surely changes.
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (i % 8)));
      {
        Project q;
        std::string message;
        if (load(q, damaged, &message)) expect_sound(q);
        else EXPECT_FALSE(message.empty());
      }
      EXPECT_EQ(Live_objects(), before) << "flipped at " << at;
    }
  }
}

TEST(ProjectFile, ContentOutsideItsContextOrCountsBeyondTheFileFail) {
  auto p = fixture_project();
  // A results object (not the current one) that stores its context, with one solution.
  auto& results = *p->tree[0].second[0].second[0];
  results.name = "with a solution";
  results.set_search_context(*p->tree[0].second[0].first, true);
  ASSERT_TRUE(results.has_search_context);
  evo::Solution solution;
  ASSERT_TRUE(solution.assign_from_expressions({"x*2"}, results.search_context));
  results.solutions.front.emplace_back(evo::Individual<evo::Solution>{solution}, std::array<double, 2>{0.5, 3.0});
  const std::string xml = inflate(saved(*p));
  {
    Project q;
    std::string message;
    // The unchanged text must load first; the failures below can then only come from the edits.
    ASSERT_TRUE(load(q, xml, &message)) << message;
    EXPECT_EQ(q.tree[0].second[0].second[0]->solutions.front.size(), 1u);
  }
  // The solution's variable read: the x_index of the first variable operator in that object's front.
  const std::size_t front = xml.find("<solutions", xml.find("<name>with a solution</name>"));
  ASSERT_NE(front, std::string::npos);
  const std::string variable_id = "<id>" + std::to_string(math::op::INPUT_VARIABLE) + "</id>";
  const std::size_t read = xml.find("<x_index>", xml.find(variable_id, front));
  // Makes sure the element found still belongs to this front. A search that found nothing gives
  // the largest index and fails here as well.
  ASSERT_LT(read, xml.find("</solutions>", front));
  const std::size_t read_end = xml.find("</x_index>", read) + std::strlen("</x_index>");
  struct Case {
    const char* what;
    std::string file;
  };
  const std::size_t count = xml.find("<count>", xml.find("<tree"));
  ASSERT_NE(count, std::string::npos);
  // The first edit makes the solution read a variable its context does not have. The second
  // announces far more rows than the file contains, which must end in a message and not in an
  // attempt to make room for them.
  const Case cases[] = {
      {"x_index 99", xml.substr(0, read) + "<x_index>99</x_index>" + xml.substr(read_end)},
      {"count 10^12", xml.substr(0, count) + "<count>1000000000000</count>" + xml.substr(xml.find("</count>", count) + 8)},
  };
  for (const Case& c : cases) {
    Project q;
    std::string message;
    EXPECT_FALSE(load(q, c.file, &message)) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
  }
  Project q;
  std::string message;
  // Loaded once more for the wording: the message has to lead to the place, with the solution, the
  // search, the row and the search's name.
  ASSERT_FALSE(load(q, cases[0].file, &message));
  EXPECT_NE(message.find("solution 0 of the results of search 0 of row 0 ('a') lies outside their context"),
            std::string::npos)
      << message;
}

}  // namespace project_file_test
