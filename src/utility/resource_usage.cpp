/*
 * Keeps a fixed array of counters, one per category, that callers raise and lower by index. Each
 * operation locks one counter at a time, so a report or reset running beside other threads is
 * consistent within a category but not across them.
 */
#include "utility/resource_usage.hpp"

#include <mutex>

namespace hv {

namespace {

struct Resource_counter {
  std::mutex mutex;
  std::uint64_t current = 0;
  std::uint64_t peak = 0;
};

// Constant-initialised, so a counter is usable by any static constructor and, having nothing to
// tear down, still usable by static destructors that release storage at exit.
constinit Resource_counter resource_counters[resource_category_count];

// Indexed like resource_counters, so the order must follow Resource_category; with too few texts
// the last entries would be null and reach the callback as such.
constexpr const char* resource_texts[resource_category_count] = {
    "hv_aligned_malloc bytes (storage for dataset)",
    "hv::Spreadsheet_data objects",
    "hv::Spreadsheet_data bytes",
    "evo::Project objects",
    "evo::Setting objects (including Search_settings and Report_settings)",
    "evo::Search_setting objects",
    "evo::Report_setting objects",
    "evo::Results objects",
    "math::Value_stack<T> values",
};

}  // namespace

void add_resource_usage(unsigned index, std::uint64_t amount) {
  if (index >= resource_category_count) return;
  Resource_counter& counter = resource_counters[index];
  std::lock_guard<std::mutex> lock(counter.mutex);
  counter.current += amount;
  if (counter.current > counter.peak) counter.peak = counter.current;
}

void subtract_resource_usage(unsigned index, std::uint64_t amount) {
  if (index >= resource_category_count) return;
  Resource_counter& counter = resource_counters[index];
  std::lock_guard<std::mutex> lock(counter.mutex);
  // The floor keeps the unsigned value from wrapping: taking 8 from 5 gives 0.
  counter.current = amount > counter.current ? 0 : counter.current - amount;
}

void report_resource_usage(Resource_report_callback callback, void* user_data) {
  for (unsigned i = 0; i < resource_category_count; ++i) {
    Resource_counter& counter = resource_counters[i];
    std::lock_guard<std::mutex> lock(counter.mutex);
    callback(user_data, resource_texts[i], i, counter.current, counter.peak);
  }
}

// Amounts added before a reset may still be subtracted after it: add 100, reset, subtract 100
// leaves 0 through the floor in subtract_resource_usage.
void reset_resource_usage() {
  for (Resource_counter& counter : resource_counters) {
    std::lock_guard<std::mutex> lock(counter.mutex);
    counter.current = 0;
    counter.peak = 0;
  }
}

}  // namespace hv
