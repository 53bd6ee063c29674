#include "evo/solution/variable_influence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

evo::Variable_influence record(std::int32_t variable, double influence) {
  evo::Variable_influence r;
  r.variable = variable;
  r.influence = influence;
  return r;
}

TEST(Variable_influence, sorted_by_absolute_influence_with_nan_last) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<evo::Variable_influence> rows{record(0, nan), record(1, 2), record(2, -3), record(3, nan), record(4, 1)};
  std::sort(rows.begin(), rows.end(), evo::influence_greater);
  std::vector<std::int32_t> order;
  for (const auto& r : rows) order.push_back(r.variable);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(std::vector<std::int32_t>(order.begin(), order.begin() + 3), (std::vector<std::int32_t>{2, 1, 4}));
  EXPECT_TRUE(std::isnan(rows[3].influence) && std::isnan(rows[4].influence));

  // A strict weak order: irreflexive, NaN equivalent only to NaN.
  EXPECT_FALSE(evo::influence_greater(record(0, nan), record(1, nan)));
  EXPECT_FALSE(evo::influence_greater(record(0, 2), record(1, -2)));
  EXPECT_TRUE(evo::influence_greater(record(0, -1e300), record(1, nan)));
  EXPECT_FALSE(evo::influence_greater(record(0, nan), record(1, 0)));
}

}  // namespace
