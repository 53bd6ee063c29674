#pragma once
// The row list of a column evaluation: the data rows being evaluated, in evaluation order.

#include <cstdint>
#include <vector>

namespace math {

// The parameter only names the evaluator family (math::Vec<double> or math::Vec<float>) so that
// each family keeps its own per-thread list; every list has the same type.
template <class T>
using Index = std::vector<std::int32_t>;

}  // namespace math
