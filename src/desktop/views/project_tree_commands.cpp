// The commands that change the shape of the project: a new dataset, a new search, a copy of
// the selected item and its deletion.

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/main_window_pointer.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QStandardItem>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// A new search on `sheet`: default settings with the sheet's columns as variables, following
// the automatic relation.
std::shared_ptr<evo::Original_settings> newSearchSettings(const hv::Spreadsheet_data& sheet) {
  // The settings are made as Desktop_settings, although the return type is the base, because
  // createSearchModel gives a model only to that kind.
  auto settings = std::make_shared<evo::Desktop_settings>();
  hv::Spreadsheet_parse_result record;
  settings->set_variables_from_spreadsheet(hv::parse_spreadsheet(record, sheet));
  // With this flag set, setAutomaticRelation may replace the relation whenever the columns change;
  // without it, a relation the user entered as an equation is left alone.
  settings->set_automatically_set_target(true);
  return settings;
}

// A search copied deeply: its own settings, name and options included, and its own results.
evo::Project::Search copySearch(const evo::Project::Search& search) {
  std::shared_ptr<evo::Original_settings> settings;
  // The copy must keep the dynamic type: copying a Desktop_settings through the base would slice
  // it, and the duplicate could not be run.
  if (const auto* desktop = dynamic_cast<const evo::Desktop_settings*>(search.first.get()))
    settings = std::make_shared<evo::Desktop_settings>(*desktop);
  else
    settings = std::make_shared<evo::Original_settings>(*search.first);
  evo::Project::Results_list results;
  // Sharing the pointers instead would tie the two searches together, since applySearchRelation
  // empties a Results in place for every holder.
  for (const std::shared_ptr<evo::Results>& r : search.second) results.push_back(std::make_shared<evo::Results>(*r));
  return {std::move(settings), std::move(results)};
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Where in the project a tree item points: a dataset, or one of its searches.
struct ItemPosition {
  bool isSearch;
  std::size_t dataset;
  // Meaningful only when isSearch is true; positionOf leaves it 0 for a dataset.
  std::size_t search;
};

// None for no item, or for an item naming a dataset or search the project does not hold.
std::optional<ItemPosition> positionOf(const QModelIndex& index, const evo::Project& project) {
  if (!index.isValid()) return std::nullopt;
  const int d = index.data(DatasetIndexRole).toInt();
  if (d < 0 || d >= static_cast<int>(project.tree.size())) return std::nullopt;
  // An item without this role reads as 0 and so counts as a dataset.
  const bool isSearch = index.data(ItemKindRole).toInt() != 0;
  const int s = isSearch ? index.data(SearchIndexRole).toInt() : 0;
  // With two searches in the dataset, 0 and 1 pass and 2 gives none, so callers can index the
  // project without checking again.
  if (isSearch && (s < 0 || s >= project.search_count(static_cast<std::size_t>(d)))) return std::nullopt;
  return ItemPosition{isSearch, static_cast<std::size_t>(d), static_cast<std::size_t>(s)};
}

}  // namespace

