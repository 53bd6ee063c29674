#pragma once
// A small view for the history kernel tests: one or more series of a 5-column data set whose
// column 2 holds the values under test (the other columns hold row numbers), a context that
// lets history read every column, and bitwise comparison of columns.

#include "math/column/index.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/kernels/vec.hpp"
#include "math/series/history_window.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace plx_test {

inline constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int32_t history_column = 2;

// num_raw_variables 5, every column allowed, max_history_offset 10.
inline math::Context history_context(std::int32_t max_history_offset = 10) {
  math::Context c;
  c.num_raw_variables = 5;
  c.allowed_raw_vars = {0, 1, 2, 3, 4};
  c.max_history_offset = max_history_offset;
  return c;
}

struct History_fixture {
  // The data set lives behind a pointer so that the view's pointer to it survives moves.
  std::unique_ptr<math::Data_set> data = std::make_unique<math::Data_set>();
  math::Data_set_view view;
  math::Context context = history_context();

  // One series per entry of `series_values`, each giving column 2. With `prepared` the view
  // hands out stored values, so a NaN reaches the window; without it a missing value reads as
  // the column's iqm.
  explicit History_fixture(const std::vector<std::vector<double>>& series_values, bool prepared = true) {
    for (const auto& values : series_values) {
      math::Data_series s;
      for (std::int32_t c = 0; c < 5; ++c) {
        hv::aligned_vector<double> column;
        for (std::size_t r = 0; r < values.size(); ++r)
          column.push_back(c == history_column ? values[r] : double(r));
        s.x.push_back(std::move(column));
      }
      data->series.push_back(std::move(s));
    }
    data->update_stats();
    data->prepared = prepared;
    view = math::Data_set_view(*data);
  }
};

inline math::Index<double> rows_0_to(std::int32_t n) {
  math::Index<double> rows;
  for (std::int32_t r = 0; r < n; ++r) rows.push_back(r);
  return rows;
}

// Every row of the column as a double, in either form.
template <class T>
std::vector<double> rows_of(const math::Vec<T>& v) {
  std::vector<double> out;
  for (std::size_t i = 0; i < v.row_count(); ++i) out.push_back(double(v.count != 0 ? v.value : v.data[i]));
  return out;
}

inline bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Row by row, the same bits (any NaN matches any NaN; a float row is compared after its exact
// widening to double).
template <class T>
void expect_rows(const math::Vec<T>& actual, const std::vector<double>& expected) {
  const std::vector<double> got = rows_of(actual);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(same_bits(got[i], expected[i])) << "row " << i << ": got " << got[i] << ", expected " << expected[i];
}

// The NaN column: a broadcast of a quiet NaN over `rows` rows (the empty column for 0).
template <class T>
void expect_nan_column(const math::Vec<T>& v, std::size_t rows) {
  EXPECT_EQ(v.count, std::int64_t(rows));
  EXPECT_TRUE(v.data.empty());
  if (rows != 0) {
    EXPECT_TRUE(std::isnan(v.value));
    // The standard quiet NaN of the type.
    if constexpr (sizeof(T) == 8) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(double(v.value)), 0x7ff8000000000000u);
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(float(v.value)), 0x7fc00000u);
    }
  }
}

// A result slot that already holds something, so that tests see it overwritten.
template <class T>
math::Vec<T> used_result() {
  math::Vec<T> v;
  v.data = {T(7), T(8), T(9), T(10), T(11), T(12), T(13)};
  return v;
}

// One row of a kernel table: column 2 of one series, the node's integer (misc_index is 2), the
// row list, and the expected rows of each precision.
struct Window_case {
  std::string name;
  std::vector<double> values;
  std::int32_t integer;
  math::Index<double> rows;
  std::vector<double> expected_double;
  std::vector<double> expected_float;
  std::int32_t max_history_offset = 10;
};

// Runs every case through every named member of both precisions, bit for bit, into a result
// that held something before, and checks that the caller's row list is left as it was. With
// `stored` every result must be in stored form.
inline void run_window_cases(const std::vector<Window_case>& cases,
                             const std::vector<math::History_kernel<double>*>& doubles,
                             const std::vector<math::History_kernel<float>*>& floats, bool stored = false) {
  for (const Window_case& c : cases) {
    SCOPED_TRACE(c.name);
    History_fixture f({c.values});
    f.context.max_history_offset = c.max_history_offset;
    const math::Index<double> rows = c.rows;
    for (auto* k : doubles) {
      auto out = used_result<double>();
      k(f.view, 0, rows, f.context, 2, c.integer, out);
      if (stored) {
        EXPECT_EQ(out.count, 0);
      }
      expect_rows(out, c.expected_double);
    }
    for (auto* k : floats) {
      auto out = used_result<float>();
      k(f.view, 0, rows, f.context, 2, c.integer, out);
      if (stored) {
        EXPECT_EQ(out.count, 0);
      }
      expect_rows(out, c.expected_float);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace plx_test
