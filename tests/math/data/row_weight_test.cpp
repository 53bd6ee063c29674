#include "math/data/data_set_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Row_weight, weights_and_the_used_row_rule) {
  math::Data_set_view view;
  view.series = {0, 1};
  view.rows = {{0, 1, 2}, {5}};
  // No weight table: every row weighs 1.
  EXPECT_EQ(view.row_weight(0, 2), 1.0);
  EXPECT_EQ(view.row_weight(1, 0), 1.0);
  // Outside the row lists: NaN.
  for (auto [s, p] : {std::pair{0, 3}, std::pair{0, -1}, std::pair{2, 0}, std::pair{-1, 0}, std::pair{1, 1}})
    EXPECT_TRUE(std::isnan(view.row_weight(s, p))) << s << " " << p;
  view.weights = {{0.5, 0.0, -2.0}};
  EXPECT_EQ(view.row_weight(0, 0), 0.5);
  EXPECT_EQ(view.row_weight(0, 2), -2.0);
  // A weight table shorter than the row lists reads NaN, never past its end.
  EXPECT_TRUE(std::isnan(view.row_weight(1, 0)));

  const double big = std::numeric_limits<double>::max();
  for (double w : {0.5, 1.0, big, std::numeric_limits<double>::denorm_min()}) EXPECT_TRUE(math::is_used_row_weight(w));
  for (double w : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(math::is_used_row_weight(w)) << w;
}

}  // namespace
