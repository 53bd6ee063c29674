#pragma once
// Small tree-building functions for tests of the expression model: trees are written the way
// they read (add(x, mul(c(2), y))) without going through the parser.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace math {
// Readable failure messages from GoogleTest.
inline void PrintTo(const Expression& e, std::ostream* os) { *os << "\n" << e.dump_text(); }
}  // namespace math

namespace plx_test {

using math::Expression;
using math::Op;
namespace op = math::op;

inline Expression node(op::OP_ID id, std::vector<Expression> args = {}) {
  return Expression(Op(id), std::move(args));
}

// Input Variable i.
inline Expression var(std::int32_t i) {
  Op o(op::INPUT_VARIABLE);
  o.x_index = i;
  return Expression(o);
}

// Real constant.
inline Expression c(double v) {
  Op o(op::CONSTANT);
  o.real = v;
  return Expression(o);
}

// Integer constant.
inline Expression n(std::int32_t v) {
  Op o(op::INTEGER_CONSTANT);
  o.integer = v;
  return Expression(o);
}

inline Expression add(std::vector<Expression> a) { return node(op::ADD, std::move(a)); }
inline Expression add(Expression a, Expression b) { return add({std::move(a), std::move(b)}); }
inline Expression sub(Expression a, Expression b) { return node(op::SUBTRACT, {std::move(a), std::move(b)}); }
inline Expression mul(std::vector<Expression> a) { return node(op::MULTIPLY, std::move(a)); }
inline Expression mul(Expression a, Expression b) { return mul({std::move(a), std::move(b)}); }
inline Expression div(Expression a, Expression b) { return node(op::DIVIDE, {std::move(a), std::move(b)}); }
inline Expression pow(Expression a, Expression b) { return node(op::POW, {std::move(a), std::move(b)}); }
inline Expression eq(Expression a, Expression b) { return node(op::EQUATION_EQUAL, {std::move(a), std::move(b)}); }
inline Expression neg(Expression a) { return node(op::NEGATE, {std::move(a)}); }
inline Expression unary(op::OP_ID id, Expression a) { return node(id, {std::move(a)}); }

// Call of nested function f with the given arguments.
inline Expression call(std::int32_t f, std::vector<Expression> args = {}) {
  Op o(op::FUNCTION);
  o.misc_index = f;
  return Expression(o, std::move(args));
}

// A variable history form (45, 46, 72, 73, 74) over raw variable `raw`, length `length`.
inline Expression var_history(op::OP_ID id, std::int32_t raw, std::int32_t length) {
  Op o(id);
  o.misc_index = raw;
  o.integer = length;
  return Expression(o);
}

// An expression history form (47, 48, 75, 76, 77) over `arg`, length `length`.
inline Expression history(op::OP_ID id, Expression arg, std::int32_t length) {
  Op o(id);
  o.integer = length;
  return Expression(o, {std::move(arg)});
}

// A context over the named variables, raw variable i for input i.
inline math::Context context_of(std::vector<std::string> names) {
  math::Context ctx;
  ctx.num_inputs = static_cast<std::int32_t>(names.size());
  for (std::int32_t i = 0; i < ctx.num_inputs; ++i) ctx.allowed_raw_vars.push_back(i);
  ctx.variable_names = std::move(names);
  return ctx;
}

}  // namespace plx_test
