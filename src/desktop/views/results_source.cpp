// Where the results tab finds the current search's final settings and results: its search
// model. Until SearchModel exists no search has one, so the tab shows an empty front.

#include "desktop/views/project_model.hpp"
#include "desktop/views/results_inputs.hpp"

ResultsInputs currentResultsInputs(ProjectModel&) { return ResultsInputs(); }
