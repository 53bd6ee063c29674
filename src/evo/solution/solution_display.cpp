// The display expression of a solution (the formula the user sees) and its complexity (the
// second objective of the fronts).

#include "evo/solution/solution.hpp"

namespace evo {

math::Expression Solution::build_display_expression(const math::Context& context, const math::Expression& relation,
                                                    bool display, bool expanding, bool raw) const {
  math::Expression e = relation;
  e.inline_function_calls(equations, context);
  if (display && !raw) {
    e.simplify(context, expanding);
    e.flatten();
  }
  return e;
}

std::string Solution::display_text_with(const math::Context& context, const math::Expression& relation, bool display,
                                        bool expanding, const char* format) const {
  return build_display_expression(context, relation, display, expanding, false).print_plain(context, format);
}

}  // namespace evo
