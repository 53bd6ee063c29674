#include "evo/engine/fitness_predictor.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

TEST(Fitness_predictor, new_and_moved_from_predictors) {
  const double inf = std::numeric_limits<double>::infinity();
  evo::Fitness_predictor p;
  EXPECT_TRUE(p.samples.empty());
  EXPECT_EQ(p.fitness, inf);
  EXPECT_EQ(p.age, 0);

  p.samples = {{0, 3}, {1, 2}};
  p.fitness = 0.25;
  p.age = 7;
  const evo::Fitness_predictor copy = p;
  evo::Fitness_predictor moved(std::move(p));
  EXPECT_EQ(moved.samples, copy.samples);
  EXPECT_EQ(moved.fitness, 0.25);
  EXPECT_EQ(moved.age, 7);
  // The source is a new predictor again.
  EXPECT_TRUE(p.samples.empty());
  EXPECT_EQ(p.fitness, inf);
  EXPECT_EQ(p.age, 0);

  evo::Fitness_predictor target;
  target = std::move(moved);
  EXPECT_EQ(target.samples, copy.samples);
  EXPECT_TRUE(moved.samples.empty());
  EXPECT_EQ(moved.fitness, inf);
}

}  // namespace
