#pragma once
// Questions about the variables a tree reads, and the copy with one variable replaced.
//
// A node reads variable v when it is an Input Variable with `x_index` v or a variable history
// form (delayed variable, moving windows over a variable) whose history variable is v
// (math::Context::node_variable_index). The history forms over an expression are walked like
// any other operator.

#include <map>
#include <set>
#include <string>

namespace math {

class Context;
class Expression;

// Every variable the expression reads, ascending.
std::set<int> find_variables(const Expression& e, const Context& context);

// Every variable the expression reads, with the number of nodes that read it.
std::map<int, int> variables_used(const Expression& e, const Context& context);

// The ids of the operators under which `variable` occurs, plus the ids of the variable history
// forms that read it. Empty when the variable does not occur.
std::set<int> find_functions(int variable, const Expression& e, const Context& context);

// A copy of `e` in which the variable named `from_name` reads the variable named `to_name`
// instead (names of the context). Throws std::runtime_error when a variable history form reads
// the replaced variable and `to_name` names no usable raw variable.
Expression replace_variable(Expression e, const Context& context, const std::string& from_name,
                            const std::string& to_name);

}  // namespace math
