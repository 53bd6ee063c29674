#pragma once
// The search a server would run for the fuzz targets of the protocol: y = f(x) over a small
// exact line, prepared once as a server prepares the settings it receives.

#include "evo/settings/final_settings.hpp"
#include "support/line_settings.hpp"

#include <memory>

namespace plx_fuzz {

inline const std::shared_ptr<evo::Search_settings>& search_settings() {
  static const std::shared_ptr<evo::Search_settings> s = [] {
    const auto user = plx_test::line_settings(16);
    return evo::make_search_settings(*user, user->data_original, true);
  }();
  return s;
}

}  // namespace plx_fuzz
