#pragma once
// Small pieces shared by the simplifier's passes and rules: number tests, fresh numbers,
// argument surgery and the 32-bit conventions of Integer Constant arithmetic.

#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace math::simplify_detail {

inline constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// A Constant or an Integer Constant.
inline bool is_number(const Expression& e) { return op::is_constant(e.op.id); }

// The real value of a Constant, the integer of an Integer Constant as a double.
inline double number_value(const Expression& e) {
  return e.op.id == op::CONSTANT ? e.op.real : static_cast<double>(e.op.integer);
}

// A number whose value is exactly k; no other node ever is.
inline bool is_number_k(const Expression& e, std::int32_t k) {
  if (e.op.id == op::CONSTANT) return e.op.real == static_cast<double>(k);
  return e.op.id == op::INTEGER_CONSTANT && e.op.integer == k;
}

inline bool is_integer_constant(const Expression& e) { return e.op.id == op::INTEGER_CONSTANT; }

inline bool is_sum(const Expression& e) { return e.op.id == op::ADD; }
inline bool is_product(const Expression& e) { return e.op.id == op::MULTIPLY; }
inline bool is_sum_or_product(const Expression& e) { return is_sum(e) || is_product(e); }

// A node of operator `id` with exactly `n` arguments.
inline bool is_op_with(const Expression& e, op::OP_ID id, std::size_t n) {
  return e.op.id == id && e.args.size() == n;
}

inline Expression make_constant(double v) {
  Op record(op::CONSTANT);
  record.real = v;
  return Expression(record);
}

inline Expression make_integer_constant(std::int32_t v) {
  Op record(op::INTEGER_CONSTANT);
  record.integer = v;
  return Expression(record);
}

inline Expression make_node(op::OP_ID id, Expression&& only) {
  Expression node{Op(id)};
  node.args.push_back(std::move(only));
  return node;
}

inline Expression binary_node(op::OP_ID id, Expression&& left, Expression&& right) {
  return Expression::make_binary(Op(id), std::move(left), std::move(right));
}

// The node is replaced by its argument i, moved up without a copy.
inline void replace_by_argument(Expression& node, std::size_t i) {
  Expression kept = std::move(node.args[i]);
  node = std::move(kept);
}

inline void erase_argument(Expression& node, std::size_t i) {
  node.args.erase(node.args.begin() + static_cast<std::ptrdiff_t>(i));
}

// A sum or product left with one argument becomes that argument.
inline void collapse_single_argument(Expression& node) {
  if (node.args.size() == 1) replace_by_argument(node, 0);
}

// The exact result r of a sum, product or quotient of Integer Constants, when the field can
// hold it; false otherwise, and then the caller leaves the tree alone. The two extreme values
// count as not fitting: the operator fields store them as 0, which would change the value of
// the formula, and a simplification must never do that.
inline bool store_integer_result(std::int64_t r, std::int32_t& out) {
  if (r >= int32_max || r <= int32_min) return false;
  out = static_cast<std::int32_t>(r);
  return true;
}

// Whether a number's sign can be changed exactly: every Constant, and every Integer Constant
// but the smallest, which has no 32-bit negation.
inline bool has_exact_negation(const Expression& number) {
  return number.op.id == op::CONSTANT || number.op.integer != int32_min;
}

// A number with its sign changed in place; callers make sure has_exact_negation holds.
inline void negate_number(Expression& e) {
  if (e.op.id == op::CONSTANT)
    e.op.real = -e.op.real;
  else
    e.op.integer = -e.op.integer;
}

}  // namespace math::simplify_detail
