#include "math/data/data_set.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Data_set, column_stats_falls_back_to_one_shared_default_record) {
  math::Data_set ds;
  EXPECT_TRUE(ds.x_stats.empty());
  EXPECT_TRUE(ds.hash.empty());

  math::Data_stats boolean;
  boolean.datatype = math::Data_stats::boolean_type;
  boolean.mean = 0.25;
  ds.x_stats = {boolean};

  EXPECT_EQ(&ds.column_stats(0), &ds.x_stats[0]);
  const math::Data_stats& fallback = ds.column_stats(1);
  EXPECT_EQ(&fallback, &ds.column_stats(-1));
  EXPECT_EQ(&fallback, &math::Data_set().column_stats(0));
  EXPECT_EQ(&fallback, &ds.column_stats(INT32_MIN));

  EXPECT_EQ(fallback.min, 0.0);
  EXPECT_EQ(fallback.max, 0.0);
  EXPECT_EQ(fallback.mean, 0.0);
  EXPECT_EQ(fallback.median, 0.0);
  EXPECT_EQ(fallback.sd, 1.0);
  EXPECT_EQ(fallback.iqm, 0.0);
  EXPECT_EQ(fallback.iqr, 1.0);
  EXPECT_EQ(fallback.distinct, 0.0);
  EXPECT_EQ(fallback.nans, 0.0);
  EXPECT_EQ(fallback.zeros, 0.0);
  EXPECT_EQ(fallback.datatype, math::Data_stats::numeric_type);
  EXPECT_EQ(fallback, math::Data_stats{});
}

}  // namespace
