// The search models of ProjectModel. Until SearchModel exists no search has one: every search
// is idle and the map stays empty.

#include "desktop/views/project_model.hpp"

#include "evo/settings/project.hpp"

std::shared_ptr<SearchModel> ProjectModel::currentSearchModel() { return nullptr; }

std::shared_ptr<SearchModel> ProjectModel::createSearchModel() { return nullptr; }

void ProjectModel::stopAll() {}

ProjectModel::SearchState ProjectModel::searchState(const std::shared_ptr<evo::Original_settings>&) const {
  return SearchState::idle;
}

bool ProjectModel::isSearchRunning(const std::shared_ptr<evo::Original_settings>&) const { return false; }

bool ProjectModel::isDatasetIdle() const { return true; }

void ProjectModel::prepareCurrentSearch() {}

void ProjectModel::dropRemovedSearchModels() {}
