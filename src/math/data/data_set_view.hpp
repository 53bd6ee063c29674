#pragma once
// A view binds one data set to one use: which of its series, and which rows of each.

#include <cstdint>
#include <vector>

namespace math {

class Data_set;

class Data_set_view {
 public:
  // The data set viewed; not owned, must outlive the view's use.
  Data_set* data_set = nullptr;
  // For each view series k: the index of the data-set series it shows.
  std::vector<std::int32_t> series;
  // For each view series k: the data-set rows it shows. May hold fewer lists than `series`;
  // a view series without a list has no rows.
  std::vector<std::vector<std::int32_t>> rows;
};

}  // namespace math
