/*
 * Rounds every column of a data set to float and stores beside each copy the address of the
 * doubles it came from.
 */
#include "math/data/float_mirror.hpp"

#include <utility>

namespace math {

void Float_mirror::build(const std::vector<Data_series>& series) {
  std::vector<std::vector<Column>> built(series.size());
  for (std::size_t s = 0; s < series.size(); ++s) {
    built[s].resize(series[s].x.size());
    for (std::size_t v = 0; v < series[s].x.size(); ++v) {
      const hv::aligned_vector<double>& from = series[s].x[v];
      Column& c = built[s][v];
      c.source = from.data();
      c.values.resize(from.size());
      float* to = c.values.data();
      for (int i = 0; i < from.size(); ++i) to[i] = static_cast<float>(from[i]);
    }
  }
  // Assigned last, so a failed allocation above leaves the earlier mirror intact.
  series_ = std::move(built);
}

}  // namespace math
