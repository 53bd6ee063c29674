#include "statistics_sides_support.hpp"
#include "statistics_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace density_test {

using namespace plx_test;
using math::Context;
using math::Data_set_view;

constexpr double inf = std::numeric_limits<double>::infinity();

class Density : public StatisticsSide {};
PLX_INSTANTIATE_STATISTICS_SIDES(Density);

Expression density_node(std::vector<Expression> args = {}) { return node(op::DENSITY, std::move(args)); }

std::vector<double> one_to(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

TEST_P(Density, NearestNeighboursInUnitsOfTheColumnIqr) {
  const math::Data_set ds = prepared_column({one_to(9)});
  ASSERT_EQ(ds.column_stats(0).iqr, 4.0);
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  // k = 3; at 5 the nearest distances are 0, 0.25, 0.25; at 1 and 9 they are 0, 0.25, 0.5.
  EXPECT_DOUBLE_EQ(density(density_node(), view, 0, 4, ctx), 6.0);
  EXPECT_DOUBLE_EQ(density(density_node(), view, 0, 0, ctx), 4.0);
  EXPECT_DOUBLE_EQ(density(density_node(), view, 0, 8, ctx), 4.0);
}

TEST_P(Density, KIsTheWholePartOfTheSquareRootOfTheRowCount) {
  // Values 0, 1, ..., N-1 and the row holding 0: the k nearest lie at 0, 1, ..., k-1,
  // divided by the coordinate's scale (x + 0 is not a bare variable: its iqr statistic).
  const struct {
    int n;
    int k;
  } cases[] = {{8, 2}, {9, 3}, {15, 3}, {16, 4}};
  for (const auto& tc : cases) {
    std::vector<double> values;
    for (int i = 0; i < tc.n; ++i) values.push_back(i);
    const math::Data_set ds = prepared_column({values});
    const Data_set_view view(ds);
    const Context ctx = context_of({"x"});
    const Expression coordinate = add(var(0), c(0));
    const double scale = side().iqr(coordinate, view, ctx, nullptr, 0);
    double sum = 0;
    for (int i = 0; i < tc.k; ++i) sum += i / scale;
    EXPECT_DOUBLE_EQ(density(density_node({coordinate}), view, 0, 0, ctx), tc.k / sum) << tc.n;
  }
}

TEST_P(Density, DegenerateViewsGiveInfinity) {
  const Context ctx = context_of({"x"});
  {
    const math::Data_set ds = prepared_column({{4}});
    const Data_set_view view(ds);
    EXPECT_EQ(density(density_node(), view, 0, 0, ctx), inf);  // N = 1: the one distance is 0
  }
  {
    const math::Data_set ds = prepared_column({{1, 2}, {3, 4, 5}});
    const Data_set_view view(ds);
    Context offset = ctx;
    offset.max_history_offset = 3;  // no series is longer than the offset
    for (std::int32_t s = 0; s < 2; ++s) {
      for (std::int32_t p = 0; p < 2; ++p) EXPECT_EQ(density(density_node(), view, s, p, offset), inf);
    }
  }
  {
    const math::Data_set ds = prepared_column({{2, 2, 2, 7}});
    const Data_set_view view(ds);
    EXPECT_EQ(density(density_node(), view, 0, 0, ctx), inf);  // the nearest two at distance 0
  }
  {
    // A NaN coordinate at the row itself makes every distance NaN.
    const math::Data_set ds = prepared_column({{1, std::nan(""), 3, 4}});
    const Data_set_view view(ds);
    EXPECT_EQ(density(density_node(), view, 0, 1, ctx), inf);
  }
}

// Without series there are no variables: the node is computed with no coordinates instead of
// being expanded again and again.
TEST_P(Density, NoVariablesMeansNoCoordinates) {
  const math::Data_set ds;
  const Data_set_view view(ds);
  ASSERT_TRUE(view.variables.empty());
  EXPECT_EQ(density(density_node(), view, 0, 0, context_of({})), inf);
}

TEST_P(Density, ConstantCoordinateIsScaledByTheFloor) {
  // Column 1 is constant (iqr 0): the scale becomes 1e-9, so a difference of 1e-9 in it counts
  // as much as a whole iqr of column 0.
  const math::Data_set ds = prepared_columns({{{1, 2, 3, 4}, {5, 5, 5, 5}}});
  ASSERT_EQ(ds.column_stats(1).iqr, 0.0);
  const Data_set_view view(ds);
  const Context ctx = context_of({"x", "y"});
  // N = 4, k = 2; column 0 has iqr 2: nearest distances from row 0 are 0 and 0.5.
  EXPECT_DOUBLE_EQ(density(density_node(), view, 0, 0, ctx), 4.0);
}

TEST_P(Density, ImplicitArgumentsShareTheKeyOfTheExplicitOnes) {
  const math::Data_set ds = prepared_columns({{{1, 2, 4, 8}, {3, 1, 2, 2}}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x", "y"});
  Cache_counts counts{side().caches().density};
  for (std::int32_t p = 0; p < 4; ++p) {
    const double implicit = density(density_node(), view, 0, p, ctx);
    const double explicit_args = density(density_node({var(0), var(1)}), view, 0, p, ctx);
    EXPECT_EQ(implicit, explicit_args) << p;
    EXPECT_TRUE(std::isfinite(implicit));
  }
  EXPECT_EQ(counts.misses(), 4);
  EXPECT_EQ(counts.hits(), 4);
}

TEST_P(Density, CapacityGrowsToHoldAWholeColumn) {
  const math::Data_set ds = prepared_column({one_to(900), one_to(500)});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  math::Statistics_cache& cache = side().caches().density;
  cache.set_capacity(1000);
  density(density_node(), view, 1, 0, ctx);
  EXPECT_EQ(cache.capacity(), 2100);  // ceil(1.5 * 1400)
  const math::Data_set small = prepared_column({one_to(3)});
  density(density_node(), Data_set_view(small), 0, 0, ctx);
  EXPECT_EQ(cache.capacity(), 2100);  // never lowered
}

// The float form shares the double form's key and stores its float result, so whichever
// precision computes a row first supplies the value both read.
TEST(DensityFloat, FloatResultIsWhatTheDoubleFormReadsAfterwards) {
  const math::Data_set ds = prepared_column({{0.1, 0.3, 0.7, 1.5, 3.1}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts counts{math::search_statistics_caches().density};
  std::int32_t p = 2;
  const math::View_row source{&view, 0, &p};
  math::Value_stack<float> fstack;
  float f = -1;
  math::column_density_float(density_node(), nullptr, view, 0, p, &source, ctx, nullptr, 0, fstack, f);
  Data_set_view fresh(view);
  fresh.new_hash();
  const math::View_row fresh_source{&fresh, 0, &p};
  math::Value_stack<double> dstack;
  double exact = -1;
  math::column_density(density_node(), nullptr, fresh, 0, p, &fresh_source, ctx, nullptr, 0, dstack, exact);
  EXPECT_NEAR(static_cast<double>(f), exact, 1e-6 * exact);
  double again = -1;
  math::column_density(density_node(), nullptr, view, 0, p, &source, ctx, nullptr, 0, dstack, again);
  EXPECT_EQ(again, static_cast<double>(f));
  EXPECT_EQ(counts.misses(), 2);
  EXPECT_EQ(counts.hits(), 1);
}


// The copies of constant folding and of the settings evaluate like the display side but keep
// a density cache each: a row computed by one is a miss for the others.
TEST(DensityCopies, OwnCachesWithTheDisplaySidesRows) {
  const math::Data_set ds = prepared_column({one_to(9)});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  Cache_counts folding{math::folding_statistics_caches().density};
  Cache_counts settings{math::settings_statistics_caches().density};
  Cache_counts display{math::display_statistics_caches().density};
  std::int32_t p = 4;
  math::Value_stack<double> stack;
  const std::vector<double> values{5.0};
  const math::Series_row series_row{&ds.series[0], &p};
  for (int round = 0; round < 2; ++round) {
    double a = -1;
    math::column_density_folding(density_node(), nullptr, view, 0, p, &values, ctx, nullptr, 0,
                                 stack, a);
    double b = -1;
    math::column_density_settings(density_node(), nullptr, view, 0, p, &series_row, ctx, nullptr,
                                  0, stack, b);
    EXPECT_DOUBLE_EQ(a, 6.0);
    EXPECT_DOUBLE_EQ(b, 6.0);
  }
  EXPECT_EQ(folding.misses(), 1);
  EXPECT_EQ(folding.hits(), 1);
  EXPECT_EQ(settings.misses(), 1);
  EXPECT_EQ(settings.hits(), 1);
  EXPECT_EQ(display.misses() + display.hits(), 0);
}

}  // namespace density_test
