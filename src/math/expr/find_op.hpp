#pragma once
// Search of a range of trees for one equal to a given tree.

#include "math/expr/expression.hpp"

namespace math {

// The position of the first element in [first, last) equal to `sought` by Expression's
// equality (the same operators by the catalogue's field rules, two NaN reals counting as
// equal, and the same arguments, in order and in number), or `last` when there is none.
template <class Iterator>
Iterator find_op(Iterator first, Iterator last, const Expression& sought) {
  for (; first != last; ++first)
    if (*first == sought) return first;
  return last;
}

}  // namespace math
