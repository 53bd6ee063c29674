/*
 * Keeps the tree of spreadsheets, searches and results, and the current selection of one object of
 * each kind. The editing calls change the tree and leave an existing selection alone;
 * ensure_default_items fills gaps and select moves the selection. The selection shares ownership,
 * so an object erased from the tree lives on there until something else is selected. Lookups go by
 * address or by text, and accept walks the tree depth first for a visitor.
 */
#include "evo/settings/project.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/resource_usage.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <memory>
#include <utility>

namespace evo {

// ---- Project_visitor ----

Project_visitor::~Project_visitor() = default;
bool Project_visitor::visit_spreadsheet(const std::shared_ptr<hv::Spreadsheet_data>&) { return true; }
bool Project_visitor::visit_settings(const std::shared_ptr<Original_settings>&) { return true; }
bool Project_visitor::visit_results(const std::shared_ptr<Results>&) { return true; }

// ---- Construction and selection ----

Project::Counted::Counted() { hv::add_resource_usage(hv::RESOURCE_PROJECT_OBJECTS, 1); }
Project::Counted::~Counted() { hv::subtract_resource_usage(hv::RESOURCE_PROJECT_OBJECTS, 1); }

Project::Project(std::string name_, bool desktop_) : name(std::move(name_)), desktop(desktop_) {
  ensure_default_items();
}

Project::Project(Without_default_items, std::string name_, bool desktop_)
    : name(std::move(name_)), desktop(desktop_) {}

Project::~Project() = default;

// Works on a row that need not be in the tree yet. The new settings get their variables from the
// row's parsed spreadsheet, so the row must already hold one.
void Project::add_default_search(Row& row, hv::Spreadsheet_parse_result& record) {
  std::shared_ptr<Original_settings> s;
  if (desktop)
    s = std::make_shared<Desktop_settings>();
  else
    s = make_shared_original_settings();
  s->set_variables_from_spreadsheet(hv::parse_spreadsheet(record, *row.first));
  row.second.emplace_back(std::move(s), Results_list{std::make_shared<Results>()});
}

bool Project::ensure_default_items() {
  // Fresh, so it offers no fallback names; what the imports record in it is not used.
  hv::Spreadsheet_parse_result record;
  bool added = false;
  // Only an empty tree sets the selection here; a project that already has rows keeps what it had
  // selected.
  if (tree.empty()) {
    Row row{std::make_shared<hv::Spreadsheet_data>(), {}};
    add_default_search(row, record);
    tree.push_back(std::move(row));
    spreadsheet = tree[0].first;
    settings = tree[0].second[0].first;
    results = tree[0].second[0].second[0];
    added = true;
  }
  // Covers rows added without searches and searches left without results. A row just created above
  // is already complete and passes through unchanged.
  for (Row& row : tree) {
    if (row.second.empty()) {
      add_default_search(row, record);
      added = true;
    }
    for (Search& search : row.second) {
      if (search.second.empty()) {
        search.second.push_back(std::make_shared<Results>());
        added = true;
      }
    }
  }
  return added;
}

// All three lookups use at() and come before the first assignment, so a bad index throws and
// leaves the old selection whole.
bool Project::select(std::size_t row, std::size_t search) {
  const Row& r = tree.at(row);
  const Search& s = r.second.at(search);
  const std::shared_ptr<Results>& first = s.second.at(0);
  // Must be worked out before the assignments below, which would make it true every time.
  const bool same = spreadsheet == r.first && settings == s.first && results == first;
  spreadsheet = r.first;
  settings = s.first;
  results = first;
  return !same;
}

std::shared_ptr<Desktop_settings> Project::current_desktop_settings() const {
  return std::dynamic_pointer_cast<Desktop_settings>(settings);
}

std::shared_ptr<Desktop_settings> Project::search_desktop_settings(std::size_t row, std::size_t search) const {
  return std::dynamic_pointer_cast<Desktop_settings>(tree.at(row).second.at(search).first);
}

// ---- Finding and counting ----

int Project::find_spreadsheet(const std::shared_ptr<hv::Spreadsheet_data>& sheet) const {
  for (std::size_t i = 0; i < tree.size(); ++i)
    if (tree[i].first == sheet) return static_cast<int>(i);
  return -1;
}

// The pointer leads into the tree's own vector and is valid only until rows are added or removed.
// The same holds for find_search and find_results with their lists.
Project::Row* Project::find_row(const hv::Spreadsheet_data* sheet) {
  for (Row& row : tree)
    if (row.first.get() == sheet) return &row;
  return nullptr;
}

Project::Search* Project::find_search(const Original_settings* s) {
  for (Row& row : tree)
    for (Search& search : row.second)
      if (search.first.get() == s) return &search;
  return nullptr;
}

// Returns the slot rather than the object, so a caller can put another results object in its
// place.
std::shared_ptr<Results>* Project::find_results(const Results* r) {
  for (Row& row : tree)
    for (Search& search : row.second)
      for (std::shared_ptr<Results>& slot : search.second)
        if (slot.get() == r) return &slot;
  return nullptr;
}

int Project::find_search_by_name(int row, const std::string& text) const {
  if (row < 0 || static_cast<std::size_t>(row) >= tree.size()) return -1;
  const std::vector<Search>& searches = tree[static_cast<std::size_t>(row)].second;
  for (std::size_t i = 0; i < searches.size(); ++i)
    if (searches[i].first->name == text) return static_cast<int>(i);
  return -1;
}

int Project::find_search_by_id(std::size_t row, const std::string& text) const {
  const std::vector<Search>& searches = tree.at(row).second;
  for (std::size_t i = 0; i < searches.size(); ++i)
    if (searches[i].first->search_id() == text) return static_cast<int>(i);
  return -1;
}

int Project::search_count(std::size_t row) const { return static_cast<int>(tree.at(row).second.size()); }

int Project::total_search_count() const {
  int total = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) total += search_count(i);
  return total;
}

