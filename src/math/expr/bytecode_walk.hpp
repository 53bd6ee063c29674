#pragma once
// How every walk over a register program reads an instruction's operands.

#include "math/expr/bytecode.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstdint>

namespace math::detail {

// The operand slots an instruction uses: the arity, 0 for ids outside the catalogue.
inline int operand_count(std::int32_t id) { return op::arity(id); }

// Operand s of instruction i, or -1 when the slot names no earlier instruction (which only
// direct edits of the instructions can cause); walks never follow such a slot.
inline std::int32_t operand(const RegisterOp& instruction, std::int32_t i, int s) {
  const std::int32_t o = instruction.r[static_cast<std::size_t>(s)];
  return o >= 0 && o < i ? o : -1;
}

}  // namespace math::detail
