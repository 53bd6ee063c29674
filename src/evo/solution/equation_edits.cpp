// The edits of one equation that draw from the caller's generator or bring a program to the
// settings' size: installing an equation, the nesting repair and the simplification at a
// fixed instruction count. Each takes exactly the draws it states, so a seeded search repeats.

#include "evo/settings/settings.hpp"
#include "evo/solution/nested_context.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random_lookahead.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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

namespace {

// Flags for instructions 0 .. n - 1: on the stack for the usual short programs, in a buffer the
// thread reuses for longer ones.
class Reach_flags {
 public:
  explicit Reach_flags(std::int32_t n) {
    if (n > stack_flags) {
      thread_local std::vector<std::uint8_t> buffer;
      if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
      flags_ = buffer.data();
    }
  }
  std::uint8_t* data() { return flags_; }

 private:
  static constexpr std::int32_t stack_flags = 128;
  std::uint8_t on_stack_[stack_flags];
  std::uint8_t* flags_ = on_stack_;
};

// Marks in reach[0..o] every instruction the value of o uses, o itself included: for l <= o the
// answer of depends_on(l, o), for all l from one walk.
void mark_dependencies(const math::Bytecode& program, std::int32_t o, std::uint8_t* reach) {
  std::fill(reach, reach + o + 1, std::uint8_t(0));
  reach[o] = 1;
  for (std::int32_t x = o; x >= 0; --x) {
    if (!reach[x]) continue;
    const math::RegisterOp& ins = program.ops[static_cast<std::size_t>(x)];
    for (int s = 0; s < operand_count(ins.op.id); ++s) {
      const std::int32_t a = operand(ins, x, s);
      if (a >= 0) reach[a] = 1;
    }
  }
}

// The draws of repair_nesting for the operand o (not the last instruction) of a parent when
// none of them succeeds: one per live instruction l <= o that o depends on.
std::int32_t repair_draw_count(const math::Bytecode& program, std::int32_t o, std::uint8_t* reach) {
  mark_dependencies(program, o, reach);
  std::int32_t count = 0;
  for (std::int32_t l = 0; l <= o; ++l)
    if (reach[l] && program.is_live(l)) ++count;
  return count;
}

}  // namespace

bool repair_nesting(math::Bytecode& program, std::int32_t i, hv::Random_state& state, const Base_settings& settings,
                    double rate) {
  const math::Context& nested = detail::nested_context(settings.context, i);
  bool changed = false;
  const auto n = static_cast<std::int32_t>(program.ops.size());
  const std::uint32_t bound = hv::chance_bound(rate);
  Reach_flags reach(n);
  for (std::int32_t j = 1; j < n; ++j) {
    if (program.ops[static_cast<std::size_t>(j)].op.id <= op::DIVIDE || !program.is_live(j)) continue;
    // A repair may copy another instruction over j: its arity and operands are read afresh.
    // A slot that names no earlier instruction is skipped, as every walk over a program does.
    for (int k = 0; k < operand_count(program.ops[static_cast<std::size_t>(j)].op.id); ++k) {
      // One chance draw per pair; when none succeeds (the usual case) nothing else happens.
      const std::int32_t first = operand(program.ops[static_cast<std::size_t>(j)], j, k);
      if (first >= 0 && hv::pass_failed_chances(state, repair_draw_count(program, first, reach.data()), bound))
        continue;
      // The dependencies of operand `marked` stand in reach until a repair may change them.
      std::int32_t marked = first;
      for (std::int32_t l = 0;; ++l) {
        const std::int32_t o = operand(program.ops[static_cast<std::size_t>(j)], j, k);
        if (o < 0 || l > o) break;
        if (!program.is_live(l)) continue;
        if (marked != o) {
          mark_dependencies(program, o, reach.data());
          marked = o;
        }
        if (!reach.data()[l]) continue;
        if (hv::random_uniform01(state) >= rate) continue;
        marked = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
          math::RegisterOp& parent = program.ops[static_cast<std::size_t>(j)];
          math::RegisterOp& descendant = program.ops[static_cast<std::size_t>(l)];
          if (nesting_allowed(parent, k, descendant, l == o)) break;
          if (hv::random_uniform01(state) >= 0.9) {
            parent = descendant;
            program.dirty = true;
            break;
          }
          descendant.op.id = nested.random_op(l, state);
          program.dirty = true;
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
