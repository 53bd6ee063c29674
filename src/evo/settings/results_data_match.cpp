#include "evo/settings/results_data_match.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"

#include <algorithm>

namespace evo {

std::vector<std::string> variables_missing_from_data(const Results& results, const Base_settings& settings) {
  std::vector<std::string> missing;
  if (!results.has_search_context || results.solutions.empty()) return missing;
  const std::vector<std::string>& present = settings.context.variable_names;
  for (const std::string& name : results.search_context.variable_names)
    if (!name.empty() && std::find(present.begin(), present.end(), name) == present.end()) missing.push_back(name);
  return missing;
}

bool found_on_other_data(const Results& results, const Base_settings& settings) {
  return !variables_missing_from_data(results, settings).empty();
}

}  // namespace evo
