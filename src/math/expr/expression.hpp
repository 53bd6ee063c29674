#pragma once
// A node of an expression tree: an operator record and its argument subtrees, owned by value.

#include "math/expr/op.hpp"

#include <utility>
#include <vector>

namespace math {

// A plain value: copying copies the whole subtree, nothing is shared between trees. A node
// normally has as many children as its operator's arity; a nested-function call has one per
// call argument, and a flattened Addition or Multiplication may have more than two.
class Expression {
 public:
  Op op;
  std::vector<Expression> args;

  Expression() = default;
  explicit Expression(const Op& op_) : op(op_) {}
  Expression(const Op& op_, std::vector<Expression> args_) : op(op_), args(std::move(args_)) {}

  // Operators equal by Op's rule and the same arguments, in order and in number.
  bool operator==(const Expression& other) const;

  // Exchanges the operator records and the argument vectors in constant time.
  void swap(Expression& other) noexcept {
    std::swap(op, other.op);
    args.swap(other.args);
  }
};

inline void swap(Expression& a, Expression& b) noexcept { a.swap(b); }

}  // namespace math
