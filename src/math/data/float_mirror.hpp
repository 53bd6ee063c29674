#pragma once
// The float path's copy of a prepared data set's stored columns: every value rounded once to
// float, as the float evaluators round it when they read it, so that they can read a column in
// place instead of rounding its doubles again at every node that reads them.
//
// Built once the data set holds its final values and released with it. Each column remembers
// the buffer it was made from, and is handed out only while the data set still holds that
// buffer at that length, so a replaced or resized column is never read from a stale copy. A
// copy of a data set starts without a mirror: its columns are other buffers.

#include "math/data/data_series.hpp"

#include <cstddef>
#include <vector>

namespace math {

class Float_mirror {
 public:
  Float_mirror() = default;
  Float_mirror(const Float_mirror&) {}
  Float_mirror(Float_mirror&&) noexcept = default;
  Float_mirror& operator=(const Float_mirror& other) {
    if (this != &other) clear();
    return *this;
  }
  Float_mirror& operator=(Float_mirror&&) noexcept = default;
  ~Float_mirror() = default;

  // Replaces the mirror by one of every column of `series` as it is now.
  void build(const std::vector<Data_series>& series);
  void clear() { series_.clear(); }
  bool empty() const { return series_.empty(); }

  // The mirror of column v of series s, when there is one and `stored` is still the buffer it
  // was made from, at the same length; else null.
  const float* column(std::size_t s, std::size_t v, const hv::aligned_vector<double>& stored) const {
    if (s >= series_.size() || v >= series_[s].size()) return nullptr;
    const Column& c = series_[s][v];
    return c.source == stored.data() && c.values.size() == stored.size() ? c.values.data() : nullptr;
  }

 private:
  struct Column {
    const double* source = nullptr;
    hv::aligned_vector<float> values;
  };
  std::vector<std::vector<Column>> series_;
};

}  // namespace math
