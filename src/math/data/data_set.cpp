#include "math/data/data_set.hpp"

namespace math {

const Data_stats& Data_set::default_stats() {
  static const Data_stats* const stats = new Data_stats();
  return *stats;
}

const Data_stats& Data_set::column_stats(std::int32_t i) const {
  if (i >= 0 && static_cast<std::size_t>(i) < x_stats.size()) return x_stats[i];
  return default_stats();
}

}  // namespace math
