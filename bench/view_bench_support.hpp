#pragma once
// The data of the evaluation benchmarks: one series whose variables hold values in [1, 2)
// drawn from a fixed seed, viewed whole in raw mode.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "utility/random.hpp"

#include <cstdint>
#include <numeric>
#include <utility>

namespace view_bench {

inline void fill_uniform_series(math::Data_set& data, math::Data_set_view& view, int rows, int variables) {
  hv::Random_state g(4711);
  math::Data_series series;
  for (int v = 0; v < variables; ++v) {
    hv::aligned_vector<double> column;
    for (int r = 0; r < rows; ++r) column.push_back(1.0 + hv::random_uniform01(g));
    series.x.push_back(std::move(column));
  }
  data.series.push_back(std::move(series));
  view.data_set = &data;
  view.series = {0};
  view.rows.emplace_back(static_cast<std::size_t>(rows));
  std::iota(view.rows[0].begin(), view.rows[0].end(), 0);
  view.variables.resize(static_cast<std::size_t>(variables));
  std::iota(view.variables.begin(), view.variables.end(), 0);
  view.value_mode = math::Data_set_view::raw_mode;
}

}  // namespace view_bench
