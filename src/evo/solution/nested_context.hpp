#pragma once
// The context equation i of a solution is compiled, printed and measured under.

#include "math/expr/context.hpp"

#include <cstdint>

namespace evo::detail {

// Entry i of the context's nested-function contexts. A solution read from a file or a text
// may have more equations than the settings have contexts; such an equation gets the default
// context (every operator, complexities 1.0, no variable names), so no entry that is not
// there is ever read.
inline const math::Context& nested_context(const math::Context& context, std::int64_t i) {
  if (i >= 0 && static_cast<std::size_t>(i) < context.function_context.size())
    return context.function_context[static_cast<std::size_t>(i)];
  // Never destroyed: search threads may still read it while the process exits.
  static const math::Context* const none = new math::Context();
  return *none;
}

}  // namespace evo::detail
