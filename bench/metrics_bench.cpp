// The error metrics as the search runs them, one thread: family B (single precision over a
// fitness predictor's rows) with 32 entries (the default predictor size) and 10^4 entries,
// and family A (double precision over a whole view in blocks of 500) over 10^5 rows, each
// beside the bare column evaluation of the same two sides over the same rows, so that the
// difference is the metric's own cost. The relation is y = f0(p) with f0(x0) = x0 * x0 + x0.
// Also the metric's row loop alone (weights, terms and the two compensated sums over columns
// already evaluated). Reported: rows per second and heap allocations per call, counted by
// the executable's operator new (allocation_counter.hpp).
//
// The sorting metrics over 10^5 rows, family A: rank r beside its four sorts (each side by
// value, then back by key) and the AUC beside the sorts of its two score lists (the relation
// y - 1.5 = f0(p), so that about half the rows are positive), each reference timed with
// std::sort on the same entries plus the bare evaluation of the two sides. Goal: each metric
// within 1.5 times its reference, with a fixed number of allocations per call.
//
// The implicit derivative metric, family B, over a predictor of 32 entries (the default size)
// and of 64, with three continuous variables and the 20-node
//   F = y - (x x sin(z) + exp(-x) / (1 + z) + x z),
// so that three pairs are examined, each taking two row derivatives per entry; beside it, one
// row derivative of F on a shared stack. Reported: time per entry and per derivative, and heap
// allocations per call: one value stack per call, so the count must not grow with the entries.

#include "allocation_counter.hpp"
#include "evo/engine/fitness_predictor.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/implicit_derivative.hpp"
#include "evo/metrics/mean_errors.hpp"
#include "evo/metrics/row_terms.hpp"
#include "math/row/value_stack.hpp"
#include "utility/random.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using math::Expression;
namespace op = math::op;

constexpr int row_count = 100000;

Expression variable(std::int32_t i) {
  math::Op o(op::INPUT_VARIABLE);
  o.x_index = i;
  return Expression(o);
}

Expression constant(double v) {
  math::Op o(op::CONSTANT);
  o.real = v;
  return Expression(o);
}
Expression node(op::OP_ID id, std::vector<Expression> args) { return Expression(math::Op(id), std::move(args)); }

math::Context variables_context(std::int32_t n) {
  math::Context ctx;
  ctx.num_inputs = n;
  for (std::int32_t i = 0; i < n; ++i) ctx.allowed_raw_vars.push_back(i);
  return ctx;
}

struct Workload {
  evo::Search_settings settings{evo::Desktop_settings()};
  evo::Solution solution;
  std::vector<evo::Predictor_sample> small_predictor;
  std::vector<evo::Predictor_sample> large_predictor;

  // classification: the target is y - 1.5 instead of y.
  explicit Workload(bool classification = false) {
    hv::Random_state g(4321);
    auto data = std::make_shared<math::Data_set>();
    math::Data_series series;
    series.x.resize(2);
    for (int r = 0; r < row_count; ++r) {
      series.x[0].push_back(1.0 + hv::random_uniform01(g));
      series.x[1].push_back(1.0 + hv::random_uniform01(g));
    }
    data->series.push_back(std::move(series));
    data->update_stats();
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    std::vector<double> weights(row_count);
    for (double& w : weights) w = 0.5 + hv::random_uniform01(g);
    settings.full_view->weights = {weights};
    settings.training_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.context = variables_context(2);
    settings.context.num_functions = 1;
    settings.context.function_context.push_back(variables_context(1));
    Expression call(math::Op(op::FUNCTION), {variable(1)});
    call.op.misc_index = 0;
    Expression target = variable(0);
    if (classification) {
      math::Op offset(op::CONSTANT);
      offset.real = 1.5;
      target = Expression(math::Op(op::SUBTRACT), {std::move(target), Expression(offset)});
    }
    settings.search_relation = Expression(math::Op(op::EQUATION_EQUAL), {std::move(target), std::move(call)});
    solution.equations.push_back(math::Bytecode(Expression(
        math::Op(op::ADD), {Expression(math::Op(op::MULTIPLY), {variable(0), variable(0)}), variable(0)})));
    for (int i = 0; i < 32; ++i) small_predictor.push_back({0, hv::random_int(g, 0, row_count - 1)});
    for (int i = 0; i < 10000; ++i) large_predictor.push_back({0, hv::random_int(g, 0, row_count - 1)});
  }
};

