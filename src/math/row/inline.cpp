// Nested-function inlining: a call node replaced by the body of the function it calls, the
// body's input variables replaced by the call's arguments. Tree walkers use it wherever they
// need a call as an ordinary subtree (below a deep operator, inside an expression query).
//
// Every operation recurses with the tree and stops at math::max_nesting_depth levels: below
// that, variables stay unsubstituted and calls stay calls, which the walkers give NaN for.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/nesting_limit.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace math {

namespace {

// Whether call index i names both a program and a nested context.
bool has_body(std::int32_t i, const std::vector<Bytecode>& programs, const Context& context) {
  return i >= 0 && static_cast<std::size_t>(i) < programs.size() &&
         static_cast<std::size_t>(i) < context.function_context.size();
}

void substitute(Expression& e, const std::vector<Expression>& replacements, int level) {
  if (level > max_nesting_depth) return;
  for (Expression& arg : e.args) substitute(arg, replacements, level + 1);
  const std::int32_t x = e.op.x_index;
  // The copy is not visited again: an argument's variables belong to the calling context.
  if (e.op.id == op::INPUT_VARIABLE && x >= 0 && static_cast<std::size_t>(x) < replacements.size())
    e = replacements[static_cast<std::size_t>(x)];
}

void inline_calls(Expression& e, const std::vector<Bytecode>& programs, const Context& context, int level) {
  if (level > max_nesting_depth) return;
  // Arguments first, so that a call's arguments are inlined before they are copied into its body.
  for (Expression& arg : e.args) inline_calls(arg, programs, context, level + 1);
  if (e.op.id == op::FUNCTION && context.num_functions > 0 && has_body(e.op.misc_index, programs, context))
    e.inline_function_call(programs, context);
}

void drop_negative_calls(Expression& e, const Context& context, int level) {
  if (level > max_nesting_depth) return;
  for (Expression& arg : e.args) drop_negative_calls(arg, context, level + 1);
  if (e.op.id == op::FUNCTION && e.op.misc_index < 0 && context.num_functions > 0) e.reset();
}

}  // namespace

void Expression::substitute_variables(const std::vector<Expression>& replacements) {
  substitute(*this, replacements, 1);
}

void Expression::inline_function_call(const std::vector<Bytecode>& programs, const Context& context) {
  const std::int32_t i = op.misc_index;
  // Callers check the index; an index from a damaged file must still not read past the lists.
  if (!has_body(i, programs, context)) return;
  Expression body = programs[static_cast<std::size_t>(i)].to_expression(context.function_context[static_cast<std::size_t>(i)]);
  body.substitute_variables(args);
  swap(body);
}

void Expression::inline_function_calls(const std::vector<Bytecode>& programs, const Context& context) {
  inline_calls(*this, programs, context, 1);
}

void Expression::inline_functions(const Context& context) { drop_negative_calls(*this, context, 1); }

}  // namespace math
