#pragma once
// Builders and checks shared by the settings tests.

#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/context.hpp"
#include "utility/resource_usage.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace plx_test {

// The current value of one resource counter.
inline std::uint64_t resource_count(unsigned index) {
  std::uint64_t value = 0;
  struct Probe {
    unsigned index;
    std::uint64_t* value;
  } probe{index, &value};
  hv::report_resource_usage(
      [](void* user, const char*, unsigned i, std::uint64_t current, std::uint64_t) {
        auto* p = static_cast<Probe*>(user);
        if (i == p->index) *p->value = current;
      },
      &probe);
  return value;
}

// A data set of one series with the given columns (all of one length), no weights.
inline math::Data_set columns_data_set(std::initializer_list<std::initializer_list<double>> columns) {
  math::Data_set d;
  d.series.emplace_back();
  for (auto c : columns) {
    hv::aligned_vector<double> v;
    for (double x : c) v.push_back(x);
    d.series[0].x.push_back(std::move(v));
  }
  d.update_stats();
  return d;
}

}  // namespace plx_test
