#pragma once
// The two bases of every tree walker. math::Expression::accept_visitor and accept_mutator
// drive them: previsit on a node (false skips its arguments and its postvisit), then each
// argument in order, then postvisit. A mutator may rewrite the node it is given in postvisit
// (operator and arguments), since the walk has finished with its arguments by then.

namespace math {

class Expression;

class Expression_visitor {
 public:
  virtual bool previsit(const Expression&) { return true; }
  virtual void postvisit(const Expression&) {}
  virtual ~Expression_visitor() = default;
};

class Expression_mutator {
 public:
  virtual bool previsit(Expression&) { return true; }
  virtual void postvisit(Expression&) {}
  virtual ~Expression_mutator() = default;
};

}  // namespace math
