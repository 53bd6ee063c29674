// Where the results tab finds the current search's final settings and results: its search
// model, which builds the final settings when it is made and again before every start.

#include "desktop/views/project_model.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/search_model.hpp"

ResultsInputs currentResultsInputs(ProjectModel& projectModel) {
  ResultsInputs inputs;
  const std::shared_ptr<SearchModel> search = projectModel.currentSearchModel();
  if (!search) return inputs;
  inputs.settings = search->settings;
  inputs.searchSettings = search->searchSettings;
  inputs.reportSettings = search->reportSettings;
  inputs.results = search->results;
  return inputs;
}
