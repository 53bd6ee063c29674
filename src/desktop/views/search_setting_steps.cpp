// A change of a setting of the Define Search tab (the target, the row weight, the metric, the
// building blocks, the split) kept as one step of the sheet's history, as a change of the
// preparation is: Edit, Undo takes back that setting and nothing else, Redo puts it back.
// Stepping the history is refused while a search of the dataset runs (the sheet is disabled
// then), so the settings exchanged are never those a running search reads.

#include "desktop/views/search_setting_step.hpp"

#include "desktop/views/exchange_step.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"

#include <memory>
#include <utility>

namespace {

bool sameBlocks(const std::vector<evo::Function_options>& a, const std::vector<evo::Function_options>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t f = 0; f < a.size(); ++f) {
    if (a[f].ops.size() != b[f].ops.size()) return false;
    for (std::size_t i = 0; i < a[f].ops.size(); ++i)
      if (a[f].ops[i].enabled != b[f].ops[i].enabled || a[f].ops[i].complexity != b[f].ops[i].complexity)
        return false;
  }
  return true;
}

// The settings given the kept values, and their data made again from them as the tab's own
// change makes them.
void install(const SearchSettingState& kept, evo::Desktop_settings& settings, evo::Results* results) {
  switch (kept.setting) {
    case SearchSetting::target:
      // The base's form: the data are made once, below, with the kept building blocks.
      settings.evo::Base_settings::set_search_relation(kept.relation, true);
      settings.function_options = kept.functionOptions;
      settings.update_building_blocks(true);
      settings.seed_strings = kept.seeds;
      settings.set_automatically_set_target(kept.automaticTarget);
      // In place, so that every holder of the results (the search model, the tabs) sees them.
      if (kept.found && results != nullptr) *results = *kept.found;
      break;
    case SearchSetting::rowWeight:
      if (kept.hasWeight)
        settings.set_weight_expression(kept.weight);
      else
        settings.remove_weight_expression();
      settings.update_effective_datasets(true);
      break;
    case SearchSetting::metric:
      settings.fitness_metric = kept.metric;
      break;
    case SearchSetting::buildingBlocks:
      settings.function_options = kept.functionOptions;
      settings.update_building_blocks(true);
      break;
    case SearchSetting::split:
      settings.set_data_mode(kept.dataMode);
      settings.set_data_custom_split_mode(kept.splitMode);
      settings.set_data_custom_train_fraction(kept.trainFraction);
      settings.set_data_custom_validation_fraction(kept.validationFraction);
      settings.set_data_custom_history_fraction(kept.historyFraction);
      settings.update_split_masks();
      settings.update_data_views(settings.uses_history());
      break;
  }
}

QString stepText(SearchSetting setting) {
  switch (setting) {
    case SearchSetting::target: return ProjectModel::tr("Change the target");
    case SearchSetting::rowWeight: return ProjectModel::tr("Change the row weight");
    case SearchSetting::metric: return ProjectModel::tr("Change the error metric");
    case SearchSetting::buildingBlocks: return ProjectModel::tr("Change the building blocks");
    case SearchSetting::split: return ProjectModel::tr("Change the split of the data");
  }
  return QString();
}

// The weight is part of what results were found on, as the preparation is; the relation may
// read other variables than they were found on.
bool touchesResultsMatch(SearchSetting setting) {
  return setting == SearchSetting::rowWeight || setting == SearchSetting::target;
}

// Recorded after the change, which has made it already.
class SearchSettingCommand : public ExchangeStep {
 public:
  SearchSettingCommand(ProjectModel& project, SearchSettingState before, const void* field)
      : ExchangeStep(stepText(before.setting)),
        project_(project),
        kept_(std::move(before)),
        field_(field),
        front_(frontOf(kept_.results.lock())) {}

  // Changes in one field in a row (each text of the weight box that reads, each metric the
  // combo steps through) are one step, which goes back to the setting of before the first.
  int id() const override { return field_ == nullptr ? -1 : 0x53455454; }
  bool mergeWith(const QUndoCommand* command) override {
    const auto* next = dynamic_cast<const SearchSettingCommand*>(command);
    const std::shared_ptr<evo::Desktop_settings> settings = kept_.settings.lock();
    if (next == nullptr || next->field_ != field_ || next->kept_.setting != kept_.setting || !settings ||
        next->kept_.settings.lock() != settings)
      return false;
    // A search between the two changes (a first one leaves no step of its own) parts them.
    if (next->front_ != front_) return false;
    // Back where the first change started: no step at all.
    setObsolete(sameSearchSetting(searchSettingOf(kept_.setting, settings, kept_.results.lock()), kept_));
    return true;
  }

