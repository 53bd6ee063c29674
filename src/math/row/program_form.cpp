/*
 * Decides whether a nested call is walked as its program, and builds the inlined subtree for
 * instructions that need one.
 */
#include "math/row/program_form.hpp"

#include "math/expr/bytecode_walk.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/row/tree_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace math {

bool walks_as_program(const Bytecode& program, const Expression& call) {
  if (!program.denotes_shared_tree()) return false;
  // No path of the body is longer than the program.
  std::int64_t deepest = 0;
  for (const Expression& a : call.args) deepest = std::max<std::int64_t>(deepest, a.nest_depth());
  // Summed in 64 bits: 19 instructions with an argument of depth 3 add 19 + 3 + 2 = 24 levels to
  // row_walk_nesting.
  return std::int64_t{row_walk_nesting} + static_cast<std::int64_t>(program.ops.size()) + deepest + 2 <=
         max_nesting_depth;
}

Expression inlined_subtree(const Bytecode& program, std::int32_t k, const Context& function_context,
                           const std::vector<Expression>& arguments) {
  Expression sub = program.to_expression(k, function_context);
  sub.substitute_variables(arguments);
  return sub;
}

}  // namespace math
