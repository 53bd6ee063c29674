// The edits of one equation that draw from the caller's generator or bring a program to the
// settings' size: installing an equation, the nesting repair and the simplification at a
// fixed instruction count. Each takes exactly the draws it states, so a seeded search repeats.

#include "evo/settings/settings.hpp"
#include "evo/solution/nested_context.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/reach_sets.hpp"
#include "utility/random_lookahead.hpp"

#include <algorithm>
#include <cstdint>

namespace evo {

namespace op = math::op;
using math::detail::operand;
using math::detail::operand_count;

bool Solution::set_equation(std::int32_t i, const math::Expression& e, const Base_settings& settings) {
  if (i < 0) return false;
  if (static_cast<std::size_t>(i) >= equations.size()) equations.resize(static_cast<std::size_t>(i) + 1);
  math::Bytecode& program = equations[static_cast<std::size_t>(i)];
  program.assign(e);
  hv::Random_state state(1);
  return program.fit_size(settings.solution_ops, state, detail::nested_context(settings.context, i));
}

bool repair_nesting(math::Bytecode& program, std::int32_t i, hv::Random_state& state, const Base_settings& settings,
                    double rate) {
  const math::Context& nested = detail::nested_context(settings.context, i);
  bool changed = false;
  const auto n = static_cast<std::int32_t>(program.ops.size());
  const std::uint32_t bound = hv::chance_bound(rate);
  // The dependencies of the instructions asked about, brought up to date after each edit.
  math::Reach_sets reach(program);
  for (std::int32_t j = 1; j < n; ++j) {
    if (program.ops[static_cast<std::size_t>(j)].op.id <= op::DIVIDE || !program.is_live(j)) continue;
    // A repair may copy another instruction over j: its arity and operands are read afresh.
    // A slot that names no earlier instruction is skipped, as every walk over a program does.
    for (int k = 0; k < operand_count(program.ops[static_cast<std::size_t>(j)].op.id); ++k) {
      // One chance draw per pair: per live instruction the operand depends on, itself
      // included; all it depends on is live, as j is. When none succeeds (the usual case)
      // nothing else happens.
      const std::int32_t first = operand(program.ops[static_cast<std::size_t>(j)], j, k);
      if (first >= 0 && hv::pass_failed_chances(state, reach.size(first), bound)) continue;
      for (std::int32_t l = 0;; ++l) {
        const std::int32_t o = operand(program.ops[static_cast<std::size_t>(j)], j, k);
        if (o < 0 || l > o) break;
        if (!program.is_live(l) || !reach.contains(o, l)) continue;
        if (hv::random_uniform01(state) >= rate) continue;
        for (int attempt = 0; attempt < 100; ++attempt) {
          math::RegisterOp& parent = program.ops[static_cast<std::size_t>(j)];
          math::RegisterOp& descendant = program.ops[static_cast<std::size_t>(l)];
          if (nesting_allowed(parent, k, descendant, l == o)) break;
          if (hv::random_uniform01(state) >= 0.9) {
            parent = descendant;
            program.dirty = true;
            reach.edited();
            break;
          }
          descendant.op.id = nested.random_op(l, state);
          program.dirty = true;
          reach.edited();
          changed = true;
        }
      }
    }
  }
  return changed;
}

bool simplify_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& state,
                       const Base_settings& settings, bool expanding) {
  const math::Context& nested = detail::nested_context(settings.context, i);
  const auto n = static_cast<std::int32_t>(program.ops.size());
  math::Bytecode copy = program;
  if (!copy.simplify_compiled(nested, expanding)) return false;
  if (!copy.fit_size(n, state, nested)) {
    // Still longer than n: cut, and let the last instruction be a copy of a random one, so
    // that the program ends in something it computed rather than in whatever stood there.
    copy.set_size(n, state, nested);
    if (!copy.ops.empty()) {
      const std::int32_t l = hv::random_mod(state, static_cast<std::int64_t>(copy.ops.size()));
      copy.ops.back() = copy.ops[static_cast<std::size_t>(l)];
    }
    copy.dirty = true;
  }
  program = std::move(copy);
  return true;
}

}  // namespace evo
