// Where the results tab finds the current search's final settings and results: its search
// model, which builds the final settings when it is made, again before every start and, read
// here, after an edit of the data or of its preparation.

#include "desktop/views/project_model.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"

ResultsInputs currentResultsInputs(ProjectModel& projectModel) {
  ResultsInputs inputs;
  const std::shared_ptr<SearchModel> search = projectModel.currentSearchModel();
  if (!search) return inputs;
  // After an edit of the data or of their preparation the statistics and plots are computed on
  // the data as they are.
  search->updateFinalSettingsIfOutOfDate();
  inputs.settings = search->settings;
  inputs.searchSettings = search->searchSettings;
  inputs.reportSettings = search->reportSettings;
  inputs.results = search->results;
  if (inputs.results && inputs.settings) {
    inputs.missingVariables = evo::variables_missing_from_data(*inputs.results, *inputs.settings);
    inputs.valuesChanged = evo::data_values_changed(*inputs.results, *inputs.settings);
    inputs.normalizationChanged = evo::normalization_changed(*inputs.results, *inputs.settings);
    inputs.preparationChanged = evo::preparation_changed(*inputs.results, *inputs.settings);
    inputs.markUnreadable = evo::data_mark_unreadable(*inputs.results);
  }
  return inputs;
}
