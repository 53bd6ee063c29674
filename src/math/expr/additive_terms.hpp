#pragma once
// Which variables a variable interacts with in a formula: those that stand in the same
// additive term (a summand of the top-level sums and differences, on each side of an
// equation).

#include <functional>
#include <set>
#include <vector>

namespace math {

class Context;
class Expression;

// The variables sharing at least one additive term with variable v in the simplified form of
// `e`, ascending, without v itself. The caller's expression is not changed.
std::set<int> interacting_variables(int v, const Expression& e, const Context& context);

// Adds to `variables` every variable of each additive term of `e` that reads v (v included).
void collect_term_variables(std::set<int>& variables, int v, const Expression& e, const Context& context);

// Appends every additive term of `e`, in order, without copying. The sign a subtraction
// gives its second argument is not kept: x - y has the terms x and y.
void collect_additive_terms(const Expression& e, std::vector<std::reference_wrapper<const Expression>>& terms);

}  // namespace math
