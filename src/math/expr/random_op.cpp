// Random drawing of operators on the caller's 48-bit generator.
//
// The draws and their order are fixed so that a seeded search repeats exactly. The rejection
// loops of the drawing only start once a candidate is known to exist: a context whose op
// list offers nothing that fits would otherwise loop for ever.

#include "math/expr/context.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace math {

namespace {

// An id drawn uniformly over the candidates: the op list, or every catalogue id.
op::OP_ID draw_candidate(const Context& c, hv::Random_state& state) {
  if (c.ops.empty()) return static_cast<op::OP_ID>(hv::random_mod(state, op::num_ops));
  return c.ops[static_cast<std::size_t>(hv::random_mod(state, static_cast<std::int64_t>(c.ops.size())))];
}

// Whether any candidate satisfies `fits`, without drawing.
template <class Fits>
bool any_candidate(const Context& c, Fits fits) {
  if (c.ops.empty()) {
    for (std::int32_t id = 0; id < op::num_ops; ++id)
      if (fits(static_cast<op::OP_ID>(id))) return true;
    return false;
  }
  for (op::OP_ID id : c.ops)
    if (fits(id)) return true;
  return false;
}

template <class Fits>
op::OP_ID draw_until(const Context& c, hv::Random_state& state, Fits fits) {
  for (;;) {
    const op::OP_ID id = draw_candidate(c, state);
    if (fits(id)) return id;
  }
}

// The leaf returned when nothing can be drawn: Integer Constant when the op list offers it
// and no Constant, else Constant.
op::OP_ID fallback_leaf(const Context& c) {
  if (!c.ops.empty() && c.allows_op(op::INTEGER_CONSTANT) && !c.allows_op(op::CONSTANT))
    return op::INTEGER_CONSTANT;
  return op::CONSTANT;
}

// With every id to choose from, only those a whole column can be computed for, and no
// custom operator (nothing defines them then).
bool drawable_from_catalogue(op::OP_ID id) {
  return !op::is_custom(id) && op::has_column_kernel(id);
}

// A Cauchy draw of location 0 and scale 20.
double cauchy20(hv::Random_state& state) {
  return 20.0 * std::tan(std::numbers::pi * (hv::random_uniform01(state) - 0.5));
}

// The rounded draw as an int32; 0 when it is not finite, outside int32 or one of the two
// extremes, which elsewhere mark an overflowed result.
std::int32_t to_int32_or_zero(double rounded) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (!(rounded > lowest && rounded < highest)) return 0;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

op::OP_ID Context::random_op(std::int32_t n, hv::Random_state& state) const {
  auto fits_kind = [&](bool leaf_kind) {
    return [this, n, leaf_kind](op::OP_ID id) {
      const int arity = op::arity(id);
      if (arity > n || (arity == 0) != leaf_kind) return false;
      if (id == op::INPUT_VARIABLE && num_inputs == 0) return false;
      return !ops.empty() || drawable_from_catalogue(id);
    };
  };
  const bool has_leaf = any_candidate(*this, fits_kind(true));
  const bool has_operator = any_candidate(*this, fits_kind(false));
  if (!has_leaf && !has_operator) return fallback_leaf(*this);

  const bool want_leaf = n < 3 || hv::random_uniform01(state) < 0.2;
  const bool only_leaves =
      !ops.empty() && !any_candidate(*this, [](op::OP_ID id) { return op::arity(id) != 0; });
  bool leaf_kind = want_leaf || only_leaves;
  if (leaf_kind ? !has_leaf : !has_operator) leaf_kind = !leaf_kind;
  return draw_until(*this, state, fits_kind(leaf_kind));
}

op::OP_ID Context::random_op_with_arity(std::int32_t n, hv::Random_state& state) const {
  if (num_inputs == 0) return fallback_leaf(*this);
  auto fits = [this, n](op::OP_ID id) {
    return op::arity(id) <= n && (!ops.empty() || drawable_from_catalogue(id));
  };
  if (!any_candidate(*this, fits)) return fallback_leaf(*this);
  return draw_until(*this, state, fits);
}

Op Context::random_tree_node(bool leaf, hv::Random_state& state) const {
  return Op(random_op(leaf ? 0 : 3, state), state, *this);
}

Op Context::make_random_node(std::int32_t n, hv::Random_state& state) const {
  return Op(random_op_with_arity(n, state), state, *this);
}

Op::Op(op::OP_ID id_, hv::Random_state& state, const Context& context) {
  real = cauchy20(state);
  integer = to_int32_or_zero(std::floor(cauchy20(state) + 0.5));
  x_index = 0;
  // A negative input count takes the output as it is.
  if (context.num_inputs != 0) x_index = hv::random_mod(state, context.num_inputs);
  // One more step; the new 48-bit state shifted right by 18 is the output shifted right by 1.
  misc_index = static_cast<std::int32_t>(state() >> 1);
  id = id_;
}

}  // namespace math