Workload& workload() {
  static Workload w;
  return w;
}
Workload& classification_workload() {
  static Workload w(true);
  return w;
}

void report(benchmark::State& state, std::int64_t rows, std::uint64_t allocations) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows) * iterations, benchmark::Counter::kIsRate);
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / iterations;
}

void metric_family_b(benchmark::State& state, bool large) {
  Workload& w = workload();
  const auto& samples = large ? w.large_predictor : w.small_predictor;
  benchmark::DoNotOptimize(evo::solution_fitness_mae(w.solution, samples, *w.settings.training_view, w.settings, true));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    benchmark::DoNotOptimize(
        evo::solution_fitness_mae(w.solution, samples, *w.settings.training_view, w.settings, true));
    allocations += plx_bench::allocation_count() - before;
  }
  report(state, static_cast<std::int64_t>(samples.size()), allocations);
}

// The two sides alone over the same rows as family B: one float evaluation each.
void bare_family_b(benchmark::State& state, bool large) {
  Workload& w = workload();
  const auto& samples = large ? w.large_predictor : w.small_predictor;
  std::vector<std::int32_t> rows;
  for (const auto& s : samples) rows.push_back(s.row);
  const math::Data_set_view& view = *w.settings.training_view;
  const math::View_rows source{&view, 0, &rows};
  auto& stack = *math::tls_value_stack_vec_float();
  const math::Stack_slots<math::Vec<float>> slots(stack, 2);
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side)
      Expression::evaluate_column_float_set(w.settings.search_relation.args[side], &view, 0, &rows, &source,
                                            &w.settings.context, w.solution.equations, &stack, slots.ptr(side));
    benchmark::DoNotOptimize(slots.ptr(1)->data.data());
  }
  report(state, static_cast<std::int64_t>(samples.size()), 0);
}

void metric_family_a(benchmark::State& state) {
  Workload& w = workload();
  benchmark::DoNotOptimize(evo::solution_error_mae(w.solution, *w.settings.full_view, w.settings, true));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    benchmark::DoNotOptimize(evo::solution_error_mae(w.solution, *w.settings.full_view, w.settings, true));
    allocations += plx_bench::allocation_count() - before;
  }
  report(state, row_count, allocations);
}

// The two sides alone in the same blocks of 500 as family A; `each_block(lhs, rhs, first)`
// sees every evaluated block.
template <class Each_block>
void evaluate_sides(Workload& w, std::vector<std::int32_t>& rows, const Each_block& each_block) {
  const math::Data_set_view& view = *w.settings.full_view;
  const math::View_rows source{&view, 0, &rows};
  auto& stack = *math::tls_value_stack_vec_double();
  const math::Stack_slots<math::Vec<double>> slots(stack, 2);
  for (int b = 0; b < row_count; b += 500) {
    rows.resize(500);
    std::iota(rows.begin(), rows.end(), b);
    for (int side = 0; side < 2; ++side)
      Expression::evaluate_column_double_set(w.settings.search_relation.args[side], &view, 0, &rows, &source,
                                             &w.settings.context, w.solution.equations, &stack, slots.ptr(side));
    slots.ptr(0)->expand();
    slots.ptr(1)->expand();
    each_block(*slots.ptr(0), *slots.ptr(1), b);
  }
}

void bare_family_a(benchmark::State& state) {
  Workload& w = workload();
  std::vector<std::int32_t> rows;
  rows.reserve(500);
  for (auto _ : state) {
    evaluate_sides(w, rows, [](const math::Vec<double>&, const math::Vec<double>& rhs, int) {
      benchmark::DoNotOptimize(rhs.data.data());
    });
  }
  report(state, row_count, 0);
}

template <class Metric>
void sorting_metric(benchmark::State& state, Workload& w, const Metric& metric) {
  benchmark::DoNotOptimize(metric(w));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    benchmark::DoNotOptimize(metric(w));
    allocations += plx_bench::allocation_count() - before;
  }
  report(state, row_count, allocations);
}

