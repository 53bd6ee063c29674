/*
 * Builds columns and series from literal lists and compares them by their bits. Unlike ==, this
 * takes a NaN as equal to itself and tells 0 from -0.
 */
#pragma once
// Small builders shared by the data-set tests.

#include "math/data/data_set.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace plx_test {

inline hv::aligned_vector<double> column(std::initializer_list<double> values) {
  hv::aligned_vector<double> v;
  for (double x : values) v.push_back(x);
  return v;
}

inline math::Data_series series(std::initializer_list<double> weights,
                                std::initializer_list<std::initializer_list<double>> columns) {
  math::Data_series s;
  // An empty list leaves w empty, which means a series without weights.
  s.w = column(weights);
  for (auto c : columns) s.x.push_back(column(c));
  return s;
}

// Every element has the same bits (NaN payloads included).
inline void expect_same_bits(const hv::aligned_vector<double>& a, const hv::aligned_vector<double>& b) {
  // A failed size check leaves only this function, before the loop can index past the shorter
  // column; the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << i;
  }
}

inline void expect_same_series(const std::vector<math::Data_series>& a,
                               const std::vector<math::Data_series>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t s = 0; s < a.size(); ++s) {
    expect_same_bits(a[s].w, b[s].w);
    ASSERT_EQ(a[s].x.size(), b[s].x.size());
    for (std::size_t c = 0; c < a[s].x.size(); ++c) expect_same_bits(a[s].x[c], b[s].x[c]);
  }
}

}  // namespace plx_test
