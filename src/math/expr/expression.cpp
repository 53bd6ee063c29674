/*
 * Structural tree equality, found by recursing through the argument vectors.
 */
#include "math/expr/expression.hpp"

namespace math {

bool Expression::operator==(const Expression& other) const {
  // Equal sizes must be established first, since the loop indexes other.args by this node's count.
  if (!(op == other.op) || args.size() != other.args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!(args[i] == other.args[i])) return false;
  return true;
}

}  // namespace math
