#pragma once
// A stand-in evaluation side for the statistics tests: a small walker over a view (constants,
// variables read `depth` rows back, +, -, *, the delay of an expression and the mean) and a
// cache set of its own, so that hits and misses count only what these tests do.

#include "../data/view_test_support.hpp"
#include "math/series/column_statistics_impl.hpp"
#include "math/series/density_impl.hpp"
#include "support/expression_builders.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace plx_test {

struct Test_side {
  static math::Statistics_cache_set& caches() {
    static math::Statistics_cache_set& set = *new math::Statistics_cache_set();
    return set;
  }
  static const std::vector<math::Bytecode>* key_programs(const std::vector<math::Bytecode>* p) {
    return p;
  }
  template <class T>
  static void walk(const math::Expression& e, const math::Data_set_view& view, std::int32_t series,
                   const std::int32_t* row, const math::View_row*, const math::Context& context,
                   const std::vector<math::Bytecode>* programs, std::int32_t depth,
                   math::Value_stack<T>&, T* out) {
    *out = static_cast<T>(evaluate(e, view, series, *row, context, programs, depth));
  }

  static double evaluate(const math::Expression& e, const math::Data_set_view& view,
                         std::int32_t series, std::int32_t row, const math::Context& context,
                         const std::vector<math::Bytecode>* programs, std::int32_t depth) {
    auto arg = [&](std::size_t i, std::int32_t d) {
      return evaluate(e.args[i], view, series, row, context, programs, d);
    };
    switch (e.op.id) {
      case op::CONSTANT: return e.op.real;
      case op::INPUT_VARIABLE: {
        double v = std::numeric_limits<double>::quiet_NaN();
        view.get_value(series, row - depth, e.op.x_index, &v);
        return v;
      }
      case op::ADD: return arg(0, depth) + arg(1, depth);
      case op::SUBTRACT: return arg(0, depth) - arg(1, depth);
      case op::MULTIPLY: return arg(0, depth) * arg(1, depth);
      case op::DELAY: return arg(0, depth + e.op.integer);
      case op::MEAN:
        return math::Column_statistics<Test_side>::mean(e.args[0], view, context, programs, depth);
      default: return std::numeric_limits<double>::quiet_NaN();
    }
  }
};

using Test_statistics = math::Column_statistics<Test_side>;

template <class T>
using Test_density_form = math::View_density_form<Test_side, T>;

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
