// A change of a search's preparation (the options of its variables, which its prepared data
// are made from) kept as one step of the sheet's history, beside the edits of the data: Edit,
// Undo takes back the last thing the user did to the data a search sees, whichever tab it was
// done on. Stepping the history is refused while a search of the dataset runs (the sheet is
// disabled then), so the data exchanged are never those a running search reads.

#include "desktop/views/exchange_step.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace {

// Recorded after the change, which has prepared the data already.
class PreparationCommand : public ExchangeStep {
 public:
  PreparationCommand(ProjectModel& project, const std::shared_ptr<evo::Desktop_settings>& settings,
                     std::vector<evo::Variable_options> other, const void* field)
      : ExchangeStep(ProjectModel::tr("Change the data preparation")),
        project_(project),
        settings_(settings),
        other_(std::move(other)),
        field_(field) {}

  // Changes of one field in a row (each keystroke of a text that parses, each step of a spin
  // box) are one step, which goes back to the options of before the first of them.
  int id() const override { return field_ == nullptr ? -1 : 0x50524550; }
  bool mergeWith(const QUndoCommand* command) override {
    const auto* next = dynamic_cast<const PreparationCommand*>(command);
    const std::shared_ptr<evo::Desktop_settings> settings = settings_.lock();
    if (next == nullptr || next->field_ != field_ || !settings || next->settings_.lock() != settings) return false;
    // The same field of other variables (another selection) is another change. The options
    // between the two changes are the next one's `other_`.
    const std::vector<evo::Variable_options>& now = settings->variable_options;
    const std::vector<evo::Variable_options>& between = next->other_;
    if (now.size() != between.size() || between.size() != other_.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i)
      if (!(now[i] == between[i]) && other_[i] == between[i]) return false;
    // Back where the first change started: no step at all.
    setObsolete(now == other_);
    return true;
  }

 private:
  void exchange() override {
    const std::shared_ptr<evo::Desktop_settings> settings = settings_.lock();
    // The search was deleted meanwhile: nobody sees its data any more.
    if (!settings) return;
    // The options belong to the variables the search had then; the steps that changed its
    // variables since have been undone before this one comes back.
    if (settings->variable_options.size() != other_.size()) return;
    // Prepared on a copy, so that a failure leaves the settings as they were; then in place,
    // so that every holder of the settings sees the change.
    const std::shared_ptr<evo::Desktop_settings> work = settings->clone();
    work->variable_options = other_;
    work->update_effective_datasets(true);
    other_ = settings->variable_options;
    settings->exchange(*work);
    project_.flagModified();
    project_.announcePreparationRestored();
  }

  ProjectModel& project_;
  std::weak_ptr<evo::Desktop_settings> settings_;
  std::vector<evo::Variable_options> other_;
  // The value field the change was made in; null for a check box or a button, whose every
  // click is a step of its own.
  const void* field_;
};

}  // namespace

void ProjectModel::keepPreparationStep(const std::shared_ptr<evo::Desktop_settings>& settings,
                                       std::vector<evo::Variable_options> before, const void* field) {
  if (!settings || settings->variable_options == before) return;
  spreadsheetModel.undoStack.push(new PreparationCommand(*this, settings, std::move(before), field));
}

void ProjectModel::announcePreparationRestored() { emit projectChanged(); }
