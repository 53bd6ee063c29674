#pragma once
// One occurrence of a catalogue operator with the values that parameterise it.

#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <cstdint>
#include <limits>

namespace math {

class Context;

// A plain value. Which fields count for an id is the catalogue's field column; the others keep
// whatever they hold: they are copied and archived but never compared or hashed.
struct Op {
  op::OP_ID id = op::CONSTANT;
  // Value of a Constant.
  double real = std::numeric_limits<double>::quiet_NaN();
  // Value of an Integer Constant; delay or window length of a history operator.
  std::int32_t integer = 0;
  // Input variable an Input Variable reads (position in the context's variable list).
  std::int32_t x_index = 0;
  // Raw variable of a variable history form; called nested function; custom function selector.
  std::int32_t misc_index = 0;

  // The empty node: a Constant holding NaN.
  Op() = default;
  // That operator with real 0.0 and the integers 0; the builders start their nodes this way.
  explicit Op(op::OP_ID id_) : id(id_), real(0.0) {}
  // The given id with every other field drawn from the caller's generator, in a fixed order:
  // real and integer from Cauchy draws of scale 20, x_index below the context's num_inputs,
  // misc_index below 2^30. Only the fields the id uses matter; callers bring integer and
  // misc_index into range themselves. Defined with the context's random drawing.
  Op(op::OP_ID id_, hv::Random_state& state, const Context& context);

  // Equal ids and equal fields where the id uses them; two NaN reals are equal, and so are
  // +0.0 and -0.0. An unknown id compares the id only.
  bool operator==(const Op& other) const;
};

// 64-bit hash consistent with ==: every non-finite Constant hashes alike.
std::uint64_t hash_value(const Op& op);

}  // namespace math
