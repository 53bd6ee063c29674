#pragma once
// The operator switch of the node operation, shared by the double and float row evaluators:
// one dispatch on the id, the operand reads, the formula. `read_variable(x_index)` gives the
// value of an Input Variable from the evaluator's row source.

#include "math/expr/op.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>

namespace math {

// The value of every operator at one row, id 2 through `read_variable`; an id outside the
// catalogue gives NaN. Only the operators that use operands read them, and no more of them than
// the operator's arity.
template <class T, class Read_variable>
T node_value(const Op& op, const Stack_slots<T>& slots, Read_variable&& read_variable) {
  using namespace formula;
  if (static_cast<std::uint32_t>(op.id) >= static_cast<std::uint32_t>(op::num_ops))
    return quiet_nan<T>;
  const auto a = [&] { return slots[0]; };
  const auto b = [&] { return slots[1]; };
  const auto c = [&] { return slots[2]; };
  switch (op.id) {
    case op::CONSTANT: return static_cast<T>(op.real);
    case op::INTEGER_CONSTANT: return static_cast<T>(op.integer);
    case op::INPUT_VARIABLE: return read_variable(op.x_index);
    case op::ADD: return add(a(), b());
    case op::SUBTRACT: return subtract(a(), b());
    case op::MULTIPLY: return multiply(a(), b());
    case op::DIVIDE: return divide(a(), b());
    case op::SIN: return sin(a());
    case op::COS: return cos(a());
    case op::NEGATE: return negate(a());
    case op::FACTORIAL: return factorial(a());
    case op::POW: return pow(a(), b());
    case op::EXP: return exp(a());
    case op::LOG: return log(a());
    case op::ABS: return abs(a());
    case op::IF: return if_then_else(a(), b(), c());
    case op::EQUATION_EQUAL: return equal(a(), b());
    case op::LOGISTIC: return logistic(a());
    case op::STEP: return step(a());
    case op::SGN: return sgn(a());
    case op::GAUSS: return gauss(a());
    case op::MIN: return min(a(), b());
    case op::MAX: return max(a(), b());
    case op::MOD: return mod(a(), b());
    case op::FLOOR: return floor(a());
    case op::CEIL: return ceil(a());
    case op::ROUND: return round(a());
    case op::TAN: return tan(a());
    case op::EQUAL: return equal(a(), b());
    case op::LESS: return less(a(), b());
    case op::LESS_OR_EQUAL: return less_or_equal(a(), b());
    case op::GREATER: return greater(a(), b());
    case op::GREATER_OR_EQUAL: return greater_or_equal(a(), b());
    case op::AND: return logical_and(a(), b());
    case op::OR: return logical_or(a(), b());
    case op::XOR: return logical_xor(a(), b());
    case op::NOT: return logical_not(a());
    case op::TANH: return tanh(a());
    case op::SQRT: return sqrt(a());
    case op::ASIN: return asin(a());
    case op::ACOS: return acos(a());
    case op::ATAN: return atan(a());
    case op::ATAN2: return atan2(a(), b());
    case op::REQUIRE: return require(a());
    case op::BETWEEN: return between(a(), b(), c());
    case op::CONSTRAIN: return constrain(a(), b(), c());
    case op::ERF: return erf(a());
    case op::ERFC: return erfc(a());
    case op::SINH: return sinh(a());
    case op::COSH: return cosh(a());
    case op::ASINH: return asinh(a());
    case op::ACOSH: return acosh(a());
    case op::ATANH: return atanh(a());
    default:
      // The custom operators have no value at a row; the nested-function call, the
      // derivative, the expression history forms and the statistics get theirs from the tree
      // evaluators. The history forms on a raw variable (45, 46, 72 to 74) read the data view
      // at other rows; the node operations compute them before this switch (history_row.hpp).
      return quiet_nan<T>;
  }
}

}  // namespace math