 private:
  void exchange() override {
    const std::shared_ptr<evo::Desktop_settings> settings = kept_.settings.lock();
    // The search was deleted meanwhile: nobody sees its settings any more.
    if (!settings) return;
    // A relation that no longer calls the functions the blocks were kept for is not put back
    // over the blocks of the one there is now.
    if (kept_.setting == SearchSetting::buildingBlocks && kept_.functionOptions.size() != settings->function_options.size())
      return;
    const std::shared_ptr<evo::Results> results = kept_.results.lock();
    const bool current = project_.project->settings == settings && project_.project->results == results;
    const bool checkMatch = current && touchesResultsMatch(kept_.setting);
    const bool wasFoundOnOtherData = checkMatch && project_.notePreparationAboutToChange();
    SearchSettingState now = searchSettingOf(kept_.setting, settings, results);
    install(kept_, *settings, results.get());
    kept_ = std::move(now);
    project_.flagModified();
    project_.announceSearchSettingRestored(kept_.setting == SearchSetting::target && current);
    if (checkMatch) project_.announcePreparationChanged(wasFoundOnOtherData);
  }

  ProjectModel& project_;
  SearchSettingState kept_;
  // The widget the change was made in; null for a button or a typed relation, whose every
  // change is a step of its own.
  const void* field_;
  // The results' front when the change was made.
  std::uint64_t front_;

  static std::uint64_t frontOf(const std::shared_ptr<evo::Results>& results) {
    return results ? evo::front_digest(*results) : 0;
  }
};

}  // namespace

SearchSettingState searchSettingOf(SearchSetting setting, const std::shared_ptr<evo::Desktop_settings>& settings,
                                   const std::shared_ptr<evo::Results>& results) {
  SearchSettingState state;
  state.setting = setting;
  state.settings = settings;
  state.results = results;
  if (!settings) return state;
  const evo::Desktop_settings& s = *settings;
  switch (setting) {
    case SearchSetting::target:
      state.relation = s.search_relation;
      state.automaticTarget = s.automatically_set_target();
      state.seeds = s.seed_strings;
      state.functionOptions = s.function_options;
      if (results) state.found = std::make_shared<evo::Results>(*results);
      break;
    case SearchSetting::rowWeight:
      state.hasWeight = s.has_weight_expression();
      state.weight = s.weight_expression();
      break;
    case SearchSetting::metric:
      state.metric = s.fitness_metric;
      break;
    case SearchSetting::buildingBlocks:
      state.functionOptions = s.function_options;
      break;
    case SearchSetting::split:
      state.dataMode = s.data_mode();
      state.splitMode = s.data_custom_split_mode();
      state.trainFraction = s.data_custom_train_fraction();
      state.validationFraction = s.data_custom_validation_fraction();
      state.historyFraction = s.data_custom_history_fraction();
      break;
  }
  return state;
}

bool sameSearchSetting(const SearchSettingState& a, const SearchSettingState& b) {
  if (a.setting != b.setting) return false;
  switch (a.setting) {
    case SearchSetting::target:
      return a.relation == b.relation && a.automaticTarget == b.automaticTarget && a.seeds == b.seeds &&
             sameBlocks(a.functionOptions, b.functionOptions);
    case SearchSetting::rowWeight:
      return a.hasWeight == b.hasWeight && a.weight == b.weight;
    case SearchSetting::metric:
      return a.metric == b.metric;
    case SearchSetting::buildingBlocks:
      return sameBlocks(a.functionOptions, b.functionOptions);
    case SearchSetting::split:
      return a.dataMode == b.dataMode && a.splitMode == b.splitMode && a.trainFraction == b.trainFraction &&
             a.validationFraction == b.validationFraction && a.historyFraction == b.historyFraction;
  }
  return false;
}

SearchSettingState ProjectModel::currentSearchSetting(SearchSetting setting) const {
  return searchSettingOf(setting, currentSettings(), project->results);
}

void ProjectModel::keepSearchSettingStep(SearchSettingState before, const void* field) {
  const std::shared_ptr<evo::Desktop_settings> settings = before.settings.lock();
  if (!settings || sameSearchSetting(searchSettingOf(before.setting, settings, before.results.lock()), before)) return;
  // The step is what makes the project modified, so that a change typed back to where it
  // started, whose step goes, leaves it as it was. One notice per change: the history's own
  // when the step changed its clean state, else this one.
  const bool wasClean = spreadsheetModel.undoStack.isClean();
  spreadsheetModel.undoStack.push(new SearchSettingCommand(*this, std::move(before), field));
  if (spreadsheetModel.undoStack.isClean() == wasClean) emitModifiedChanged();
}

void ProjectModel::announceSearchSettingRestored(bool relationChanged) {
  if (relationChanged) updateExpressionModels();
  emit projectChanged();
}
