#pragma once
// Whether a search's results were found on the data its settings now hold. Results keep the
// context their search ran under; when that context names variables the settings' data lack
// (the data were replaced or their columns changed since), the results' formulas read other
// columns of these data by position, and neither their errors nor any figure computed from
// them here describes these data.

#include <string>
#include <vector>

namespace evo {

class Base_settings;
class Results;

// The variables the results' formulas were found on that the settings' data lack, in the
// results' order; empty for results without a stored context or without members.
std::vector<std::string> variables_missing_from_data(const Results& results, const Base_settings& settings);

// !variables_missing_from_data(...).empty()
bool found_on_other_data(const Results& results, const Base_settings& settings);

}  // namespace evo
