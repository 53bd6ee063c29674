// Variables sharing additive terms.

#include "math/expr/additive_terms.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/walkers.hpp"

namespace math {

// The terms point into e, so e has to stay alive and unchanged while they are used. Nested sums
// are flattened: a + (b - c) gives a, b and c.
void collect_additive_terms(const Expression& e, std::vector<std::reference_wrapper<const Expression>>& terms) {
  if (e.op.id != op::ADD && e.op.id != op::SUBTRACT) {
    terms.push_back(std::cref(e));
    return;
  }
  for (const Expression& arg : e.args) collect_additive_terms(arg, terms);
}

void collect_term_variables(std::set<int>& variables, int v, const Expression& e, const Context& context) {
  std::vector<std::reference_wrapper<const Expression>> terms;
  collect_additive_terms(e, terms);
  for (const Expression& term : terms) {
    const std::set<int> found = find_variables(term, context);
    if (found.count(v) != 0) variables.insert(found.begin(), found.end());
  }
}

// For x in x * y + z the terms are x * y and z; the first reads x, so the answer is y.
std::set<int> interacting_variables(int v, const Expression& e, const Context& context) {
  Expression simplified = e;
  simplified.simplify(context, true);
  std::set<int> variables;
  // An equation is not a sum, so without this split its two sides would count as one single term.
  if (simplified.op.id == op::EQUATION_EQUAL) {
    for (const Expression& side : simplified.args) collect_term_variables(variables, v, side, context);
  } else {
    collect_term_variables(variables, v, simplified, context);
  }
  variables.erase(v);
  return variables;
}

}  // namespace math
