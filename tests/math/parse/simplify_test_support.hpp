#pragma once
// The context the simplifier tests parse and simplify under.

#include "support/expression_builders.hpp"

#include <utility>
#include <vector>

namespace plx_test {

// Inputs a, b, c, x, y, z, w in this index order, each its own raw variable, with the given
// building blocks (empty: every operator).
inline math::Context simplifier_context(std::vector<op::OP_ID> ops) {
  math::Context ctx = context_of({"a", "b", "c", "x", "y", "z", "w"});
  ctx.ops = std::move(ops);
  return ctx;
}

}  // namespace plx_test
