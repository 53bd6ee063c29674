// The search models of ProjectModel: one per search that has been current, kept until its
// search is deleted or another project is installed.

#include "desktop/views/search_model.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"

#include <iterator>

std::shared_ptr<SearchModel> ProjectModel::currentSearchModel() {
  const auto found = searchModels.find(project->settings);
  if (found != searchModels.end()) return found->second;
  std::shared_ptr<SearchModel> model = createSearchModel();
  if (model) searchModels.emplace(project->settings, model);
  return model;
}

std::shared_ptr<SearchModel> ProjectModel::createSearchModel() {
  // Only a search of the interface's own kind can run; loading gives every search that kind.
  std::shared_ptr<evo::Desktop_settings> settings = currentSettings();
  if (!settings) return nullptr;
  auto model = std::make_shared<SearchModel>(std::move(settings), project->results, logStream);
  connect(model.get(), &SearchModel::progressChanged, this, &ProjectModel::progressChanged);
  connect(model.get(), &SearchModel::solutionsUpdated, this, &ProjectModel::solutionsUpdated);
  // A lost or regained server shows in the tree and, through the progress signal, on the tabs.
  connect(model.get(), &SearchModel::serversChanged, this, &ProjectModel::updateProjectTree);
  connect(model.get(), &SearchModel::serversChanged, this, &ProjectModel::progressChanged);
  return model;
}

void ProjectModel::stopAll() {
  for (auto& entry : searchModels) entry.second->stopSearch();
}

ProjectModel::SearchState ProjectModel::searchState(const std::shared_ptr<evo::Original_settings>& settings) const {
  const auto found = searchModels.find(settings);
  if (found == searchModels.end()) return SearchState::idle;
  if (found->second->isPaused()) return SearchState::paused;
  if (found->second->isWaitingForServers()) return SearchState::waiting;
  return found->second->isRunning() ? SearchState::running : SearchState::idle;
}

QString ProjectModel::searchNotice(const std::shared_ptr<evo::Original_settings>& settings) const {
  const auto found = searchModels.find(settings);
  return found == searchModels.end() ? QString() : found->second->serverNotice();
}

bool ProjectModel::isSearchRunning(const std::shared_ptr<evo::Original_settings>& settings) const {
  const auto found = searchModels.find(settings);
  return found != searchModels.end() && found->second->isRunning();
}

bool ProjectModel::isDatasetIdle() const {
  for (const auto& row : project->tree) {
    if (row.first != project->spreadsheet) continue;
    for (const auto& search : row.second)
      if (isSearchRunning(search.first)) return false;
  }
  return true;
}

void ProjectModel::prepareCurrentSearch() {
  const std::shared_ptr<SearchModel> model = currentSearchModel();
  if (model && !model->isRunning() && !model->isPaused()) model->updateFinalSettings();
}

void ProjectModel::dropRemovedSearchModels() {
  for (auto entry = searchModels.begin(); entry != searchModels.end();) {
    const std::shared_ptr<evo::Original_settings> settings = entry->first.lock();
    if (settings && project->find_search(settings.get()) != nullptr) {
      ++entry;
      continue;
    }
    // So that no search runs on for an item that is gone.
    entry->second->stopSearch();
    entry = searchModels.erase(entry);
  }
}
