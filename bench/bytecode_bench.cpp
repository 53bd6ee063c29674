// Register-program operations the search runs for every candidate: mutation with size fitting,
// comparison for the solution caches, hashing and the dependency scan.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"

#include <benchmark/benchmark.h>

namespace {

// The three names, num_inputs and the indices 0 to 2 describe the same inputs, so adding a
// variable means changing all three together.
math::Context search_context() {
  math::Context ctx;
  ctx.variable_names = {"x", "y", "z"};
  ctx.num_inputs = 3;
  ctx.allowed_raw_vars = {0, 1, 2};
  ctx.ops = {math::op::CONSTANT, math::op::INPUT_VARIABLE, math::op::ADD, math::op::SUBTRACT,
             math::op::MULTIPLY, math::op::DIVIDE, math::op::SIN, math::op::EXP};
  return ctx;
}

// The generator is local and seeded by the caller, so the same n and seed start from the same
// random state on each call.
math::Bytecode random_program(std::int32_t n, std::uint32_t seed) {
  hv::Random_state g(seed);
  math::Bytecode b;
  b.randomize(n, g, search_context());
  return b;
}

void BM_mutate_and_fit(benchmark::State& state) {
  const math::Context ctx = search_context();
  const auto n = static_cast<std::int32_t>(state.range(0));
  hv::Random_state g(1);
  math::Bytecode b = random_program(n, 7);
  // b and g carry over from one iteration to the next, so each mutation starts from the program
  // the previous fit_size left, not from the seeded one.
  for (auto _ : state) {
    b.mutate(g, ctx, 0.05);
    b.fit_size(n, g, ctx);
    benchmark::DoNotOptimize(b.ops.data());
  }
}
BENCHMARK(BM_mutate_and_fit)->Arg(32)->Arg(128);

void BM_same_program(benchmark::State& state) {
  const math::Bytecode a = random_program(static_cast<std::int32_t>(state.range(0)), 3);
  // A copy, so the two programs have no difference at which a comparison could stop early.
  const math::Bytecode b = a;
  for (auto _ : state) benchmark::DoNotOptimize(math::Bytecode::same_program(a, b));
}
BENCHMARK(BM_same_program)->Arg(32)->Arg(128);

void BM_hash_value(benchmark::State& state) {
  const math::Bytecode a = random_program(static_cast<std::int32_t>(state.range(0)), 4);
  for (auto _ : state) {
    // Set again before each call, so that later iterations do not start from whatever state the
    // previous hash_value left.
    a.dirty = true;
    benchmark::DoNotOptimize(a.hash_value());
  }
}
BENCHMARK(BM_hash_value)->Arg(32)->Arg(128);

void BM_depends_on(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const math::Bytecode a = random_program(n, 5);
  // For n = 100 the arguments are 0 and 98; n must be at least 2 to keep the second from going
  // negative.
  for (auto _ : state) benchmark::DoNotOptimize(a.depends_on(0, n - 2));
}
BENCHMARK(BM_depends_on)->Arg(100)->Arg(400);

}  // namespace
