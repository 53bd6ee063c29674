// The value density and the statistics keys. A density column costs N row evaluations of every
// coordinate per row on a miss, so a whole column is N x N; every later evaluation of a row is
// a key build and one cache lookup.

#include "math/data/data_set.hpp"
#include "math/data/data_stats.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"
#include "math/series/statistics_key.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// One series of two columns over `rows` rows, values spread irregularly.
math::Data_set two_columns(std::int64_t rows) {
  math::Data_set ds;
  math::Data_series s;
  s.x.resize(2);
  for (std::int64_t i = 0; i < rows; ++i) {
    s.x[0].push_back(std::sin(0.37 * static_cast<double>(i)) * 10.0);
    s.x[1].push_back(std::fmod(static_cast<double>(i) * 0.61803398875, 1.0));
  }
  ds.series.push_back(std::move(s));
  ds.update_stats();
  return ds;
}

math::Context two_names() {
  math::Context ctx;
  ctx.variable_names = {"x", "y"};
  ctx.allowed_raw_vars = {0, 1};
  ctx.num_inputs = 2;
  return ctx;
}

double density_of_column(const math::Data_set_view& view, const math::Context& ctx,
                         const math::Expression& node, math::Value_stack<double>& stack) {
  double total = 0.0;
  std::int32_t row = 0;
  const math::View_row source{&view, 0, &row};
  const auto rows = static_cast<std::int32_t>(view.rows[0].size());
  for (row = 0; row < rows; ++row) {
    double out = 0.0;
    math::column_density(node, nullptr, view, 0, row, &source, ctx, nullptr, 0, stack, out);
    total += out;
  }
  return total;
}

// A whole column computed afresh (a new view hash every iteration).
void BM_density_column(benchmark::State& state) {
  const math::Data_set ds = two_columns(state.range(0));
  math::Data_set_view view(ds);
  const math::Context ctx = two_names();
  const math::Expression node{math::Op(math::op::DENSITY)};
  math::Value_stack<double> stack;
  for (auto _ : state) {
    view.new_hash();
    benchmark::DoNotOptimize(density_of_column(view, ctx, node, stack));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_density_column)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same column again: every row a key build and a hit.
void BM_density_column_cached(benchmark::State& state) {
  // Built once, so that the column is computed once for every run of this benchmark.
  static const math::Data_set ds = two_columns(10000);
  static const math::Data_set_view view(ds);
  const math::Context ctx = two_names();
  const math::Expression node{math::Op(math::op::DENSITY)};
  math::Value_stack<double> stack;
  density_of_column(view, ctx, node, stack);
  for (auto _ : state) benchmark::DoNotOptimize(density_of_column(view, ctx, node, stack));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_density_column_cached)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole-column mean and standard deviation of one column, computed afresh (a new view
// hash every iteration): two passes of compensated sums over the rows.
void BM_column_mean_and_std(benchmark::State& state) {
  const math::Data_set ds = two_columns(state.range(0));
  math::Data_set_view view(ds);
  const math::Context ctx = two_names();
  const math::Expression x{math::Op(math::op::INPUT_VARIABLE)};
  for (auto _ : state) {
    view.new_hash();
    benchmark::DoNotOptimize(math::column_std(x, view, ctx, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_column_mean_and_std)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The statistics record of one column: a copy, a sort and the moments' pass.
void BM_column_record(benchmark::State& state) {
  const math::Data_set ds = two_columns(state.range(0));
  const hv::aligned_vector<double>& column = ds.series[0].x[0];
  for (auto _ : state) benchmark::DoNotOptimize(math::compute_data_stats(column).sd);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_column_record)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The key of one row's statistic: the printed sub-expression, depth, both hashes and names.
void BM_statistics_key_per_row(benchmark::State& state) {
  const math::Data_set ds = two_columns(10);
  const math::Data_set_view view(ds);
  const math::Context ctx = two_names();
  math::Expression x{math::Op(math::op::INPUT_VARIABLE)};
  math::Op y_op(math::op::INPUT_VARIABLE);
  y_op.x_index = 1;
  math::Op c_op(math::op::CONSTANT);
  c_op.real = 0.125;
  math::Expression node(math::Op(math::op::DENSITY),
                        {math::Expression(math::Op(math::op::MULTIPLY), {math::Expression(c_op), x}),
                         math::Expression(y_op)});
  std::int32_t row = 0;
  for (auto _ : state) {
    std::string key;
    key.reserve(54);
    math::append_raw_bytes(key, std::int32_t{0});
    math::append_raw_bytes(key, row++);
    key += math::statistics_key_text(node, nullptr, ctx, 0, view);
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_statistics_key_per_row);

}  // namespace
