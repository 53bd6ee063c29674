#pragma once
// Where an Input Variable finds its value at the current row. Each row source points at the
// caller's row index, which the caller changes between calls to walk the rows.

#include <cstdint>

namespace math {

class Data_set_view;
struct Data_series;

// One row of a data view: values are read through the view's lookup, with the row mapped
// through the view's row lists and missing values repaired.
struct View_row {
  const Data_set_view* view = nullptr;
  // Position of the series among the view's selected series.
  std::int32_t series = 0;
  // The caller's current row position inside that series; read at every access.
  const std::int32_t* row = nullptr;
};

// One row of a data-set series, read as stored: no row mapping, no repair, no normalisation.
struct Series_row {
  const Data_series* series = nullptr;
  const std::int32_t* row = nullptr;
};

}  // namespace math
