#pragma once
// The search and display sides as one table, so that every statistics test runs on both.

#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/statistics_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace plx_test {

using Statistic_function = double (*)(const math::Expression&, const math::Data_set_view&,
                                      const math::Context&, const std::vector<math::Bytecode>*,
                                      std::int32_t);
using Occurrences_function = void (*)(const math::Expression&, const double&,
                                      const math::Data_set_view&, const math::Context&,
                                      const std::vector<math::Bytecode>*, std::int32_t,
                                      math::Value_stack<double>&, double&);
using Density_function = void (*)(const math::Expression&, const void*, const math::Data_set_view&,
                                  std::int32_t, std::int32_t, const math::View_row*,
                                  const math::Context&, const std::vector<math::Bytecode>*,
                                  std::int32_t, math::Value_stack<double>&, double&);

struct Statistics_side {
  const char* name;
  math::Statistics_cache_set& (*caches)();
  Statistic_function mean, std_dev, median, iqr, iqm, sum;
  Occurrences_function occurrences;
  Density_function density;
};

inline void PrintTo(const Statistics_side& side, std::ostream* os) { *os << side.name; }

inline const Statistics_side statistics_sides[] = {
    {"search", &math::search_statistics_caches, &math::column_mean, &math::column_std,
     &math::column_median, &math::column_iqr, &math::column_iqm, &math::column_sum,
     &math::column_occurrences, &math::column_density},
    {"display", &math::display_statistics_caches, &math::column_mean_local,
     &math::column_std_local, &math::column_median_local, &math::column_iqr_local,
     &math::column_iqm_local, &math::column_sum_local, &math::column_occurrences_local,
     &math::column_density_local},
};

class StatisticsSide : public ::testing::TestWithParam<Statistics_side> {
 protected:
  const Statistics_side& side() const { return GetParam(); }

  double occurrences(const math::Expression& e, double w, const math::Data_set_view& view,
                     const math::Context& ctx, std::int32_t depth = 0) const {
    math::Value_stack<double> stack;
    double out = -1;
    side().occurrences(e, w, view, ctx, nullptr, depth, stack, out);
    return out;
  }

  double density(const math::Expression& node, const math::Data_set_view& view, std::int32_t s,
                 std::int32_t p, const math::Context& ctx, std::int32_t depth = 0) const {
    math::Value_stack<double> stack;
    const math::View_row source{&view, s, &p};
    double out = -1;
    side().density(node, nullptr, view, s, p, &source, ctx, nullptr, depth, stack, out);
    return out;
  }
};

#define PLX_INSTANTIATE_STATISTICS_SIDES(suite)                                  \
  INSTANTIATE_TEST_SUITE_P(Sides, suite, ::testing::ValuesIn(statistics_sides), \
                           [](const auto& info) { return std::string(info.param.name); })

}  // namespace plx_test
