#pragma once
// Small pieces shared by the tree walkers of the expression model.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <algorithm>
#include <string>

namespace math::detail {

// The variable a node reads directly: an Input Variable's `x_index`, or the history variable
// of a variable history form. False for every other node.
inline bool reads_variable(const Expression& node, const Context& context, int& variable) {
  if (node.op.id == op::INPUT_VARIABLE) {
    variable = node.op.x_index;
    return true;
  }
  if (op::is_variable_history(node.op.id)) {
    variable = context.node_variable_index(node.op);
    return true;
  }
  return false;
}

// The position of a variable name in the context's list (first occurrence), or -1.
inline int variable_name_position(const Context& context, const std::string& name) {
  const auto& names = context.variable_names;
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace math::detail
