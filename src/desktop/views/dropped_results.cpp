// Results as a new search found them at its start, resumed from them or not, kept as one step
// of the sheet's history: its undo puts them back in place of what the new search found, its
// redo the other way round. The sheet's history is the project's, and stepping it is refused while a search
// of its dataset runs (the sheet is disabled then), so the results exchanged are never those a
// running search is adding to.

#include "desktop/views/exchange_step.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/results.hpp"

#include <memory>
#include <utility>

namespace {

// Recorded after the start, which has dropped them already.
class DroppedResultsCommand : public ExchangeStep {
 public:
  DroppedResultsCommand(ProjectModel& project, const std::shared_ptr<evo::Results>& results, evo::Results dropped,
                        bool resumed)
      : ExchangeStep(resumed ? ProjectModel::tr("Resume the search") : ProjectModel::tr("Start again from an empty list")),
        project_(project),
        results_(results),
        kept_(std::move(dropped)) {}

 private:
  void exchange() override {
    const std::shared_ptr<evo::Results> results = results_.lock();
    // The search was deleted meanwhile: nothing shows its results any more.
    if (!results) return;
    evo::Results now(*results);
    // In place, so that every holder of the results (the search model, the tabs) sees them.
    *results = kept_;
    kept_ = std::move(now);
    project_.announceResultsExchanged();
  }

  ProjectModel& project_;
  std::weak_ptr<evo::Results> results_;
  evo::Results kept_;
};

}  // namespace

void ProjectModel::keepDroppedResults(const std::shared_ptr<evo::Results>& results, evo::Results dropped,
                                      bool resumed) {
  if (!results) return;
  spreadsheetModel.undoStack.push(new DroppedResultsCommand(*this, results, std::move(dropped), resumed));
}

void ProjectModel::announceResultsExchanged() { emit projectChanged(); }
