#pragma once
// The program list of the display evaluators: they run no nested-function program, so every
// walker and statistic they call receives this empty list.

#include "math/expr/bytecode.hpp"

#include <vector>

namespace math::column {

inline const std::vector<Bytecode>& no_programs() {
  static const std::vector<Bytecode> none;
  return none;
}

}  // namespace math::column
