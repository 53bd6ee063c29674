#pragma once
// Register programs and contexts with nested functions for the column tests of calls, lagged
// walks and statistics.

#include "column_test_support.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace plx_test {

// One instruction: an operator record (with its fields) over registers r0, r1, r2.
inline math::RegisterOp ins(math::op::OP_ID id, std::int32_t r0 = 0, std::int32_t r1 = 0, std::int32_t r2 = 0) {
  return math::RegisterOp(math::Op(id), r0, r1, r2);
}
inline math::RegisterOp real_ins(double value) {
  math::Op o(math::op::CONSTANT);
  o.real = value;
  return math::RegisterOp(o, 0, 0, 0);
}
inline math::RegisterOp integer_ins(std::int32_t value) {
  math::Op o(math::op::INTEGER_CONSTANT);
  o.integer = value;
  return math::RegisterOp(o, 0, 0, 0);
}
inline math::RegisterOp argument_ins(std::int32_t k) {
  math::Op o(math::op::INPUT_VARIABLE);
  o.x_index = k;
  return math::RegisterOp(o, 0, 0, 0);
}
inline math::RegisterOp history_ins(math::op::OP_ID id, std::int32_t integer, std::int32_t misc_index) {
  math::Op o(id);
  o.integer = integer;
  o.misc_index = misc_index;
  return math::RegisterOp(o, 0, 0, 0);
}
inline math::RegisterOp call_ins(std::int32_t function) {
  math::Op o(math::op::FUNCTION);
  o.misc_index = function;
  return math::RegisterOp(o, 0, 0, 0);
}

inline math::Bytecode program(std::initializer_list<math::RegisterOp> instructions) {
  math::Bytecode p;
  p.ops = instructions;
  p.dirty = true;
  return p;
}

// C10 with n nested functions, each with a copy of C10 (history 10) as its context and no
// nested functions of its own.
inline math::Context with_functions(math::Context c, std::int32_t n, std::int32_t nested_history = 10) {
  c.num_functions = n;
  c.function_context.assign(static_cast<std::size_t>(n), history_context(nested_history));
  return c;
}

// The value of a column at row i, in either form.
template <class T>
T at_row(const math::Vec<T>& v, std::size_t i) {
  return v.count != 0 ? v.value : v.data.at(i);
}

// Two columns hold the same rows bit for bit, any NaN matching any NaN.
template <class T>
::testing::AssertionResult same_column(const math::Vec<T>& a, const math::Vec<T>& b) {
  if (a.row_count() != b.row_count())
    return ::testing::AssertionFailure() << a.row_count() << " rows against " << b.row_count();
  for (std::size_t i = 0; i < a.row_count(); ++i) {
    const T x = at_row(a, i);
    const T y = at_row(b, i);
    if (std::isnan(x) && std::isnan(y)) continue;
    if (bits(x) != bits(y)) return ::testing::AssertionFailure() << "row " << i << ": " << x << " against " << y;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace plx_test
