// What the search computes for every candidate it breeds: the solution's hash (the key of the
// solution caches), the nesting check, and the complexity with the three weights 0 (the
// default; relation t = f0(x, y, z)). Each runs over 256 random solutions of one 32-instruction equation, with their
// live flags fresh as the search keeps them. Reported per call: the time, and the heap
// allocations (allocation_counter.hpp), which must be 0.

#include "allocation_counter.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/context.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace op = math::op;

constexpr int solution_count = 256;

math::Context equation_context() {
  math::Context ctx;
  ctx.variable_names = {"x0", "x1", "x2"};
  ctx.num_inputs = 3;
  ctx.allowed_raw_vars = {0, 1, 2};
  ctx.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD,  op::SUBTRACT, op::MULTIPLY, op::DIVIDE,
             op::SIN,      op::COS,            op::EXP,  op::LOG,      op::NEGATE,   op::LESS};
  return ctx;
}

std::vector<evo::Solution> random_solutions() {
  const math::Context ctx = equation_context();
  hv::Random_state g(42);
  std::vector<evo::Solution> out(solution_count);
  for (evo::Solution& s : out) {
    s.equations.resize(1);
    s.equations[0].randomize(32, g, ctx);
    s.equations[0].update_live();
  }
  return out;
}

// Runs `call` on every solution per iteration; counts allocations over the calls only.
template <class Call>
void per_solution(benchmark::State& state, const std::vector<evo::Solution>& solutions, Call call) {
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const std::uint64_t before = plx_bench::allocation_count();
    for (const evo::Solution& s : solutions) benchmark::DoNotOptimize(call(s));
    counted += plx_bench::allocation_count() - before;
  }
  const double calls = static_cast<double>(state.iterations()) * solution_count;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["allocs_per_call"] = static_cast<double>(counted) / calls;
}

void BM_solution_hash(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  per_solution(state, solutions, [](const evo::Solution& s) { return s.hash_value(); });
}
BENCHMARK(BM_solution_hash);

void BM_solution_nesting_check(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  per_solution(state, solutions, [](const evo::Solution& s) { return evo::has_illegal_nesting(s.equations[0]); });
}
BENCHMARK(BM_solution_nesting_check);

void BM_solution_complexity(benchmark::State& state) {
  const std::vector<evo::Solution> solutions = random_solutions();
  evo::Desktop_settings settings;
  settings.context.variable_names = {"x", "y", "z", "t"};
  settings.context.num_inputs = 4;
  settings.context.num_functions = 1;
  settings.context.function_context = {equation_context()};
  math::Expression relation{math::Op(op::EQUATION_EQUAL)};
  math::Expression target{math::Op(op::INPUT_VARIABLE)};
  target.op.x_index = 3;
  math::Op call(op::FUNCTION);
  call.misc_index = 0;
  math::Expression calls(call);
  for (std::int32_t i = 0; i < 3; ++i) {
    math::Expression x{math::Op(op::INPUT_VARIABLE)};
    x.op.x_index = i;
    calls.args.push_back(x);
  }
  relation.args = {target, calls};
  settings.search_relation = relation;
  per_solution(state, solutions, [&](const evo::Solution& s) { return s.complexity(settings); });
}
BENCHMARK(BM_solution_complexity);

}  // namespace
