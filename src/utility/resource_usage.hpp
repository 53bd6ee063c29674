#pragma once
// Process-wide resource counters: each category keeps a current value and the highest value
// it has reached, so that the memory held by data and the live objects of the main domain
// classes can be reported. Every category has its own lock; any thread may call these.

#include <cstdint>

namespace hv {

// The index of a counter; the report texts are listed in resource_usage.cpp.
enum Resource_category : unsigned {
  RESOURCE_ALIGNED_STORAGE_BYTES = 0,  // bytes of aligned_vector blocks
  RESOURCE_SPREADSHEET_DATA_OBJECTS = 1,
  RESOURCE_SPREADSHEET_DATA_BYTES = 2,
  RESOURCE_PROJECT_OBJECTS = 3,
  RESOURCE_SETTING_OBJECTS = 4,  // every settings object, search and report ones included
  RESOURCE_SEARCH_SETTING_OBJECTS = 5,
  RESOURCE_REPORT_SETTING_OBJECTS = 6,
  RESOURCE_RESULTS_OBJECTS = 7,
  RESOURCE_VALUE_STACK_VALUES = 8,  // values, not bytes, of the evaluation scratch stacks
};

inline constexpr unsigned resource_category_count = 9;

// current += amount; the peak follows it upward. An index outside the categories is ignored.
void add_resource_usage(unsigned index, std::uint64_t amount);

// current -= amount, with 0 as the floor; the peak is left alone.
void subtract_resource_usage(unsigned index, std::uint64_t amount);

using Resource_report_callback = void (*)(void* user_data, const char* text, unsigned index,
                                          std::uint64_t current, std::uint64_t peak);

// Calls `callback` once per category in index order, holding that category's lock while it
// runs: the callback must not add to or subtract from the category it is told about.
void report_resource_usage(Resource_report_callback callback, void* user_data);

// Sets every current value and peak to 0.
void reset_resource_usage();

}  // namespace hv
