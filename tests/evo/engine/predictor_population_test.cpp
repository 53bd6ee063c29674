#include "evo/engine/predictor_population.hpp"

#include "evo/engine/orders.hpp"
#include "predictor_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace predictor_population_test {

using namespace plx_test;
using evo::Fitness_predictor;
using evo::Predictor_population;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A predictor with a hand-set fitness and age and one sample of its own.
Fitness_predictor member(double fitness, std::int64_t age, std::int32_t row) {
  Fitness_predictor p;
  p.samples = {{0, row}};
  p.fitness = fitness;
  p.age = age;
  return p;
}

std::vector<std::int32_t> rows_of(const Predictor_population& pop) {
  std::vector<std::int32_t> out;
  for (const Fitness_predictor& p : pop.members) out.push_back(p.samples.empty() ? -1 : p.samples[0].row);
  return out;
}

// One series of 32 rows, targets 0..31, and three trainers f = 0, 10, 20.
struct Scored : Predictor_fixture {
  Scored() : Predictor_fixture({32}, 0) {
    for (const double c : {0.0, 10.0, 20.0}) trainers.add({constant_solution(c, f.nested()), 0.0, 0}, trainer_context());
  }
};

TEST(Predictor_refill, fills_to_the_target_and_always_appends_one) {
  Scored s;
  Predictor_population pop;
  hv::Random_state rng(1);
  pop.refill(rng, s.context());
  ASSERT_EQ(pop.members.size(), 8u);
  for (const Fitness_predictor& p : pop.members) {
    EXPECT_EQ(p.samples.size(), 32u);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(p.fitness, p.evaluate(s.context()));
    EXPECT_LT(p.fitness, inf);
  }
  pop.refill(rng, s.context());
  EXPECT_EQ(pop.members.size(), 9u);
}

TEST(Predictor_breed, children_replace_on_ties_and_are_appended_otherwise) {
  // Without trainers every score is +inf: with equal ages every child ties with its parent
  // and replaces it.
  Predictor_fixture empty({32}, 0);
  Predictor_population pop;
  hv::Random_state rng(3);
  pop.refill(rng, empty.context());
  pop.breed(rng, empty.context());
  EXPECT_EQ(pop.members.size(), 8u);

  // With scores the children that do not dominate or tie are appended; none is lost.
  Scored s;
  Predictor_population scored;
  scored.refill(rng, s.context());
  for (std::size_t i = 0; i < scored.members.size(); ++i) scored.members[i].age = static_cast<std::int64_t>(i);
  scored.breed(rng, s.context());
  EXPECT_GE(scored.members.size(), 8u);
  EXPECT_LE(scored.members.size(), 16u);
  EXPECT_GE(scored.members.capacity(), 16u);
  for (std::size_t i = 8; i < scored.members.size(); ++i) {
    EXPECT_EQ(scored.members[i].fitness, scored.members[i].evaluate(s.context()));
  }
  // A parent survives only when its child neither dominates nor ties it.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_GE(scored.members[i].age, static_cast<std::int64_t>(i));
}

TEST(Predictor_select, duplicates_go_but_never_below_the_target) {
  // Scheme 2 culls nothing here (the fitter members are older, the equal pair ties), so only
  // duplicate removal can shrink the population.
  const std::vector<Fitness_predictor> pair = {member(1.0, 2, 3), member(0.5, 9, 1), member(1.0, 2, 3),
                                               member(0.7, 8, 2)};
  Predictor_population pop;
  pop.target_size = 2;
  pop.members = pair;
  pop.select({nullptr, nullptr, 2});
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2, 3}));
  // At the target nothing is removed.
  pop.target_size = 3;
  pop.members = pair;
  pop.select({nullptr, nullptr, 2});
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2, 3, 3}));
  // Same samples, different fitness: both stay.
  pop.target_size = 2;
  pop.members = {member(1.0, 2, 3), member(0.5, 9, 1), member(1.5, 1, 3), member(0.7, 8, 2)};
  pop.select({nullptr, nullptr, 2});
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2, 3, 3}));
}

TEST(Predictor_select, the_scheme_follows_the_island) {
  // A: non-dominated; D is dominated by B and C with small gaps, E by C alone with a big gap.
  const std::vector<Fitness_predictor> population = {member(10, 2, 5), member(3.5, 4, 4), member(3, 0, 3),
                                                     member(2, 3, 2), member(1, 5, 1)};
  struct Case {
    std::int32_t island;
    std::int32_t target;
    std::vector<std::int32_t> rows;
  };
  const std::vector<Case> cases = {
      // Scheme 0: largest gap to a dominating member; D (1.5) before E (7).
      {0, 4, {1, 2, 3, 4}},
      {3, 4, {1, 2, 3, 4}},
      // Scheme 1: number of dominating members; E (1) before D (2).
      {1, 4, {1, 2, 3, 5}},
      // Scheme 2: E and then D are culled; with target 4 only E.
      {2, 4, {1, 2, 3, 4}},
      {5, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Predictor_population pop;
    pop.target_size = c.target;
    pop.members = population;
    pop.select({nullptr, nullptr, c.island});
    EXPECT_EQ(rows_of(pop), c.rows) << "island " << c.island;
  }
}

TEST(Predictor_select, scheme_two_keeps_up_to_twice_the_target_when_none_is_dominated) {
  // Fitter members are older: nobody dominates anybody.
  const std::vector<Fitness_predictor> population = {member(5, 0, 5), member(4, 1, 4), member(3, 2, 3),
                                                     member(2, 3, 2), member(1, 4, 1), member(nan, 0, 6)};
  Predictor_population pop;
  pop.target_size = 3;
  pop.members = population;
  pop.select({nullptr, nullptr, 2});
  // NaN is never culled here but the final cut to 6 keeps it (6 members, no cut).
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  pop.target_size = 2;
  pop.members = population;
  pop.select({nullptr, nullptr, 2});
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2, 3, 4}));
  // Schemes 0 and 1 cut to the target.
  pop.members = population;
  pop.select({nullptr, nullptr, 0});
  EXPECT_EQ(rows_of(pop), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace predictor_population_test
