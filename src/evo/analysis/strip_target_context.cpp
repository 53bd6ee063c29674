/*
 * Walks the right sides of two checked equations in step, with one pointer into each tree, and
 * copies a subtree out only at the end.
 */
#include "evo/analysis/strip_target_context.hpp"

#include "evo/settings/settings.hpp"
#include "math/expr/op_catalog.hpp"

#include <stdexcept>

namespace evo {

void check_equation(const math::Expression& e) {
  if (e.op.id != math::op::EQUATION_EQUAL || e.args.size() != 2)
    throw std::runtime_error("Internal error computing solution info. Expression isn't an equals");
}

math::Expression strip_target_context(const math::Expression& equation, const Base_settings& settings) {
  check_equation(equation);
  check_equation(settings.search_relation);
  const math::Expression* part = &equation.args[1];
  const math::Expression* target = &settings.search_relation.args[1];
  // With log(a + b*x) against log(f(x)), the first pass steps through both logs; the sum then ends
  // the walk.
  while (part->op.id != math::op::ADD && part->op.id != math::op::SUBTRACT && part->op == target->op &&
         part->args.size() == 1 && target->args.size() == 1) {
    part = &part->args[0];
    target = &target->args[0];
  }
  return *part;
}

}  // namespace evo
