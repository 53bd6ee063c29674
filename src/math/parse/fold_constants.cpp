// Constant folding: constant-valued subtrees become numbers, constant divisors become
// factors, and the leading numbers of sums and products are combined.

#include "math/expr/context.hpp"
#include "math/parse/rewrite_support.hpp"
#include "math/row/evaluator_instances.hpp"
#include "math/row/value_stack.hpp"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace math {

using namespace simplify_detail;

namespace {

// The whole-column statistics (mean, std, median, iqr, iqm, sum) would be computed over the
// folding's empty data set, where most of them are 0: 'mean(x) + x' would fold into 'x'.
// Subtrees holding one are never evaluated, though they stay constant-valued for the orders
// and the other rules.
bool contains_column_statistic(const Expression& e) {
  if (e.op.id >= op::MEAN && e.op.id <= op::SUM) return true;
  for (const Expression& arg : e.args)
    if (contains_column_statistic(arg)) return true;
  return false;
}

bool fits_int32(double v) {
  return v >= static_cast<double>(int32_min) && v <= static_cast<double>(int32_max);
}

// The value of a constant-valued subtree by the folding evaluator, at the one row of the
// empty folding view; such a subtree reads no variable.
double folded_value(const Expression& node, const Context& context) {
  const std::vector<double> no_values;
  const int row = 0;
  Value_stack<double> stack;
  double value = 0.0;
  node.evaluate_row_double_folding(&folding_view(), 0, &row, &no_values, &context, nullptr, stack, &value);
  return value;
}

// Step 1: the node becomes the number it evaluates to. An equation keeps its two sides: a
// target relation whose sides are both constant (0 = 0, a constant solution of an implicit
// relation) would become the truth value 1, and every reader of a relation needs its sides.
// Left unfolded, an equation compared as a value still evaluates the same.
bool fold_by_evaluation(Expression& node, const Context& context) {
  if (node.op.id == op::EQUATION_EQUAL) return false;
  if (is_number(node) || !node.is_constant() || contains_column_statistic(node)) return false;
  const double v = folded_value(node, context);
  if (!std::isfinite(v)) return false;
  if (context.allows_op(op::CONSTANT)) {
    node = make_constant(v);
    return true;
  }
  // The range is tested first: converting a double outside int32 is undefined.
  if (context.allows_op(op::INTEGER_CONSTANT) && fits_int32(v) && std::trunc(v) == v) {
    node = make_integer_constant(static_cast<std::int32_t>(v));
    return true;
  }
  return false;
}

// 1/c as a Constant for a Constant c, else the Division 1/C.
Expression reciprocal(Expression&& c) {
  if (c.op.id == op::CONSTANT) return make_constant(1.0 / c.op.real);
  return binary_node(op::DIVIDE, make_constant(1.0), std::move(c));
}

// Step 2: a constant divisor becomes a constant factor in front.
bool fold_divisor(Expression& node) {
  if (node.args.size() != 2) return false;
  Expression& numerator = node.args[0];
  Expression& denominator = node.args[1];
  if (is_number_k(denominator, 1)) return false;
  if (denominator.is_constant() && !numerator.is_constant()) {
    const bool nonzero_constant = denominator.op.id == op::CONSTANT && denominator.op.real != 0.0;
    Expression factor = nonzero_constant ? make_constant(1.0 / denominator.op.real)
                                         : binary_node(op::DIVIDE, make_constant(1.0), std::move(denominator));
    Expression rest = std::move(numerator);
    node = binary_node(op::MULTIPLY, std::move(factor), std::move(rest));
    return true;
  }
  if (is_product(denominator) && denominator.args.size() >= 2 && !is_number_k(denominator.args[0], 1) &&
      denominator.args[0].is_constant() && !node.is_constant()) {
    Expression factor = reciprocal(std::move(denominator.args[0]));
    erase_argument(denominator, 0);
    collapse_single_argument(denominator);
    Expression rest = std::move(denominator);
    Expression scaled = binary_node(op::MULTIPLY, std::move(factor), std::move(numerator));
    node = binary_node(op::DIVIDE, std::move(scaled), std::move(rest));
    return true;
  }
  return false;
}

// A number as an exact 32-bit integer: an Integer Constant, or a Constant holding a whole
// number within range. Truncating 2.7 + 3.9 to 5 would change the model's value.
bool exact_integer(const Expression& e, std::int64_t& out) {
  if (e.op.id == op::INTEGER_CONSTANT) {
    out = e.op.integer;
    return true;
  }
  const double v = e.op.real;
  if (!fits_int32(v) || std::trunc(v) != v) return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

// Step 3: the two leading arguments of a sum or product are combined.
bool fold_leading_arguments(Expression& node, const Context& context) {
  if (node.args.size() < 2) return false;
  Expression& first = node.args[0];
  Expression& second = node.args[1];
  if (!is_number(first) || !is_number(second)) {
    if (node.args.size() < 3 || node.is_constant() || !first.is_constant() || !second.is_constant())
      return false;
    // Grouped, the two become one constant-valued argument that step 1 folds.
    Expression right = std::move(second);
    Expression left = std::move(first);
    node.args[0] = Expression::make_binary(Op(node.op.id), std::move(left), std::move(right));
    erase_argument(node, 1);
    return true;
  }
  const bool sum = is_sum(node);
  if (!context.allows_op(op::CONSTANT)) {
    std::int64_t a = 0, b = 0;
    if (!exact_integer(first, a) || !exact_integer(second, b)) return false;
    const std::int64_t r = sum ? a + b : a * b;
    if (r < int32_min || r > int32_max) return false;
    first = make_integer_constant(static_cast<std::int32_t>(r));
  } else {
    const double a = number_value(first), b = number_value(second);
    first = make_constant(sum ? a + b : a * b);
  }
  erase_argument(node, 1);
  collapse_single_argument(node);
  return true;
}

}  // namespace

bool Expression::fold_constants(const Context& context) {
  if (fold_by_evaluation(*this, context)) return true;
  if (op.id == op::DIVIDE) return fold_divisor(*this);
  if (is_sum_or_product(*this)) return fold_leading_arguments(*this, context);
  return false;
}

}  // namespace math
