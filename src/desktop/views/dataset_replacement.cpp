// New data for the current dataset, from an import: either in place of the dataset's sheet, as
// one step of the sheet's history that takes the dataset's searches along (their results were
// found on the old data and go with it), or as a dataset of its own beside the others.

#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QUndoCommand>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The sheet of one dataset and the state of its searches, exchanged with what the command
// keeps at every undo and redo. The first redo has no state to put in place of the searches'
// own: their settings follow the new sheet as after any edit, and their results are emptied.
class ReplaceDatasetCommand : public QUndoCommand {
 public:
  ReplaceDatasetCommand(ProjectModel& project, hv::CSV_data table, const QString& text)
      : QUndoCommand(text), project_(project), sheet_(project.project->spreadsheet), table_(std::move(table)) {}

  void redo() override { exchange(); }
  void undo() override { exchange(); }

 private:
  struct Kept {
    std::weak_ptr<evo::Original_settings> live;
    std::shared_ptr<evo::Desktop_settings> settings;
    std::optional<evo::Results> results;
  };

  void exchange() {
    const std::shared_ptr<hv::Spreadsheet_data> sheet = sheet_.lock();
    // The dataset was deleted meanwhile; the history of another sheet has nothing to give back.
    if (!sheet || sheet != project_.spreadsheetModel.sheet) return;
    evo::Project::Row* row = project_.project->find_row(sheet.get());
    if (row == nullptr) return;

    std::vector<Kept> now;
    for (const evo::Project::Search& search : row->second) {
      Kept k;
      k.live = search.first;
      if (const auto* desktop = dynamic_cast<const evo::Desktop_settings*>(search.first.get()))
        k.settings = desktop->clone();
      if (!search.second.empty() && search.second.front()) k.results.emplace(*search.second.front());
      now.push_back(std::move(k));
    }

    SpreadsheetModel& model = project_.spreadsheetModel;
    sheet->csv.swap(table_);
    sheet->update_byte_count();
    if (model.rowCount() < model.dataRowCount()) model.growRows(model.dataRowCount() - model.rowCount());
    if (model.columnCount() < model.dataColumnCount())
      model.growColumns(model.dataColumnCount() - model.columnCount());
    // Now, not when a batch around the undo ends: what is put back below must not be
    // overwritten by settings derived from the sheet afterwards.
    project_.updateDatasets();

    for (evo::Project::Search& search : row->second) {
      Kept* kept = nullptr;
      for (Kept& k : kept_)
        if (k.live.lock() == search.first) kept = &k;
      if (kept != nullptr && kept->settings)
        if (auto* desktop = dynamic_cast<evo::Desktop_settings*>(search.first.get())) desktop->exchange(*kept->settings);
      if (!search.second.empty() && search.second.front()) {
        // In place, so that every holder of the results (the search model, the results tab)
        // sees the change.
        evo::Results& results = *search.second.front();
        if (kept != nullptr && kept->results)
          results = *kept->results;
        else if (first_)
          results = evo::Results(results.name);
        // A search made after this step keeps what it found.
      }
      if (const std::shared_ptr<SearchModel> searchModel = project_.searchModelOf(search.first))
        if (!searchModel->isRunning() && !searchModel->isPaused()) searchModel->updateFinalSettings();
    }
    first_ = false;
    kept_ = std::move(now);
    model.refresh();
    project_.announceDatasetReplaced();
  }

  ProjectModel& project_;
  std::weak_ptr<hv::Spreadsheet_data> sheet_;
  hv::CSV_data table_;
  std::vector<Kept> kept_;
  bool first_ = true;
};

}  // namespace

int ProjectModel::currentDatasetIndex() const { return project->find_spreadsheet(project->spreadsheet); }

QString ProjectModel::datasetLabel(int dataset) const {
  if (dataset < 0 || dataset >= static_cast<int>(project->tree.size())) return QString();
  const std::string& name = project->tree[static_cast<std::size_t>(dataset)].first->name;
  return name.empty() ? tr("Dataset %1").arg(dataset + 1) : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

int ProjectModel::currentDatasetSearchCount() const {
  const int dataset = currentDatasetIndex();
  return dataset < 0 ? 0 : project->search_count(static_cast<std::size_t>(dataset));
}

bool ProjectModel::currentDatasetHasResults() const {
  const int dataset = currentDatasetIndex();
  if (dataset < 0) return false;
  for (const evo::Project::Search& search : project->tree[static_cast<std::size_t>(dataset)].second)
    for (const std::shared_ptr<evo::Results>& results : search.second)
      if (results && !results->solutions.empty()) return true;
  return false;
}

std::shared_ptr<SearchModel> ProjectModel::searchModelOf(const std::shared_ptr<evo::Original_settings>& settings) const {
  const auto found = searchModels.find(settings);
  return found == searchModels.end() ? nullptr : found->second;
}

void ProjectModel::announceDatasetReplaced() {
  updateVariableModels();
  updateExpressionModels();
  emit projectChanged();
}

void ProjectModel::replaceCurrentDataset(hv::CSV_data table, const QString& text) {
  spreadsheetModel.undoStack.push(new ReplaceDatasetCommand(*this, std::move(table), text));
}
