// The rules that multiply sums out (only under the expanding flag) and the display rules that
// turn the canonical coefficients of -1 and negative terms back into negations and
// subtractions.

#include "math/expr/context.hpp"
#include "math/parse/rewrite_support.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace math {

using namespace simplify_detail;

namespace {

// Distributing F over the m terms of S copies F m - 1 times; trees that would reach this many
// nodes are left as they are.
constexpr std::int64_t expansion_limit = 500;

bool within_expansion_limit(const Expression& sum, const Expression& factor) {
  const std::int64_t copies = static_cast<std::int64_t>(sum.args.size()) - 1;
  return std::int64_t(sum.size()) + copies * std::int64_t(factor.size()) < expansion_limit;
}

// Each term t of `sum` becomes t `id` factor: copies of the factor for all but the first term,
// which takes the factor itself.
void distribute(Expression& sum, op::OP_ID id, Expression&& factor) {
  for (std::size_t k = 1; k < sum.args.size(); ++k)
    sum.args[k] = binary_node(id, std::move(sum.args[k]), Expression(factor));
  if (!sum.args.empty()) sum.args[0] = binary_node(id, std::move(sum.args[0]), std::move(factor));
}

// A term whose sign the display pass can move into a subtraction; a number whose negation is
// not exact (the smallest integer) stays where it is.
bool is_negative_term(const Expression& term) {
  if (term.op.id == op::NEGATE) return true;
  if (is_number(term)) return number_value(term) < 0.0 && has_exact_negation(term);
  return is_product(term) && !term.args.empty() && is_number(term.args[0]) &&
         number_value(term.args[0]) < 0.0 && has_exact_negation(term.args[0]);
}

// The positive form of a negative term.
void make_positive(Expression& term) {
  if (term.op.id == op::NEGATE) {
    if (!term.args.empty()) replace_by_argument(term, 0);
    return;
  }
  if (is_number(term)) {
    negate_number(term);
    return;
  }
  negate_number(term.args[0]);
  if (term.args.size() >= 2 && is_number_k(term.args[0], 1)) {
    erase_argument(term, 0);
    collapse_single_argument(term);
  }
}

}  // namespace

bool Expression::expand_products() {
  if (is_product(*this) && args.size() >= 2) {
    for (std::size_t s = 0; s < args.size(); ++s) {
      if (!is_sum(args[s]) || args[s].args.empty()) continue;
      const std::size_t f = s + 1 < args.size() ? s + 1 : 0;
      Expression& sum = args[s];
      const Expression& factor = args[f];
      if (!within_expansion_limit(sum, factor)) continue;
      if (sum.is_constant() && !factor.is_constant()) continue;
      Expression moved = std::move(args[f]);
      distribute(sum, op::MULTIPLY, std::move(moved));
      erase_argument(*this, f);
      collapse_single_argument(*this);
      return true;
    }
    return false;
  }
  if (!is_op_with(*this, op::DIVIDE, 2)) return false;
  Expression& numerator = args[0];
  Expression& denominator = args[1];
  // A sum numerator that may not be split leaves the sum denominator to the next case.
  if (is_sum(numerator) && !numerator.args.empty() && within_expansion_limit(numerator, denominator) &&
      !(numerator.is_constant() && !denominator.is_constant())) {
    Expression d = std::move(denominator);
    distribute(numerator, op::DIVIDE, std::move(d));
    replace_by_argument(*this, 0);
    return true;
  }
  if (!is_sum(denominator)) return false;
  for (std::size_t t = 0; t < denominator.args.size(); ++t) {
    Expression& quotient = denominator.args[t];
    if (!is_op_with(quotient, op::DIVIDE, 2) || is_number_k(quotient.args[1], 1)) continue;
    if (!within_expansion_limit(denominator, quotient.args[1])) continue;
    // N / (a/b + u + ...) = (N*b) / (a + u*b + ...), with u/b + ... taking its numerator.
    for (std::size_t u = 0; u < denominator.args.size(); ++u) {
      if (u == t) continue;
      Expression& other = denominator.args[u];
      if (is_op_with(other, op::DIVIDE, 2) && other.args[1] == quotient.args[1])
        replace_by_argument(other, 0);
      else
        other = binary_node(op::MULTIPLY, std::move(other), Expression(quotient.args[1]));
    }
    Expression b = std::move(quotient.args[1]);
    replace_by_argument(quotient, 0);
    numerator.multiply_by(std::move(b));
    return true;
  }
  return false;
}

bool Expression::restore_signs(const Context& context) {
  // A lone -1 factor is left alone: without it the product would have no arguments.
  if (is_product(*this) && args.size() >= 2 && is_number_k(args[0], -1)) {
    erase_argument(*this, 0);
    collapse_single_argument(*this);
    Expression positive = std::move(*this);
    *this = Expression::negate(std::move(positive));
    return true;
  }
  if (!is_sum(*this)) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_op_with(args[i], op::DIVIDE, 2)) continue;
    for (std::size_t j = i + 1; j < args.size(); ++j) {
      if (!is_op_with(args[j], op::DIVIDE, 2) || !(args[j].args[1] == args[i].args[1])) continue;
      Expression& numerator = args[i].args[0];
      numerator.add(Expression(args[j].args[0]));
      numerator.apply_rewrite_rules(context, false);
      erase_argument(*this, j);
      collapse_single_argument(*this);
      return true;
    }
  }
  if (std::none_of(args.begin(), args.end(), is_negative_term)) return false;
  std::vector<Expression> positive, negative;
  for (Expression& term : args) (is_negative_term(term) ? negative : positive).push_back(std::move(term));
  std::size_t next = 0;
  Expression built;
  if (positive.empty()) {
    built = std::move(negative[0]);
    next = 1;
  } else if (positive.size() == 1) {
    built = std::move(positive[0]);
  } else {
    built = Expression(Op(op::ADD), std::move(positive));
  }
  for (; next < negative.size(); ++next) {
    make_positive(negative[next]);
    built.subtract(std::move(negative[next]));
  }
  *this = std::move(built);
  return true;
}

}  // namespace math
