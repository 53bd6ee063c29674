// The simplifier as the search runs it: register programs of candidate solutions turned into
// trees and simplified, and the same trees simplified once more (already reduced).

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Building blocks that give every group of rules something to do.
math::Context search_context() {
  using namespace math::op;
  math::Context ctx;
  ctx.variable_names = {"x", "y", "z"};
  ctx.num_inputs = 3;
  ctx.allowed_raw_vars = {0, 1, 2};
  ctx.ops = {CONSTANT, INTEGER_CONSTANT, INPUT_VARIABLE, ADD, SUBTRACT, MULTIPLY, DIVIDE, NEGATE, POW,
             EXP, LOG, SIN};
  return ctx;
}

std::vector<math::Expression> candidate_trees(std::int32_t n) {
  const math::Context ctx = search_context();
  hv::Random_state g(11);
  std::vector<math::Expression> trees;
  for (int i = 0; i < 64; ++i) {
    math::Bytecode b;
    b.randomize(n, g, ctx);
    trees.push_back(b.to_expression(ctx));
  }
  return trees;
}

void simplify_all(benchmark::State& state, const std::vector<math::Expression>& trees) {
  const math::Context ctx = search_context();
  for (auto _ : state) {
    for (const math::Expression& tree : trees) {
      math::Expression e = tree;
      benchmark::DoNotOptimize(e.simplify(ctx, true));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trees.size()));
}

void BM_simplify_candidates(benchmark::State& state) {
  simplify_all(state, candidate_trees(static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(BM_simplify_candidates)->Arg(16)->Arg(32);

void BM_simplify_reduced(benchmark::State& state) {
  const math::Context ctx = search_context();
  std::vector<math::Expression> trees = candidate_trees(static_cast<std::int32_t>(state.range(0)));
  for (math::Expression& tree : trees) tree.simplify(ctx, true);
  simplify_all(state, trees);
}
BENCHMARK(BM_simplify_reduced)->Arg(16)->Arg(32);

}  // namespace
