// Random instructions and programs, and their mutation.
//
// The draws and their order are part of a seeded search's reproducibility: every part that
// could mutate draws its own u whether or not it mutates, and the draws come from the caller's
// generator only.

#include "math/expr/bytecode.hpp"

#include "math/expr/bytecode_walk.hpp"
#include "math/expr/context.hpp"
#include "utility/random_lookahead.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace math {

namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

// A part mutates with probability p.
bool chance(hv::Random_state& state, double p) { return p > hv::random_uniform01(state); }

// A computed integer field: 0 when outside int32 (or not a number), like the two extremes,
// which mark an overflowed field.
std::int32_t int32_or_zero(std::int64_t v) {
  return v <= int32_min || v >= int32_max ? 0 : static_cast<std::int32_t>(v);
}

std::int32_t int32_or_zero(double v) {
  if (!(v > double(int32_min) && v < double(int32_max))) return 0;
  return static_cast<std::int32_t>(v);
}

double round_half_away(double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); }

void mutate_integer(Op& o, hv::Random_state& state) {
  const std::int32_t k = hv::random_mod(state, 3);
  if (k == 1) {
    o.integer = int32_or_zero(std::int64_t(o.integer) + hv::random_int_excluding(state, -2, 2, 0));
  } else if (k == 2) {
    o.integer = int32_or_zero(round_half_away(o.real));
  } else {
    for (int attempt = 0; attempt < 10; ++attempt) {
      const double m = std::floor(10.0 * hv::random_normal(state) + 0.5);
      if (m != double(o.integer)) {
        o.integer = int32_or_zero(m);
        return;
      }
    }
    const std::int64_t step = hv::random_coin(state) ? 1 : -1;
    o.integer = int32_or_zero(std::int64_t(o.integer) + step);
  }
}

void mutate_misc_index(Op& o, hv::Random_state& state) {
  if (o.misc_index < 0) {
    o.misc_index = hv::random_int(state, 0, std::numeric_limits<std::int32_t>::max());
    return;
  }
  const std::int32_t v = hv::random_int(state, 0, std::numeric_limits<std::int32_t>::max() - 1);
  o.misc_index = v >= o.misc_index ? v + 1 : v;
}

std::int32_t zero_if_extreme(std::int32_t v) { return v == int32_max || v == int32_min ? 0 : v; }

bool is_extreme(std::int32_t v) { return v == int32_max || v == int32_min; }

// What RegisterOp::mutate does when none of its parts mutates: the extremes cleared, and
// whether that changed the instruction.
bool clear_extremes(RegisterOp& ins) {
  if (!is_extreme(ins.op.integer) && !is_extreme(ins.op.x_index) && !is_extreme(ins.op.misc_index)) return false;
  const RegisterOp before = ins;
  ins.op.integer = zero_if_extreme(ins.op.integer);
  ins.op.x_index = zero_if_extreme(ins.op.x_index);
  ins.op.misc_index = zero_if_extreme(ins.op.misc_index);
  return ins != before;
}

}  // namespace

RegisterOp::RegisterOp(std::int32_t i, hv::Random_state& state, const Context& context) {
  randomize(i, state, context);
}

void RegisterOp::randomize(std::int32_t i, hv::Random_state& state, const Context& context) {
  op = context.make_random_node(i, state);
  if (i < 2) {
    r = {0, 0, 0};
    return;
  }
  for (std::int32_t& slot : r) slot = hv::random_mod(state, i);
}

bool RegisterOp::mutate(std::int32_t i, hv::Random_state& state, const Context& context, double p) {
  const RegisterOp before = *this;
  if (chance(state, p)) op.id = context.random_op(i, state);
  if (chance(state, p)) op.real += 0.1 * hv::random_normal(state);
  if (chance(state, p)) mutate_integer(op, state);
  if (context.num_inputs >= 2 && chance(state, p))
    op.x_index = hv::random_int_excluding(state, 0, context.num_inputs - 1, op.x_index);
  if (chance(state, p)) mutate_misc_index(op, state);
  op.integer = zero_if_extreme(op.integer);
  op.x_index = zero_if_extreme(op.x_index);
  op.misc_index = zero_if_extreme(op.misc_index);
  if (i > 1) {
    for (std::int32_t& slot : r) {
      if (!chance(state, p)) continue;
      if (slot < 0 || slot > i - 1) {
        slot = hv::random_mod(state, i);
      } else {
        // Another earlier instruction, uniform over the others.
        const auto w = hv::random_mod(state, i - 1);
        slot = w >= slot ? w + 1 : w;
      }
    }
  }
  return *this != before;
}

void Bytecode::randomize(std::int32_t n, hv::Random_state& state, const Context& context) {
  ops.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t i = 0; i < count(); ++i) ops[i].randomize(i, state, context);
  dirty = true;
}

bool Bytecode::mutate(hv::Random_state& state, const Context& context, double p) {
  bool changed = false;
  // The chance draws of instruction i when none of them succeeds: its parts (the variable
  // index only with two inputs or more, the slots only from i = 2) and the next instruction's
  // two skips when it has operands. Most instructions take exactly these, so they are passed
  // over together and only an instruction with a success takes its draws one by one.
  const std::uint32_t bound = hv::chance_bound(p);
  const int part_draws = context.num_inputs >= 2 ? 5 : 4;
  for (std::int32_t i = 0; i < count(); ++i) {
    const bool last = i + 1 >= count();
    const int draws = part_draws + (i > 1 ? 3 : 0) + (!last && detail::operand_count(ops[i + 1].op.id) != 0 ? 2 : 0);
    if (hv::pass_failed_chances(state, draws, bound)) {
      if (clear_extremes(ops[i])) {
        dirty = true;
        changed = true;
      }
      if (last) break;
      continue;
    }
    if (ops[i].mutate(i, state, context, p)) {
      dirty = true;
      changed = true;
    }
    if (i + 1 >= count()) break;
    // Skips: an operand of the next instruction may take the place of the instruction it
    // names by one of that instruction's own operands, before the next one is mutated.
    RegisterOp& next = ops[i + 1];
    if (detail::operand_count(next.op.id) == 0) continue;
    for (int s = 0; s < 2; ++s) {
      if (!chance(state, p)) continue;
      const std::int32_t named = next.r[static_cast<std::size_t>(s)];
      const std::uint32_t bit = hv::random_coin(state) ? 1u : 0u;
      if (named >= 0 && named <= i) next.r[static_cast<std::size_t>(s)] = ops[named].r[bit];
      dirty = true;
      changed = true;
    }
  }
  return changed;
}

}  // namespace math
