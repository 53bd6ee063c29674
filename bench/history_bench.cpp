// Throughput of the history kernels over one series of 100 000 rows of a 5-column data set, in
// row-list entries per second: sma, wma, mma and smm at windows 3 and 10, both precisions, over
// all rows in order and over a fixed quarter of them (as a fitness predictor passes them).

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t row_count = 100000;

struct Setup {
  math::Data_set data;
  std::unique_ptr<math::Data_set_view> view;
  math::Context context;
  math::Index<double> all_rows;
  math::Index<double> quarter_rows;

  Setup() {
    math::Data_series s;
    for (int c = 0; c < 5; ++c) {
      hv::aligned_vector<double> column;
      for (std::int32_t r = 0; r < row_count; ++r) column.push_back(1.0 + double((r * 7919 + c * 31) % 1009) / 1009.0);
      s.x.push_back(std::move(column));
    }
    data.series.push_back(std::move(s));
    data.update_stats();
    data.prepared = true;
    view = std::make_unique<math::Data_set_view>(data);
    context.num_raw_variables = 5;
    context.allowed_raw_vars = {0, 1, 2, 3, 4};
    context.max_history_offset = 10;
    for (std::int32_t r = 0; r < row_count; ++r) {
      all_rows.push_back(r);
      // A fixed scattered quarter: every row whose scrambled number falls in the lowest quarter.
      if ((std::uint32_t(r) * 2654435761u) >> 30 == 0) quarter_rows.push_back(r);
    }
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

template <class T>
void run(benchmark::State& state, math::History_kernel<T>* kernel, bool quarter) {
  const Setup& s = setup();
  const math::Index<T>& rows = quarter ? s.quarter_rows : s.all_rows;
  const auto window = static_cast<std::int32_t>(state.range(0));
  math::Vec<T> out;
  for (auto _ : state) {
    kernel(*s.view, 0, rows, s.context, 2, window, out);
    benchmark::DoNotOptimize(out.data.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(rows.size()));
}

template <class T>
void add(const std::string& name, math::History_kernel<T>* kernel) {
  for (const bool quarter : {false, true}) {
    benchmark::RegisterBenchmark((name + (quarter ? "/quarter" : "/all")).c_str(), run<T>, kernel, quarter)
        ->Arg(3)
        ->Arg(10)
        ->Unit(benchmark::kMillisecond);
  }
}

const bool registered = [] {
  add<double>("sma_double", math::kernel_sma_double_set);
  add<float>("sma_float", math::kernel_sma_float_set);
  add<double>("wma_double", math::kernel_wma_double_set);
  add<float>("wma_float", math::kernel_wma_float_set);
  add<double>("mma_double", math::kernel_mma_double_set);
  add<float>("mma_float", math::kernel_mma_float_set);
  add<double>("smm_double", math::kernel_smm_double_set);
  add<float>("smm_float", math::kernel_smm_float_set);
  return true;
}();

}  // namespace
