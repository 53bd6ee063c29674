// Results a new search started without them leaves behind, kept as one step of the sheet's
// history: its undo puts them back in place of what the new search found, its redo the other
// way round. The sheet's history is the project's, and stepping it is refused while a search
// of its dataset runs (the sheet is disabled then), so the results exchanged are never those a
// running search is adding to.

#include "desktop/views/project_model.hpp"
#include "evo/settings/results.hpp"

#include <QUndoCommand>

#include <memory>
#include <utility>

namespace {

class DroppedResultsCommand : public QUndoCommand {
 public:
  DroppedResultsCommand(ProjectModel& project, const std::shared_ptr<evo::Results>& results, evo::Results dropped)
      : QUndoCommand(ProjectModel::tr("Start again from an empty list")),
        project_(project),
        results_(results),
        kept_(std::move(dropped)) {}

  // The first redo is the start itself, which has dropped them already.
  void redo() override {
    if (first_) {
      first_ = false;
      return;
    }
    exchange();
  }
  void undo() override { exchange(); }

 private:
  void exchange() {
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
  bool first_ = true;
};

}  // namespace

void ProjectModel::keepDroppedResults(const std::shared_ptr<evo::Results>& results, evo::Results dropped) {
  if (!results) return;
  spreadsheetModel.undoStack.push(new DroppedResultsCommand(*this, results, std::move(dropped)));
}

void ProjectModel::announceResultsExchanged() { emit projectChanged(); }
