#pragma once
// The compensated row sums of the fitting code: four interleaved lanes (row i goes to lane
// i mod 4), so that the four dependency chains of Kahan's update run side by side, combined
// pairwise at the end.

#include "math/series/compensated_sum.hpp"

#include <cstdint>

namespace math {

// Sum over the rows 0 .. n-1 that `take(i)` accepts of `term(i)`.
template <class Take, class Term>
double lane_sum(std::int64_t n, Take&& take, Term&& term) {
  Compensated_sum lanes[4];
  for (std::int64_t i = 0; i < n; ++i) {
    if (take(i)) lanes[i & 3].add(term(i));
  }
  return (lanes[0].sum + lanes[1].sum) + (lanes[2].sum + lanes[3].sum);
}

}  // namespace math
