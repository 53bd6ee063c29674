#pragma once
// Fixtures of the statistics tests: prepared data sets, so that stored NaN reaches the
// statistics unrepaired, and hit and miss counts taken from the process-wide caches. Every
// fixture data set has a fresh hash, so no two tests share a cache entry.

#include "../data/view_test_support.hpp"
#include "math/series/statistics_cache.hpp"
#include "support/expression_builders.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace plx_test {

// A prepared data set (views hand out stored values, NaN included) with its column
// statistics: one series per entry, each a list of columns.
inline math::Data_set prepared_columns(const std::vector<std::vector<std::vector<double>>>& series_columns) {
  math::Data_set ds;
  for (const auto& columns : series_columns) {
    math::Data_series s;
    for (const auto& values : columns) {
      hv::aligned_vector<double> column;
      for (double v : values) column.push_back(v);
      s.x.push_back(column);
    }
    ds.series.push_back(std::move(s));
  }
  ds.update_stats();
  ds.prepared = true;
  return ds;
}

// The same with one column, one series per list of values.
inline math::Data_set prepared_column(const std::vector<std::vector<double>>& series_values) {
  std::vector<std::vector<std::vector<double>>> series_columns;
  for (const auto& values : series_values) series_columns.push_back({values});
  return prepared_columns(series_columns);
}

// The hit and miss counts of a cache since construction of the probe.
struct Cache_counts {
  const math::Statistics_cache& cache;
  std::int64_t hits0 = cache.hits();
  std::int64_t misses0 = cache.misses();
  std::int64_t hits() const { return cache.hits() - hits0; }
  std::int64_t misses() const { return cache.misses() - misses0; }
};

}  // namespace plx_test
