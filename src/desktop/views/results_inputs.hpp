#pragma once
// What the results tab shows of the selected search: its settings as the user edits them, the
// final search and report settings built from them and its results. Fetched afresh at every
// refresh; any of them may be missing (no search model yet, settings not built).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ProjectModel;

namespace evo {
class Desktop_settings;
class Report_settings;
class Results;
class Search_settings;
}  // namespace evo

struct ResultsInputs {
  std::shared_ptr<evo::Desktop_settings> settings;
  std::shared_ptr<evo::Search_settings> searchSettings;
  std::shared_ptr<evo::Report_settings> reportSettings;
  std::shared_ptr<evo::Results> results;
  // The variables the results were found on that the settings' data lack: results found on
  // other data, never shown as fits of these (evo::variables_missing_from_data).
  std::vector<std::string> missingVariables;
  // The values of the data changed since the results were found (evo::data_values_changed):
  // results found on other data as well.
  bool valuesChanged = false;
  // The variables are normalised otherwise than when the results were found
  // (evo::normalization_changed): results found on other data too.
  bool normalizationChanged = false;
  // The rest of the preparation differs (evo::preparation_changed): other rows or values.
  bool preparationChanged = false;
  // The project file's mark of what the results were found on could not be read
  // (evo::data_mark_unreadable): they may have been found on other data.
  bool markUnreadable = false;

  bool foundOnOtherData() const {
    return !missingVariables.empty() || valuesChanged || normalizationChanged || preparationChanged || markUnreadable;
  }
  // Everything a front item needs to be shown, from results found on these data.
  bool complete() const { return searchSettings && reportSettings && results && !foundOnOtherData(); }
  // The number of front items; 0 without complete inputs.
  std::size_t frontSize() const;
};

// What the project's current search offers the tab now.
ResultsInputs currentResultsInputs(ProjectModel& projectModel);