// A negative search makes the dataset's own row current; otherwise the search is looked up as a
// child of that row. The rows must already exist, so callers run updateProjectTree first.
void ProjectModel::makeTreeItemCurrent(int dataset, int search) {
  QModelIndex index = projectTreeModel.index(dataset, 0);
  if (search >= 0) index = projectTreeModel.index(search, 0, index);
  projectTreeSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

void ProjectModel::closeTreeCommand() {
  flagModified();
  ViewUpdateGuard guard;
  refreshViews();
  emit projectChanged();
}

// Adds the sheet as the last dataset with one new search and selects that search in the project.
// searchCurrent decides only whether the tree highlights the search or its dataset.
void ProjectModel::appendDataset(std::shared_ptr<hv::Spreadsheet_data> sheet, bool searchCurrent) {
  {
    // The inner block ends this guard before updateExpressionModels runs, which returns without
    // setting the relation while a view update is still open.
    ViewUpdateGuard guard;
    evo::Project::Row row{sheet, {}};
    // The search starts with one empty Results rather than an empty list, so there is an object
    // for a run to fill.
    row.second.emplace_back(newSearchSettings(*sheet), evo::Project::Results_list{std::make_shared<evo::Results>()});
    project->tree.push_back(std::move(row));
    const int dataset = static_cast<int>(project->tree.size()) - 1;
    project->select(static_cast<std::size_t>(dataset), 0);
    updateProjectTree();
    makeTreeItemCurrent(dataset, searchCurrent ? 0 : -1);
    closeTreeCommand();
  }
  // Now at the outermost level, so the new search takes the automatic relation.
  updateExpressionModels();
}

void ProjectModel::newProjectSpreadsheet() { appendDataset(std::make_shared<hv::Spreadsheet_data>(), false); }

void ProjectModel::addDataset(hv::CSV_data table) {
  auto sheet = std::make_shared<hv::Spreadsheet_data>();
  sheet->csv = std::move(table);
  sheet->update_byte_count();
  appendDataset(std::move(sheet), true);
  // The search model may have built its final settings before the automatic relation was applied,
  // so they are built again here.
  prepareCurrentSearch();
}

void ProjectModel::newProjectSearch() {
  const int dataset = project->find_spreadsheet(project->spreadsheet);
  // Negative when the current spreadsheet is not among the project's datasets; there is then
  // nothing to add to.
  if (dataset < 0) return;
  {
    ViewUpdateGuard guard;
    const auto d = static_cast<std::size_t>(dataset);
    project->add_search(d, newSearchSettings(*project->tree[d].first));
    // The new search is taken to be the last one: with a count of 4 its index is 3.
    const int search = project->search_count(d) - 1;
    project->select(d, static_cast<std::size_t>(search));
    updateProjectTree();
    makeTreeItemCurrent(dataset, search);
    closeTreeCommand();
  }
  // As in appendDataset, this waits until the guard is gone, or the new search would not get its
  // automatic relation.
  updateExpressionModels();
}

// Copies the tree's current item deeply and appends the copy after its siblings: a search within
// its dataset, a dataset at the end of the project. Without a valid current item nothing changes.
void ProjectModel::duplicateProjectItem() {
  ViewUpdateGuard guard;
  const std::optional<ItemPosition> at = positionOf(projectTreeSelection->currentIndex(), *project);
  if (!at) return;
  auto& tree = project->tree;
  auto& row = tree[at->dataset];

  if (at->isSearch) {
    // The copy is complete before push_back can reallocate the vector it is read from.
    row.second.push_back(copySearch(row.second[at->search]));
    const std::size_t copy = row.second.size() - 1;
    project->select(at->dataset, copy);
    updateProjectTree();
    makeTreeItemCurrent(static_cast<int>(at->dataset), static_cast<int>(copy));
  } else {
    evo::Project::Row copy{std::make_shared<hv::Spreadsheet_data>(*row.first), {}};
    for (const evo::Project::Search& search : row.second) copy.second.push_back(copySearch(search));
    // This may move the rows in memory, so the reference row must not be used from here on.
    tree.push_back(std::move(copy));
    const int dataset = static_cast<int>(tree.size()) - 1;
    updateProjectTree();
    project->select(static_cast<std::size_t>(dataset), 0);
    updateProjectTree();
    makeTreeItemCurrent(dataset, -1);
  }

  flagModified();
  refreshViews();
  prepareCurrentSearch();
  emit projectChanged();
}

void ProjectModel::deleteProjectItem() {
  ViewUpdateGuard guard;
  // Brings the tree in line with the project before positionOf reads indices from its current
  // item.
  updateProjectTree();
  const std::optional<ItemPosition> at = positionOf(projectTreeSelection->currentIndex(), *project);
  if (!at) return;
  auto& tree = project->tree;
  auto& row = tree[at->dataset];

  PromptMessage question;
  question.icon = QMessageBox::Question;
  question.title = tr("Confirm Delete");
  // Names come from project files: never read as markup.
  question.format = Qt::PlainText;
  question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
  // Pressing Enter at once therefore deletes nothing.
  question.defaultButton = QMessageBox::Cancel;
  if (at->isSearch) {
    // Both names go into a single arg call, so a "%2" inside the search's name is not taken for a
    // placeholder.
    question.text = tr("Delete the search \"%1\" in dataset \"%2\"?")
                        .arg(fromUtf8(row.second[at->search].first->name), fromUtf8(row.first->name));
    if (userPrompt().showMessage(theMainWindowWidget, question) == QMessageBox::Yes)
      row.second.erase(row.second.begin() + static_cast<std::ptrdiff_t>(at->search));
  } else {
    question.text = tr("Delete the dataset \"%1\" and its %2 searches?")
                        .arg(fromUtf8(row.first->name), QString::number(row.second.size()));
    if (userPrompt().showMessage(theMainWindowWidget, question) == QMessageBox::Yes)
      tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(at->dataset));
  }

  // Deleting the last dataset or search would leave nothing at position 0, which the selection
  // below needs.
  project->ensure_default_items();
  project->select(0, 0);
  makeTreeItemCurrent(0, 0);
  // This has to follow the erase: it stops and drops the models whose search find_search no longer
  // finds, including those of every search in a deleted dataset.
  dropRemovedSearchModels();

  flagModified();
  refreshViews();
  emit projectChanged();
}
