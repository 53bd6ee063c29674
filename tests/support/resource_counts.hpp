#pragma once
// Reads of the process-wide resource counters for the tests that check what an operation
// holds and gives back.

#include "utility/resource_usage.hpp"

#include <cstdint>
#include <utility>

namespace plx_test {

// The current value of one resource counter.
inline std::uint64_t resource_counted(unsigned counter) {
  std::pair<unsigned, std::uint64_t> wanted{counter, 0};
  hv::report_resource_usage(
      [](void* user, const char*, unsigned index, std::uint64_t current, std::uint64_t) {
        auto* w = static_cast<std::pair<unsigned, std::uint64_t>*>(user);
        if (index == w->first) w->second = current;
      },
      &wanted);
  return wanted.second;
}

// The current count of evaluation scratch values over every value stack.
inline std::uint64_t stack_values_counted() { return resource_counted(hv::RESOURCE_VALUE_STACK_VALUES); }

}  // namespace plx_test
