// The project's tree, its default items, selection, finding, editing and walk.

#include "evo/settings/project.hpp"

#include "evo/settings/example_data.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "settings_support.hpp"
#include "utility/resource_usage.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using evo::Project;

// The sheet is shared because a project holds its sheets by shared pointer; two calls with equal
// sizes still give two distinct objects.
std::shared_ptr<hv::Spreadsheet_data> example_sheet(int rows, unsigned columns) {
  return std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(rows, columns));
}

// Runs once for a desktop project and once for the other kind. The object count is compared with
// its value before the loop, so projects alive elsewhere in the process do not disturb it.
TEST(Project, ANewProjectHoldsOneSelectedSearchOfItsClass) {
  const std::uint64_t before = plx_test::resource_count(hv::RESOURCE_PROJECT_OBJECTS);
  for (const bool desktop : {true, false}) {
    auto p = std::make_unique<Project>("", desktop);
    EXPECT_EQ(plx_test::resource_count(hv::RESOURCE_PROJECT_OBJECTS), before + 1);
    ASSERT_EQ(p->tree.size(), 1u);
    ASSERT_EQ(p->tree[0].second.size(), 1u);
    ASSERT_EQ(p->tree[0].second[0].second.size(), 1u);
    // The current sheet, settings and results must be the very objects held in the tree, not
    // copies, or an edit through one would miss the other.
    EXPECT_EQ(p->spreadsheet, p->tree[0].first);
    EXPECT_EQ(p->settings, p->tree[0].second[0].first);
    EXPECT_EQ(p->results, p->tree[0].second[0].second[0]);
    EXPECT_EQ(p->spreadsheet->csv.column_count(), 0);
    EXPECT_EQ(static_cast<bool>(p->current_desktop_settings()), desktop);
    EXPECT_EQ(static_cast<bool>(p->search_desktop_settings(0, 0)), desktop);
    // False means nothing was missing: the constructor had already filled the tree.
    EXPECT_FALSE(p->ensure_default_items());
    // Destroys the project inside the loop, so that a leaked object shows up in the count before
    // the next kind is made.
    p.reset();
    EXPECT_EQ(plx_test::resource_count(hv::RESOURCE_PROJECT_OBJECTS), before);
  }
}

TEST(Project, DefaultItemsCompleteOnlyWhatIsMissing) {
  Project p;
  // The project starts with a sheet of its own at row 0, so these two land at rows 1 and 2.
  EXPECT_TRUE(p.add_spreadsheet(example_sheet(10, 3)));
  EXPECT_TRUE(p.add_spreadsheet(example_sheet(6, 4)));
  ASSERT_EQ(p.tree.size(), 3u);
  // The second row's default search took its variables and data from its own sheet.
  const auto& s1 = *p.tree[1].second.at(0).first;
  // Three columns and the leading "<row>" variable make four names.
  ASSERT_EQ(s1.context.variable_names.size(), 4u);
  EXPECT_EQ(s1.context.variable_names[0], "<row>");
  EXPECT_EQ(s1.data_original->series.at(0).x.size(), 4u);

  const auto current_settings = p.settings;
  const auto row2_search = p.tree[2].second[0].first;
  // Two different gaps: row 1 loses its searches altogether, while row 2 keeps its search and
  // loses only that search's results. The repair must build a new search from row 1's own sheet
  // but leave row 2's search object in place, which the pointer kept above proves.
  p.clear_searches(1);
  p.tree[2].second[0].second.clear();
  EXPECT_TRUE(p.ensure_default_items());
  ASSERT_EQ(p.tree[1].second.size(), 1u);
  EXPECT_EQ(p.tree[1].second[0].first->context.variable_names.size(), 4u);
  EXPECT_EQ(p.tree[1].second[0].second.size(), 1u);
  EXPECT_EQ(p.tree[2].second[0].first, row2_search);
  EXPECT_EQ(p.tree[2].second[0].second.size(), 1u);
  EXPECT_EQ(p.settings, current_settings);
  // A second call finds no gap left and reports no change.
  EXPECT_FALSE(p.ensure_default_items());
}

