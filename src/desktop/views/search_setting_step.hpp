#pragma once
// A setting of the Define Search tab as it was before a change: what one step of the sheet's
// history keeps to give it back. Each setting keeps only its own fields, so that stepping it
// leaves the other settings, and whatever else was changed meanwhile, as they are.

#include "evo/settings/function_options.hpp"
#include "math/expr/expression.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace evo {
class Desktop_settings;
class Results;
}  // namespace evo

enum class SearchSetting {
  // The relation, with what installing it changes: the functions' building blocks, the seeds,
  // whether it follows the data, and the results it emptied.
  target,
  rowWeight,
  metric,
  buildingBlocks,
  // The data mode and the custom split's fractions and order.
  split,
};

struct SearchSettingState {
  SearchSetting setting = SearchSetting::metric;
  std::weak_ptr<evo::Desktop_settings> settings;
  std::weak_ptr<evo::Results> results;

  // target
  math::Expression relation;
  bool automaticTarget = false;
  std::vector<std::vector<std::string>> seeds;
  // A copy of the results, which a new relation may empty.
  std::shared_ptr<evo::Results> found;
  // target and buildingBlocks
  std::vector<evo::Function_options> functionOptions;
  // rowWeight: the key may be absent, which is no weight at all.
  bool hasWeight = false;
  std::string weight;
  // metric
  std::int32_t metric = 0;
  // split
  std::int32_t dataMode = 0;
  std::int32_t splitMode = 0;
  double trainFraction = 0;
  double validationFraction = 0;
  double historyFraction = 0;
};

// The setting as `settings` hold it now (the target with a copy of `results`).
SearchSettingState searchSettingOf(SearchSetting setting, const std::shared_ptr<evo::Desktop_settings>& settings,
                                   const std::shared_ptr<evo::Results>& results);
// Whether two states of the same setting hold the same values (the results' copy aside).
bool sameSearchSetting(const SearchSettingState& a, const SearchSettingState& b);