void rank_r_family_a(benchmark::State& state) {
  sorting_metric(state, workload(), [](Workload& w) {
    return evo::solution_error_rank_r(w.solution, *w.settings.full_view, w.settings, true);
  });
}
void auc_family_a(benchmark::State& state) {
  sorting_metric(state, classification_workload(), [](Workload& w) {
    return evo::solution_error_auc(w.solution, *w.settings.full_view, w.settings, true);
  });
}

// The two sides' evaluation, then the four sorts of rank r on the same entries.
void rank_r_reference(benchmark::State& state) {
  Workload& w = workload();
  std::vector<std::int32_t> rows;
  rows.reserve(500);
  std::vector<evo::Rank_entry> lhs(row_count);
  std::vector<evo::Rank_entry> rhs(row_count);
  for (auto _ : state) {
    evaluate_sides(w, rows, [&](const math::Vec<double>& l, const math::Vec<double>& r, int first) {
      for (int i = 0; i < 500; ++i) {
        lhs[first + i] = {l.data[i], first + i, 0};
        rhs[first + i] = {r.data[i], first + i, 0};
      }
    });
    std::sort(lhs.begin(), lhs.end(), evo::rank_entry_less);
    std::sort(rhs.begin(), rhs.end(), evo::rank_entry_less);
    std::sort(lhs.begin(), lhs.end(), evo::rank_entry_key_less);
    std::sort(rhs.begin(), rhs.end(), evo::rank_entry_key_less);
    benchmark::DoNotOptimize(lhs.data());
    benchmark::DoNotOptimize(rhs.data());
  }
  report(state, row_count, 0);
}

// The two sides' evaluation, then the sorts of the two score lists.
void auc_reference(benchmark::State& state) {
  Workload& w = classification_workload();
  std::vector<std::int32_t> rows;
  rows.reserve(500);
  std::vector<double> positives;
  std::vector<double> negatives;
  positives.reserve(row_count);
  negatives.reserve(row_count);
  for (auto _ : state) {
    positives.clear();
    negatives.clear();
    evaluate_sides(w, rows, [&](const math::Vec<double>& l, const math::Vec<double>& r, int) {
      for (int i = 0; i < 500; ++i) (l.data[i] > 0.0 ? positives : negatives).push_back(r.data[i]);
    });
    std::sort(positives.begin(), positives.end());
    std::sort(negatives.begin(), negatives.end());
    benchmark::DoNotOptimize(positives.data());
    benchmark::DoNotOptimize(negatives.data());
  }
  report(state, row_count, 0);
}

// The metric's own loop over evaluated columns: the row weight and its test, the term and the
// two compensated sums, as the walks run it per block.
void metric_row_loop(benchmark::State& state) {
  Workload& w = workload();
  const math::Data_set_view& view = *w.settings.full_view;
  const auto& lhs = w.settings.data_holder->series[0].x[0];
  const auto& rhs = w.settings.data_holder->series[0].x[1];
  std::vector<std::int32_t> rows(row_count);
  std::iota(rows.begin(), rows.end(), 0);
  for (auto _ : state) {
    evo::Error_sums sums;
    evo::Mae_rows acc{sums};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double wt = view.row_weight(0, rows[i]);
      if (math::is_used_row_weight(wt)) acc.add(lhs[i], rhs[i], wt);
    }
    benchmark::DoNotOptimize(sums.mean());
  }
  report(state, row_count, 0);
}

constexpr int implicit_row_count = 1000;
constexpr int implicit_pair_count = 3;

struct Implicit_workload {
  evo::Search_settings settings{evo::Desktop_settings()};
  evo::Solution solution;
  std::vector<evo::Predictor_sample> predictor_32;
  std::vector<evo::Predictor_sample> predictor_64;
  Expression f;