TEST(Project, SelectFindAndRemove) {
  Project p;
  auto second = std::make_shared<evo::Desktop_settings>();
  second->name = "second";
  second->set_search_id("b");
  p.tree[0].second[0].first->set_search_id("a");
  p.add_search(0, second);
  // The result tells whether the selection changed. Adding a search did not select it, so search 0
  // is still current and selecting it again gives false.
  EXPECT_FALSE(p.select(0, 0));
  EXPECT_TRUE(p.select(0, 1));
  EXPECT_EQ(p.settings, second);
  EXPECT_EQ(p.results, p.tree[0].second[1].second[0]);

  EXPECT_EQ(p.find_search_by_name(0, "second"), 1);
  EXPECT_EQ(p.find_search_by_name(0, "none"), -1);
  // A row index outside the tree, on either side, gives -1 like a name that is not found.
  EXPECT_EQ(p.find_search_by_name(5, "second"), -1);
  EXPECT_EQ(p.find_search_by_name(-1, "second"), -1);
  EXPECT_EQ(p.find_search_by_id(0, "b"), 1);
  EXPECT_EQ(p.find_spreadsheet(std::make_shared<hv::Spreadsheet_data>()), -1);
  EXPECT_EQ(p.find_spreadsheet(p.spreadsheet), 0);
  // These lookups go by object address and return a pointer to the entry inside the tree, not a
  // copy of it.
  EXPECT_EQ(p.find_row(p.spreadsheet.get()), &p.tree[0]);
  EXPECT_EQ(p.find_search(second.get()), &p.tree[0].second[1]);
  EXPECT_EQ(p.find_results(p.results.get()), &p.tree[0].second[1].second[0]);
  EXPECT_EQ(p.find_results(nullptr), nullptr);
  EXPECT_EQ(p.search_count(0), 2);
  EXPECT_EQ(p.total_search_count(), 2);

  EXPECT_FALSE(p.remove_search(0, "missing"));
  EXPECT_TRUE(p.remove_search(0, "a"));
  ASSERT_EQ(p.search_count(0), 1);
  // Removal closes the gap: "second" moves from index 1 to 0, so search indices kept from before
  // are stale.
  EXPECT_EQ(p.tree[0].second[0].first, second);
  // A row never loses its last search this way.
  EXPECT_FALSE(p.remove_search(0, "b"));
  EXPECT_EQ(p.search_count(0), 1);

  // The results given with a search are its list.
  auto results = std::make_shared<evo::Results>("r");
  p.add_search(0, std::make_shared<evo::Desktop_settings>(), results);
  EXPECT_EQ(p.tree[0].second[1].second.at(0), results);
}

// Writes down each visit together with the walk's counters as they stand at that moment, so one
// list of strings checks both the order and the counting.
struct Recording_visitor : evo::Project_visitor {
  std::vector<std::string> seen;
  bool stop_at_settings = false;
  bool visit_spreadsheet(const std::shared_ptr<hv::Spreadsheet_data>&) override {
    seen.push_back("sheet " + std::to_string(spreadsheets_visited));
    return true;
  }
  bool visit_settings(const std::shared_ptr<evo::Original_settings>&) override {
    seen.push_back("settings " + std::to_string(spreadsheets_visited) + "." + std::to_string(searches_visited));
    // The entry is recorded before the walk is told to stop, so the settings that stop it are
    // still in the list.
    return !stop_at_settings;
  }
  // A use count above 1 means that someone besides the tree's entry owns the results during the
  // visit. Results that are not the current ones must show it too, so the walk itself has to hold
  // them.
  bool visit_results(const std::shared_ptr<evo::Results>& r) override {
    seen.push_back("results " + std::to_string(spreadsheets_visited) + "." + std::to_string(searches_visited) +
                   " held " + std::to_string(r.use_count() > 1));
    return true;
  }
};

TEST(Project, TheWalkCountsAndStops) {
  Project p;
  p.add_search(0, std::make_shared<evo::Desktop_settings>());
  // Gives the second search two results, hence the two equal "results 1.2" entries expected below.
  p.tree[0].second[1].second.push_back(std::make_shared<evo::Results>());
  p.add_spreadsheet(std::make_shared<hv::Spreadsheet_data>());
  Recording_visitor all;
  EXPECT_EQ(all.spreadsheets_visited, -1);
  EXPECT_EQ(all.searches_visited, -1);
  p.accept(all);
  // An item is counted just after its own visit: the first sheet sees 0, its settings see 1.0 and
  // their results 1.1. The search counter starts again at 0 for each sheet, so the second sheet's
  // settings see 2.0.
  const std::vector<std::string> expected = {"sheet 0",     "settings 1.0",  "results 1.1 held 1", "settings 1.1",
                                             "results 1.2 held 1", "results 1.2 held 1", "sheet 1",
                                             "settings 2.0", "results 2.1 held 1"};
  EXPECT_EQ(all.seen, expected);

  Recording_visitor first;
  first.stop_at_settings = true;
  p.accept(first);
  // One false ends the whole walk: the results of that search, the second search and the second
  // sheet are not visited.
  EXPECT_EQ(first.seen, (std::vector<std::string>{"sheet 0", "settings 1.0"}));
}

}  // namespace