// ---- Changing the tree ----

bool Project::add_spreadsheet(std::shared_ptr<hv::Spreadsheet_data> sheet) {
  // The tree is not empty after this, so the call below adds a search to the new row without
  // selecting it. It returns true, since the new row has no search yet.
  tree.emplace_back(std::move(sheet), std::vector<Search>{});
  return ensure_default_items();
}

void Project::add_search(std::size_t row, std::shared_ptr<Original_settings> s, std::shared_ptr<Results> r) {
  if (!r) r = std::make_shared<Results>();
  tree.at(row).second.emplace_back(std::move(s), Results_list{std::move(r)});
}

bool Project::remove_search(std::size_t row, const std::string& search_id) {
  std::vector<Search>& searches = tree.at(row).second;
  // Keeps the last search of a row, so that select still finds one there.
  if (searches.size() < 2) return false;
  const int i = find_search_by_id(row, search_id);
  if (i < 0) return false;
  searches.erase(searches.begin() + i);
  return true;
}

// Leaves the row without searches, and select throws for it until ensure_default_items or
// add_search has run.
void Project::clear_searches(std::size_t row) { tree.at(row).second.clear(); }

// A visit that answers false ends the whole walk, not just the current row. The loops over rows
// and searches hold iterators, so a visitor must not add or remove either during the walk.
void Project::accept(Project_visitor& visitor) {
  visitor.spreadsheets_visited = 0;
  for (Row& row : tree) {
    if (!visitor.visit_spreadsheet(row.first)) return;
    ++visitor.spreadsheets_visited;
    // Reset only after the row's own visit, so during that visit the counter still shows the
    // previous row's total.
    visitor.searches_visited = 0;
    for (Search& search : row.second) {
      if (!visitor.visit_settings(search.first)) return;
      ++visitor.searches_visited;
      // Goes by index and asks for the size each time, so a visitor may change this results list
      // while it is walked.
      for (std::size_t k = 0; k < search.second.size(); ++k) {
        // A copy, not a reference: it keeps the results object alive during its visit even if the
        // visitor replaces or erases the slot.
        const std::shared_ptr<Results> held = search.second[k];
        if (!visitor.visit_results(held)) return;
      }
    }
  }
}

}  // namespace evo
