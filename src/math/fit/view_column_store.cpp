/*
 * Scatters an evaluated column back into the data set through the view's row list. The indices and
 * the value count are checked before the first write, so a mismatch there leaves the data
 * untouched.
 */
#include "math/fit/view_column_store.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/vec.hpp"

namespace math {

void store_view_column(const Vec<double>& values, Data_set& data, const Data_set_view& view, std::int32_t s,
                       std::int32_t v) {
  if (s < 0 || static_cast<std::size_t>(s) >= view.rows.size() || static_cast<std::size_t>(s) >= view.series.size())
    return;
  const std::vector<std::int32_t>& rows = view.rows[static_cast<std::size_t>(s)];
  const std::int32_t d = view.series[static_cast<std::size_t>(s)];
  if (d < 0 || static_cast<std::size_t>(d) >= data.series.size()) return;
  auto& columns = data.series[static_cast<std::size_t>(d)].x;
  if (v < 0 || static_cast<std::size_t>(v) >= columns.size()) return;
  // A nonzero count marks a single broadcast value, so the length of values.data matters only when
  // it is zero.
  const bool broadcast = values.count != 0;
  if (!broadcast && values.data.size() < rows.size()) return;
  auto& column = columns[static_cast<std::size_t>(v)];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int32_t r = rows[i];
    // Skipping a row still advances i, which keeps later values paired with their own rows.
    if (r < 0 || static_cast<std::int64_t>(r) >= static_cast<std::int64_t>(column.size())) continue;
    column[static_cast<std::size_t>(r)] = broadcast ? values.value : values.data[i];
  }
}

}  // namespace math
