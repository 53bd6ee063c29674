#include "desktop/views/project_model.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QStandardItem>

#include <memory>
#include <string>

namespace {

// The state text a search item's label ends with, kept to take it off again.
constexpr int StateSuffixRole = Qt::UserRole + 40;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The item at (row, 0) of `parent` (the model's top level when null), created empty when the
// position has none yet.
QStandardItem* itemAt(QStandardItemModel& model, QStandardItem* parent, int row) {
  QStandardItem* item = parent ? parent->child(row, 0) : model.item(row, 0);
  if (item == nullptr) {
    item = new QStandardItem();
    if (parent)
      parent->setChild(row, 0, item);
    else
      model.setItem(row, 0, item);
  }
  return item;
}

}  // namespace

ProjectModel::ProjectModel(std::ostream* logStream_, QObject* parent)
    : QObject(parent), logStream(logStream_) {
  // A child of the tree model, so that it goes with it.
  projectTreeSelection = new QItemSelectionModel(&projectTreeModel, &projectTreeModel);
  setProject(std::make_shared<evo::Project>(std::string(), true), QString());

  // Every edit of the sheet runs its typing again, which may fail (memory for a large table).
  connect(&spreadsheetModel, &SpreadsheetModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            guardSlot(nullptr, tr("Plexadyne"), tr("The changed data could not be read."),
                      [&] { on_spreadsheetModel_dataChanged(topLeft, bottomRight); });
          });
  connect(&spreadsheetModel.undoStack, &QUndoStack::cleanChanged, this,
          &ProjectModel::emitModifiedChanged);
  connect(&spreadsheetModel.undoStack, &QUndoStack::indexChanged, this, [this] { ++changes; });
  // So every poll of a running search marks the project modified.
  connect(this, &ProjectModel::progressChanged, this, &ProjectModel::flagModified);
  connect(this, &ProjectModel::solutionsUpdated, this, &ProjectModel::flagModified);
}

// The members go in the reverse order of their declaration: the search models first, then
// the delegates, the edit model, the lists, the spreadsheet model with its undo stack (its
// commands deleted, never undone or redone), the tree with its selection, and the project.
ProjectModel::~ProjectModel() {
  // The window's close handler has stopped every search by now. One still running here
  // would be stopped by its model's destructor behind a window-modal dialog that serves
  // events, while the window is being destroyed and the event loop has ended; so it is ended
  // at once instead. A model that someone else still holds is left alone.
  for (auto& entry : searchModels) {
    SearchModel& model = *entry.second;
    if (entry.second.use_count() == 1 && (model.isRunning() || model.isPaused())) model.stopNow();
  }
}

QIcon ProjectModel::datasetIcon() {
  static const QIcon icon(QStringLiteral(":/icons/16x16/tree_dataset_grey_icon.png"));
  return icon;
}

QIcon ProjectModel::searchIcon(bool active) {
  static const QIcon idle(QStringLiteral(":/icons/16x16/tree_search_grey_icon.png"));
  static const QIcon running(QStringLiteral(":/icons/16x16/tree_search_grey_running_icon.png"));
  return active ? running : idle;
}

// ---- Project and modified state ----

bool ProjectModel::isModified() const { return modifiedFlag || !spreadsheetModel.undoStack.isClean(); }

void ProjectModel::emitModifiedChanged() { emit modifiedChanged(isModified()); }

void ProjectModel::flagModified() {
  modifiedFlag = true;
  ++changes;
  emit modifiedChanged(true);
}

void ProjectModel::clearModified() {
  modifiedFlag = false;
  spreadsheetModel.undoStack.setClean();
  emit modifiedChanged(isModified());
}

std::shared_ptr<evo::Desktop_settings> ProjectModel::currentSettings() const {
  return project->current_desktop_settings();
}

void ProjectModel::setProject(std::shared_ptr<evo::Project> newProject, const QString& fileName) {
  ViewUpdateGuard guard;
  stopAll();
  searchModels.clear();
  project = std::move(newProject);
  projectFileName = fileName;
  markResultsFoundOnTheirData();
  followCurrentDataset();
  updateProjectTree();
  updateVariableModels();
  updateExpressionModels();
  prepareCurrentSearch();
  emit projectChanged();
  clearModified();
}

void ProjectModel::markResultsFoundOnTheirData() {
  // Results read from a file were found on the data stored with them (a context that names
  // variables those data lack says otherwise, on its own).
  for (const auto& row : project->tree)
    for (const auto& search : row.second)
      for (const auto& results : search.second)
        if (results) evo::mark_found_on_current_data_if_unknown(*results, *search.first);
}

void ProjectModel::followCurrentDataset() {
  if (spreadsheetModel.sheet == project->spreadsheet) return;
  // The history's steps are edits of the sheet shown until now: they go with it, and its
  // unsaved edits live on as a modified project.
  QUndoStack& history = spreadsheetModel.undoStack;
  if (!history.isClean()) modifiedFlag = true;
  history.clear();
  spreadsheetModel.sheet = project->spreadsheet;
  spreadsheetModel.refresh();
  emitModifiedChanged();
}

