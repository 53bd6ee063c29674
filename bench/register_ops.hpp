#pragma once
// Register instructions written by hand, for benchmarks that build programs directly.

#include "math/expr/bytecode.hpp"

#include <cstdint>

namespace plx_bench {

namespace op = math::op;

inline math::RegisterOp ins(op::OP_ID id, std::int32_t r0 = 0, std::int32_t r1 = 0) {
  return math::RegisterOp(math::Op(id), r0, r1, 0);
}
inline math::RegisterOp input(std::int32_t x) {
  math::RegisterOp i = ins(op::INPUT_VARIABLE);
  i.op.x_index = x;
  return i;
}
inline math::RegisterOp real(double v) {
  math::RegisterOp i = ins(op::CONSTANT);
  i.op.real = v;
  return i;
}

}  // namespace plx_bench
