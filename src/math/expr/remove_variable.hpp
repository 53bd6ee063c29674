#pragma once
// The expression that is left when one input variable is taken out of it.

#include <string>

namespace math {

class Context;
class Expression;

// A copy of `e` without the variable named `name`: every occurrence disappears and each
// operator that loses an argument is rewritten by its own rule; an operator without meaning
// once an argument is gone becomes the removal mark (the default node, a Constant NaN without
// arguments) and is reported by appending "<long name> is not well-defined when a variable is
// removed.  " to `warnings`. The result may be the removal mark itself. Not simplified.
Expression remove_variable(Expression e, const Context& context, const std::string& name,
                           std::string& warnings);

}  // namespace math
