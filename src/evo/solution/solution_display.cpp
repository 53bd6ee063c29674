// The display expression of a solution (the formula the user sees) and its complexity (the
// second objective of the fronts).

#include "evo/solution/solution.hpp"

#include "evo/analysis/strip_target_context.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/nested_context.hpp"

namespace evo {

namespace {

// The full view of the settings, or a view without data (every variable numeric) when they
// hold none.
const math::Data_set_view& view_or_empty(const std::shared_ptr<math::Data_set_view>& view) {
  if (view) return *view;
  // Allocated once and never deleted, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const math::Data_set_view* const none = new math::Data_set_view();
  return *none;
}

}  // namespace

// Copies the relation and replaces its calls to the nested functions by the equations. A raw
// expression is still inlined, but is neither simplified nor flattened, whatever the other
// switches say.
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

math::Expression Solution::display_expression(const Base_settings& settings, bool raw) const {
  return build_display_expression(settings.context, settings.search_relation, settings.display_simplifications(),
                                  settings.expanding_simplifications(), raw);
}

std::string Solution::display_text(const Base_settings& settings, const char* format) const {
  return display_expression(settings, false).print_plain(settings.context, format);
}

// Sums the complexity of the equations the search relation uses, each measured in the nested
// context of its own index. Equations the relation leaves out add nothing.
double Solution::base_complexity(const Base_settings& settings) const {
  double total = 0.0;
  for (std::size_t i = 0; i < equations.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    if (!uses_equation(settings.search_relation, *this, index)) continue;
    const math::Bytecode& program = equations[i];
    const double c = detail::nested_context(settings.context, index).bytecode_complexity(program);
    // Illegal nesting costs more than double: a program of complexity 3 counts as (1 + 3) * 2 = 8,
    // and the added 1 keeps the penalty above zero even for complexity 0.
    total += has_illegal_nesting(program) ? (1.0 + c) * 2.0 : c;
  }
  return total;
}

// Leaves out the weighted part that complexity() adds; context.settings must be set.
double Solution::complexity_in(const Fitness_context& context) const { return base_complexity(*context.settings); }

double Solution::complexity(const Engine_settings& settings) const {
  const double base = base_complexity(settings);
  const math::Context& context = settings.context;
  // Nothing is built while every weight is 0, the default (a NaN weight is not 0).
  if (context.num_continuous_variable_weight() == 0.0 && context.num_boolean_variable_weight() == 0.0 &&
      context.nest_depth_weight() == 0.0)
    return base;
  // The weights apply to the display expression after strip_target_context, so this part depends
  // on the display settings, while the base part is measured on the programs themselves.
  const math::Expression searched = strip_target_context(display_expression(settings, false), settings);
  return base + context.weighted_variable_complexity(searched, view_or_empty(settings.full_view));
}

}  // namespace evo
