#pragma once
// A data set: the columns of every variable, cut into series, with one statistics record per
// column and a hash text that names the current version of the content.

#include "math/data/data_stats.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace math {

class Data_set {
 public:
  // One record per variable (data column), in column order.
  std::vector<Data_stats> x_stats;
  // Names the current version of the content; keys the statistics caches.
  std::string hash;

  // The statistics of column i, or the shared default record when i is not a column with
  // statistics (a variable index from a file or a nested function may point anywhere).
  const Data_stats& column_stats(std::int32_t i) const;

  // The one process-wide default record, built once (thread-safe) and never destroyed.
  static const Data_stats& default_stats();
};

}  // namespace math
