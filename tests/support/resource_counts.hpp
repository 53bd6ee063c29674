#pragma once
// Reads of the process-wide resource counters for the tests that check what an operation
// holds and gives back.

#include "utility/resource_usage.hpp"

#include <cstdint>

namespace plx_test {

// The current count of evaluation scratch values over every value stack.
inline std::uint64_t stack_values_counted() {
  std::uint64_t value = 0;
  hv::report_resource_usage(
      [](void* user, const char*, unsigned index, std::uint64_t current, std::uint64_t) {
        if (index == hv::RESOURCE_VALUE_STACK_VALUES) *static_cast<std::uint64_t*>(user) = current;
      },
      &value);
  return value;
}

}  // namespace plx_test
