#pragma once
// The data-set builder and small readers shared by the view tests.

#include "data_test_support.hpp"
#include "math/data/variable_options.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace plx_test {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A data set of the given series (plx_test::series), with its column statistics computed
// unless asked otherwise.
inline math::Data_set data_set(std::vector<math::Data_series> series_list, bool with_stats = true) {
  math::Data_set ds;
  ds.series = std::move(series_list);
  if (with_stats) ds.update_stats();
  return ds;
}

// n default option records.
inline std::vector<evo::Variable_options> options(std::size_t n) {
  return std::vector<evo::Variable_options>(n);
}

// n default records, variable v handling missing values by `method`.
inline std::vector<evo::Variable_options> missing_options(std::size_t n, std::size_t v, std::int32_t method) {
  auto o = options(n);
  o[v].missing = true;
  o[v].missing_method = method;
  return o;
}

inline double read(const math::Data_set_view& view, std::int32_t k, std::int32_t j, std::int32_t v) {
  double x = -12345.0;
  view.get_value(k, j, v, &x);
  return x;
}

// Every view row of view series k, variable v.
inline std::vector<double> read_series(const math::Data_set_view& view, std::int32_t k, std::int32_t v) {
  std::vector<double> out;
  for (std::size_t j = 0; j < view.rows.at(k).size(); ++j) out.push_back(read(view, k, std::int32_t(j), v));
  return out;
}

inline std::vector<double> values(const hv::aligned_vector<double>& column) {
  return std::vector<double>(column.begin(), column.end());
}

// Element-wise equal, a NaN matching a NaN.
inline void expect_values(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << "at " << i << ": " << actual[i];
    } else {
      EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "at " << i;
    }
  }
}

}  // namespace plx_test
