#pragma once
// The inverse of reading a view column: an evaluated column written back into the data set at
// the data-set rows a view series shows.

#include <cstdint>

namespace math {

class Data_set;
class Data_set_view;
template <class T>
struct Vec;

// Writes `values` (one broadcast value, or one per view row of series s) into column v of the
// data-set series that view series s shows, at the rows the view lists for it, in view-row
// order (a row listed twice keeps its last value). `data` must be the data set the view is
// bound to. Writes nothing when s names no view series with a row list, the series is not one
// of the data set's, the series has no column v, or a stored column holds fewer values than
// the row list; a listed row outside the column is skipped.
void store_view_column(const Vec<double>& values, Data_set& data, const Data_set_view& view, std::int32_t s,
                       std::int32_t v);

}  // namespace math
