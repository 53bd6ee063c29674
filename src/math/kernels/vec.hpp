#pragma once
// A column value: one number standing for every row (a broadcast), or one stored number per row.

#include <cstdint>
#include <limits>
#include <vector>

namespace math {

template <class T>
struct Vec {
  // Non-zero: a broadcast over `count` rows, each holding `value`. 0: the rows are in `data`.
  std::int64_t count = 0;
  // The number of every row while `count` is non-zero; meaningless otherwise.
  T value = std::numeric_limits<T>::quiet_NaN();
  // One element per row while `count` is 0. A broadcast may keep a buffer here for reuse.
  std::vector<T> data;
};

}  // namespace math
