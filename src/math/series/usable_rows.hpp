#pragma once
// The rows every whole-column statistic runs over (they add with math::Scaled_sum).

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cstdint>

namespace math {

// The usable rows of a view under a context, in their fixed order: for each view series s in
// increasing order, rows max(0, max_history_offset) .. R_s - 1, R_s being the length of
// rows[s] (0 past the end of the table). The first rows of a series are skipped because a
// history form reaching back that far has nothing to read there. Calls f(s, row).
template <class F>
void for_each_usable_row(const Data_set_view& view, const Context& context, F&& f) {
  const std::int64_t first = std::max<std::int32_t>(context.max_history_offset, 0);
  const std::size_t series_count = view.series.size();
  for (std::size_t s = 0; s < series_count; ++s) {
    if (s >= view.rows.size()) break;
    const std::int64_t count = static_cast<std::int64_t>(view.rows[s].size());
    for (std::int64_t r = first; r < count; ++r) {
      f(static_cast<std::int32_t>(s), static_cast<std::int32_t>(r));
    }
  }
}

// Every entry of every row list, usable or not: what the statistics reserve for.
inline std::int64_t total_view_rows(const Data_set_view& view) {
  std::int64_t total = 0;
  for (const auto& list : view.rows) total += static_cast<std::int64_t>(list.size());
  return total;
}

}  // namespace math