void ProjectModel::refreshViews() {
  followCurrentDataset();
  updateProjectTree();
  updateVariableModels();
  updateExpressionModels();
}

void ProjectModel::on_mainWindow_projectNameChanged(const QString& name) {
  const std::string text = toUtf8(name);
  if (text == project->name) return;
  project->name = text;
  flagModified();
}

// ---- Project tree ----

void ProjectModel::updateProjectTree() {
  ViewUpdateGuard guard;
  const auto& tree = project->tree;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const int row = static_cast<int>(i);
    QStandardItem* datasetItem = itemAt(projectTreeModel, nullptr, row);
    const std::string& datasetName = tree[i].first->name;
    datasetItem->setText(datasetName.empty() ? tr("Dataset %1").arg(row + 1) : fromUtf8(datasetName));
    datasetItem->setIcon(datasetIcon());
    datasetItem->setData(0, ItemKindRole);
    datasetItem->setData(row, DatasetIndexRole);
    datasetItem->setData(0, SearchIndexRole);

    const auto& searches = tree[i].second;
    for (std::size_t j = 0; j < searches.size(); ++j) {
      const int child = static_cast<int>(j);
      const std::shared_ptr<evo::Original_settings>& settings = searches[j].first;
      const SearchState state = searchState(settings);
      QString label = settings->name.empty() ? tr("Search %1").arg(child + 1) : fromUtf8(settings->name);
      const QString notice = state == SearchState::idle ? QString() : searchNotice(settings).replace(QLatin1Char('\n'), QStringLiteral("; "));
      QString suffix;
      if (state == SearchState::paused)
        suffix = notice.isEmpty() ? tr(" (paused)") : tr(" (paused; %1)").arg(notice);
      else if (state == SearchState::waiting)
        suffix = tr(" (paused: %1)").arg(notice);
      else if (state == SearchState::running)
        suffix = notice.isEmpty() ? tr(" (running)") : tr(" (running; %1)").arg(notice);

      QStandardItem* searchItem = itemAt(projectTreeModel, datasetItem, child);
      searchItem->setData(suffix, StateSuffixRole);
      searchItem->setText(label + suffix);
      searchItem->setIcon(searchIcon(state != SearchState::idle));
      searchItem->setData(1, ItemKindRole);
      searchItem->setData(row, DatasetIndexRole);
      searchItem->setData(child, SearchIndexRole);
      if (settings == project->settings) {
        datasetItem->setData(child, SearchIndexRole);
        const QModelIndex index = searchItem->index();
        if (!projectTreeSelection->isSelected(index))
          projectTreeSelection->select(index, QItemSelectionModel::ClearAndSelect);
      }
    }
    datasetItem->setRowCount(static_cast<int>(searches.size()));
  }
  projectTreeModel.setRowCount(static_cast<int>(tree.size()));
}

void ProjectModel::saveProjectTreeNames() {
  if (viewUpdateDepth > 0 || project->tree.empty()) return;
  auto& tree = project->tree;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const int row = static_cast<int>(i);
    QStandardItem* datasetItem = itemAt(projectTreeModel, nullptr, row);
    const QString datasetText = datasetItem->text();
    // A dataset's name belongs with its data, whose edits the undo stack tracks; renaming it
    // alone does not mark the project modified.
    if (datasetText != tr("Dataset %1").arg(row + 1)) tree[i].first->name = toUtf8(datasetText);

    auto& searches = tree[i].second;
    for (std::size_t j = 0; j < searches.size(); ++j) {
      const int child = static_cast<int>(j);
      const QStandardItem* item = itemAt(projectTreeModel, datasetItem, child);
      QString text = item->text();
      // The state the tree adds is no part of the name the user gave.
      const QString suffix = item->data(StateSuffixRole).toString();
      if (!suffix.isEmpty() && text.endsWith(suffix)) text.chop(suffix.size());
      text.remove(tr(" (running)"));
      text.remove(tr(" (paused)"));
      evo::Original_settings& settings = *searches[j].first;
      if (text == tr("Search %1").arg(child + 1) || text == fromUtf8(settings.name)) continue;
      settings.name = toUtf8(text);
      flagModified();
    }
  }
}

void ProjectModel::changeProjectSelection(const QModelIndex& current, const QModelIndex&) {
  const int dataset = current.data(DatasetIndexRole).toInt();
  const int search = current.data(SearchIndexRole).toInt();
  // An item left over from an older tree may name a search that is gone.
  if (dataset < 0 || dataset >= static_cast<int>(project->tree.size())) return;
  if (search < 0 || search >= project->search_count(static_cast<std::size_t>(dataset))) return;
  if (!project->select(static_cast<std::size_t>(dataset), static_cast<std::size_t>(search))) return;

  ViewUpdateGuard guard;
  refreshViews();
  emit projectChanged();
}