  Implicit_workload() {
    hv::Random_state g(2468);
    auto data = std::make_shared<math::Data_set>();
    math::Data_series series;
    series.x.resize(3);
    for (int r = 0; r < implicit_row_count; ++r) {
      const double x = 0.1 + 2.0 * hv::random_uniform01(g);
      const double z = 1.0 + hv::random_uniform01(g);
      series.x[0].push_back(x);
      series.x[1].push_back(x * z + 0.01 * hv::random_uniform01(g));
      series.x[2].push_back(z);
    }
    data->series.push_back(std::move(series));
    data->update_stats();
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.training_view = std::make_shared<math::Data_set_view>(*settings.full_view);
    settings.context = variables_context(3);
    settings.context.num_functions = 1;
    settings.context.function_context.push_back(variables_context(2));
    math::Op call(op::FUNCTION);
    call.misc_index = 0;
    settings.search_relation =
        node(op::EQUATION_EQUAL, {variable(1), Expression(call, {variable(0), variable(2)})});
    // x0 x0 sin(x1) + exp(-x0) / (1 + x1) + x0 x1: 18 nodes, F 20.
    const Expression body = node(
        op::ADD,
        {node(op::ADD, {node(op::MULTIPLY, {node(op::MULTIPLY, {variable(0), variable(0)}), node(op::SIN, {variable(1)})}),
                        node(op::DIVIDE, {node(op::EXP, {node(op::NEGATE, {variable(0)})}),
                                          node(op::ADD, {constant(1.0), variable(1)})})}),
         node(op::MULTIPLY, {variable(0), variable(1)})});
    solution.equations.push_back(math::Bytecode(body));
    f = settings.search_relation;
    f.inline_function_calls(solution.equations, settings.context);
    f.op.id = op::SUBTRACT;
    for (int i = 0; i < 64; ++i) {
      const evo::Predictor_sample sample{0, hv::random_int(g, 0, implicit_row_count - 1)};
      if (i < 32) predictor_32.push_back(sample);
      predictor_64.push_back(sample);
    }
  }
};

Implicit_workload& implicit_workload() {
  static Implicit_workload w;
  return w;
}

void implicit_family_b(benchmark::State& state, bool large) {
  Implicit_workload& w = implicit_workload();
  const auto& samples = large ? w.predictor_64 : w.predictor_32;
  const math::Data_set_view& view = *w.settings.training_view;
  benchmark::DoNotOptimize(evo::solution_fitness_implicit(w.solution, samples, view, w.settings, true));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    benchmark::DoNotOptimize(evo::solution_fitness_implicit(w.solution, samples, view, w.settings, true));
    allocations += plx_bench::allocation_count() - before;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double entries = static_cast<double>(samples.size()) * iterations;
  state.counters["per_entry"] = benchmark::Counter(entries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_derivative"] =
      benchmark::Counter(entries * 2 * implicit_pair_count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / iterations;
}

// One partial derivative of F at the predictor's rows, on one stack, without the metric around it.
void implicit_row_derivative(benchmark::State& state) {
  Implicit_workload& w = implicit_workload();
  const math::Data_set_view& view = *w.settings.training_view;
  math::Value_stack<double> stack;
  std::int64_t derivatives = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    for (const evo::Predictor_sample& s : w.predictor_32)
      benchmark::DoNotOptimize(w.f.row_derivative(view, s.series, s.row, w.settings.context, 0, stack));
    allocations += plx_bench::allocation_count() - before;
    derivatives += static_cast<std::int64_t>(w.predictor_32.size());
  }
  state.counters["per_derivative"] =
      benchmark::Counter(static_cast<double>(derivatives), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_derivative"] = static_cast<double>(allocations) / static_cast<double>(derivatives);
}

BENCHMARK_CAPTURE(metric_family_b, predictor_32, false);
BENCHMARK_CAPTURE(bare_family_b, predictor_32, false);
BENCHMARK_CAPTURE(metric_family_b, predictor_10000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_family_b, predictor_10000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(metric_family_a)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_family_a)->Unit(benchmark::kMicrosecond);
BENCHMARK(metric_row_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(rank_r_family_a)->Unit(benchmark::kMillisecond);
BENCHMARK(rank_r_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(auc_family_a)->Unit(benchmark::kMillisecond);
BENCHMARK(auc_reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(implicit_family_b, predictor_32, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(implicit_family_b, predictor_64, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(implicit_row_derivative)->Unit(benchmark::kMicrosecond);

}  // namespace
