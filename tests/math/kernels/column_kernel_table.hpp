/*
 * Lets a test fetch a column kernel by operator id and call it the same way whatever its number of
 * operands. The macros turn an id and a name into a table row, with of_type choosing the double or
 * the float function; column_kernels holds the finished table and column_kernel searches it.
 * row_value computes the same operator through the row evaluation, which gives tests a second
 * result to hold to the same expectation.
 */
#pragma once
// Every explicit column kernel by operator id, for one element type, so that a test can run a
// whole family (or all of them) through the same checks.

#include "math/expr/op.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/arithmetic.hpp"
#include "math/kernels/comparison_kernels.hpp"
#include "math/kernels/conditional_kernels.hpp"
#include "math/kernels/elementary_kernels.hpp"
#include "math/kernels/power_kernels.hpp"
#include "math/kernels/special_kernels.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/node_switch.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace kernel_test {

// Only the pointer that matches arity is set and the other two stay null. The call operator goes
// by arity without testing the pointer, so a row whose arity and pointer disagree would call
// through null.
template <class T>
struct Column_kernel {
  using Unary = void (*)(const math::Vec<T>&, math::Vec<T>&);
  using Binary = void (*)(const math::Vec<T>&, const math::Vec<T>&, math::Vec<T>&);
  using Ternary = void (*)(math::Vec<T>&, math::Vec<T>&, math::Vec<T>&, math::Vec<T>&);

  std::int32_t id;
  const char* name;
  int arity;
  // The table rows are filled by position, so the order of these fields must match the macros: a
  // binary row passes one nullptr first, a ternary row two.
  Unary unary = nullptr;
  Binary binary = nullptr;
  Ternary ternary = nullptr;

  // Runs the kernel on the first `arity` operands; a ternary kernel may expand them.
  void operator()(math::Vec<T>& a, math::Vec<T>& b, math::Vec<T>& c, math::Vec<T>& out) const {
    // Operands beyond the arity are not touched, so callers may pass any column for them.
    if (arity == 1) unary(a, out);
    if (arity == 2) binary(a, b, out);
    if (arity == 3) ternary(a, b, c, out);
  }
};

// The two functions have different pointer types, so a plain conditional expression could not
// choose between them. With if constexpr only the matching return is compiled for a given T and
// fixes the return type.
template <class T, class D, class F>
constexpr auto of_type(D for_double, F for_float) {
  if constexpr (std::is_same_v<T, double>) {
    return for_double;
  } else {
    return for_float;
  }
}

// PLX_KERNEL_1(SIN, sin) yields the id math::op::SIN, the text "sin", arity 1 and either
// kernel_sin_double or kernel_sin_float. It uses T, so it works only inside a template that
// declares T.
#define PLX_KERNEL_1(id, name) \
  {math::op::id, #name, 1, of_type<T>(math::kernel_##name##_double, math::kernel_##name##_float)}
#define PLX_KERNEL_2(id, name)                                                                 \
  {math::op::id, #name, 2, nullptr,                                                           \
   of_type<T>(math::kernel_##name##_double, math::kernel_##name##_float)}
// Pasting joins spellings, so words that cannot name a function by themselves, such as if, and or
// not, still form valid names like kernel_if_double.
#define PLX_KERNEL_3(id, name)                                                                 \
  {math::op::id, #name, 3, nullptr, nullptr,                                                  \
   of_type<T>(math::kernel_##name##_double, math::kernel_##name##_float)}

template <class T>
const std::vector<Column_kernel<T>>& column_kernels() {
  // Built once per element type on first use. The equal kernel is listed under two ids,
  // EQUATION_EQUAL and EQUAL, so a row is identified by its id and not by its name.
  static const std::vector<Column_kernel<T>> kernels = {
      PLX_KERNEL_2(ADD, add), PLX_KERNEL_2(SUBTRACT, subtract), PLX_KERNEL_2(MULTIPLY, multiply),
      PLX_KERNEL_2(DIVIDE, divide), PLX_KERNEL_1(NEGATE, negate),
      PLX_KERNEL_2(POW, pow), PLX_KERNEL_2(MIN, min), PLX_KERNEL_2(MAX, max),
      PLX_KERNEL_2(MOD, mod), PLX_KERNEL_2(ATAN2, atan2),
      PLX_KERNEL_1(SIN, sin), PLX_KERNEL_1(COS, cos), PLX_KERNEL_1(TAN, tan),
      PLX_KERNEL_1(ASIN, asin), PLX_KERNEL_1(ACOS, acos), PLX_KERNEL_1(ATAN, atan),
      PLX_KERNEL_1(SINH, sinh), PLX_KERNEL_1(COSH, cosh), PLX_KERNEL_1(TANH, tanh),
      PLX_KERNEL_1(ASINH, asinh), PLX_KERNEL_1(ACOSH, acosh), PLX_KERNEL_1(ATANH, atanh),
      PLX_KERNEL_1(EXP, exp), PLX_KERNEL_1(LOG, log), PLX_KERNEL_1(SQRT, sqrt),
      PLX_KERNEL_1(ABS, abs),
      PLX_KERNEL_1(FACTORIAL, factorial), PLX_KERNEL_1(ERF, erf), PLX_KERNEL_1(ERFC, erfc),
      PLX_KERNEL_1(FLOOR, floor), PLX_KERNEL_1(CEIL, ceil), PLX_KERNEL_1(ROUND, round),
      PLX_KERNEL_1(LOGISTIC, logistic), PLX_KERNEL_1(STEP, step), PLX_KERNEL_1(SGN, sgn),
      PLX_KERNEL_1(GAUSS, gauss),
      PLX_KERNEL_3(IF, if), PLX_KERNEL_1(REQUIRE, require), PLX_KERNEL_3(BETWEEN, between),
      PLX_KERNEL_3(CONSTRAIN, constrain),
      PLX_KERNEL_2(EQUATION_EQUAL, equal), PLX_KERNEL_2(EQUAL, equal), PLX_KERNEL_2(LESS, less),
      PLX_KERNEL_2(LESS_OR_EQUAL, less_or_equal), PLX_KERNEL_2(GREATER, greater),
      PLX_KERNEL_2(GREATER_OR_EQUAL, greater_or_equal), PLX_KERNEL_2(AND, and),
      PLX_KERNEL_2(OR, or), PLX_KERNEL_2(XOR, xor), PLX_KERNEL_1(NOT, not),
  };
  return kernels;
}

#undef PLX_KERNEL_1
#undef PLX_KERNEL_2
#undef PLX_KERNEL_3

template <class T>
const Column_kernel<T>& column_kernel(std::int32_t id) {
  // The reference returned points into the static table and stays valid for the rest of the
  // program.
  for (const auto& k : column_kernels<T>()) {
    if (k.id == id) return k;
  }
  throw std::invalid_argument("no column kernel for this operator");
}

// The row node operation of `id` at one row: what the kernel of `id` must give element-wise.
template <class T>
T row_value(std::int32_t id, T a, T b, T c) {
  math::Value_stack<T> stack;
  math::Stack_slots<T> slots(stack, 3);
  slots[0] = a;
  slots[1] = b;
  slots[2] = c;
  math::Op op(static_cast<math::op::OP_ID>(id));
  // The operands are read from the three slots; the callback answers the quiet NaN for whatever
  // index it is given.
  return math::node_value<T>(op, slots, [](std::int32_t) { return math::quiet_nan<T>; });
}

}  // namespace kernel_test
