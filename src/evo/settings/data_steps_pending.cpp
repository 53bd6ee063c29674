// The steps of the data preparation that the settings' virtual operations call and that are
// not built yet: the installation of a relation, the history limits, the row weights, the
// effective data sets and the split masks. Each fails loudly, so that nothing runs on data
// that were silently left unprepared.

#include "evo/settings/settings.hpp"

#include <stdexcept>
#include <string>

namespace evo {
namespace {

[[noreturn]] void not_built(const char* what) {
  throw std::logic_error(std::string(what) + " is not available yet");
}

}  // namespace

bool Base_settings::set_search_relation(math::Expression /*relation*/, bool /*refresh*/) {
  not_built("Installing a search relation");
}

void Base_settings::apply_weight_expression_to_data(math::Data_set& /*data*/) const {
  not_built("Applying the weight expression");
}

void Original_settings::update_history_limits() { not_built("Computing the history limits"); }

void Engine_settings::set_effective_datasets(const math::Data_set& /*raw*/, bool /*keep_normalization*/) {
  not_built("Building the effective data sets");
}

void Engine_settings::update_split_masks(bool /*reseed*/) { not_built("Computing the split masks"); }

}  // namespace evo
