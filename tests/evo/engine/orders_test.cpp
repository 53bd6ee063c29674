// The orders over population members: NaN worst, ties by age.

#include "evo/engine/orders.hpp"

#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/individual.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace orders_test {

// Checks the three orders pair by pair from a table, then as sort comparators on real population
// members. Each table row is applied in both directions, so a tie shows up as false both ways. The
// sorts run on individuals and predictors built from one list, which mixes NaN, infinity, equal
// fitnesses and equal ages.
constexpr double inf_v = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Carries just the two fields the orders are tested on, so table rows stay short; the orders
// accept it as readily as the real member types.
struct Member {
  double fitness;
  std::int64_t age;
};

enum class Order { fitness, age, dominates };

bool apply(Order order, const Member& a, const Member& b) {
  switch (order) {
    case Order::fitness: return evo::by_fitness(a, b);
    case Order::age: return evo::by_age(a, b);
    case Order::dominates: return evo::dominates(a, b);
  }
  // The switch returns for each enumerator; this line gives a result for a value outside them.
  return false;
}

TEST(Orders, table) {
  struct Case {
    Order order;
    Member a, b;
    bool a_before_b;  // for dominates: a dominates b
    bool b_before_a;
  };
  // Lower fitness comes first under fitness, higher age first under age. Dominating takes a
  // strictly lower fitness at no greater age: (1, 3) dominates (2, 3), but not (1, 5), whose
  // fitness is equal, nor (2, 2), which is younger. A NaN member dominates nothing, not even an
  // older NaN.
  const Case cases[] = {
      {Order::fitness, {inf_v, 0}, {nan_v, 0}, true, false},
      {Order::fitness, {1.0, 3}, {1.0, 7}, true, false},
      {Order::fitness, {nan_v, 2}, {nan_v, 5}, true, false},
      {Order::fitness, {nan_v, 5}, {nan_v, 5}, false, false},
      {Order::fitness, {-1.0, 9}, {1.0, 1}, true, false},
      {Order::age, {1.0, 7}, {1.0, 3}, true, false},
      {Order::age, {2.0, 4}, {nan_v, 4}, true, false},
      {Order::age, {nan_v, 4}, {nan_v, 4}, false, false},
      {Order::dominates, {1.0, 3}, {2.0, 3}, true, false},
      {Order::dominates, {1.0, 3}, {nan_v, 5}, true, false},
      {Order::dominates, {1.0, 3}, {1.0, 5}, false, false},
      {Order::dominates, {1.0, 3}, {2.0, 2}, false, false},
      {Order::dominates, {nan_v, 0}, {nan_v, 9}, false, false},
      {Order::dominates, {nan_v, 0}, {2.0, 9}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.order) << ": (" << c.a.fitness << ", " << c.a.age << ") vs ("
                                    << c.b.fitness << ", " << c.b.age << ")");
    EXPECT_EQ(apply(c.order, c.a, c.b), c.a_before_b);
    EXPECT_EQ(apply(c.order, c.b, c.a), c.b_before_a);
  }
}

// The orders sort both kinds of member, with NaN last whatever the input order.
TEST(Orders, sort_individuals_and_predictors) {
  const std::vector<Member> given = {{nan_v, 1}, {2.0, 4}, {inf_v, 0}, {2.0, 1}, {nan_v, 0}, {-3.0, 8}};
  std::vector<evo::Individual<evo::Solution>> individuals;
  std::vector<evo::Fitness_predictor> predictors;
  for (const Member& m : given) {
    individuals.emplace_back();
    individuals.back().fitness = m.fitness;
    individuals.back().age = m.age;
    predictors.emplace_back();
    predictors.back().fitness = m.fitness;
    predictors.back().age = m.age;
  }
  std::sort(individuals.begin(), individuals.end(), evo::by_fitness);
  std::sort(predictors.begin(), predictors.end(), evo::by_fitness);
  // The two members of fitness 2 come out as ages 1 and 4, younger first; infinity precedes both
  // NaNs, which are again ordered 0, 1.
  const std::vector<std::int64_t> by_fitness_ages = {8, 1, 4, 0, 0, 1};
  for (std::size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(individuals[i].age, by_fitness_ages[i]) << i;
    EXPECT_EQ(predictors[i].age, by_fitness_ages[i]) << i;
  }
  std::sort(individuals.begin(), individuals.end(), evo::by_age);
  // Oldest first, and equal ages by fitness: at age 1 the 2.0 precedes NaN, at age 0 infinity
  // does.
  const std::vector<double> by_age_fitness = {-3.0, 2.0, 2.0, nan_v, inf_v, nan_v};
  for (std::size_t i = 0; i < given.size(); ++i) {
    // NaN compares unequal to itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(by_age_fitness[i]))
      EXPECT_TRUE(std::isnan(individuals[i].fitness)) << i;
    else
      EXPECT_EQ(individuals[i].fitness, by_age_fitness[i]) << i;
  }
}

}  // namespace orders_test
