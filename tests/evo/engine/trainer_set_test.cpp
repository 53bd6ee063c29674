#include "evo/engine/trainer_set.hpp"

#include "evo/engine/orders.hpp"
#include "evo/engine/predictor_population.hpp"
#include "evo/engine/solution_population.hpp"
#include "predictor_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace plx_test;
using evo::Fitness_predictor;
using evo::Individual;
using evo::Solution;

Individual<Solution> trainer(double c, const math::Context& nested, double fitness = 0.0, std::int64_t age = 0) {
  return {constant_solution(c, nested), fitness, age};
}

// The constant each trainer's single equation holds, oldest first.
std::vector<double> constants_of(const evo::Trainer_set& set) {
  std::vector<double> out;
  for (const Individual<Solution>& t : set.members) out.push_back(t.encoding.equations.at(0).ops.at(0).op.real);
  return out;
}

void seed_seven(hv::Random_state& g) { g.seed(7u); }

TEST(Running_variance, one_pass_population_variance) {
  evo::Running_variance v;
  EXPECT_EQ(v.variance, 0.0);
  v.add(3.0);
  EXPECT_EQ(v.variance, 0.0);
  EXPECT_EQ(v.mean, 3.0);
  evo::Running_variance w;
  for (const double x : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) w.add(x);
  EXPECT_DOUBLE_EQ(w.mean, 5.0);
  EXPECT_DOUBLE_EQ(w.variance, 4.0);
  // An infinite value makes the variance non-finite, which the update then ignores.
  w.add(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(std::isfinite(w.variance));
}

TEST(Trainer_set, fill_adds_random_trainers_with_their_exact_errors_until_full) {
  Predictor_fixture f({32}, 0);
  hv::Random_state rng(8);
  f.trainers.fill(rng, f.trainer_context(1));
  ASSERT_EQ(f.trainers.members.size(), 8u);
  for (const Individual<Solution>& t : f.trainers.members) {
    EXPECT_EQ(t.age, 0);
    const double exact = t.encoding.error(f.training(), f.f.settings, 1);
    if (std::isnan(exact))
      EXPECT_TRUE(std::isnan(t.fitness));
    else
      EXPECT_EQ(t.fitness, exact);
  }
  // The same draws as eight randomized solutions in a row.
  hv::Random_state again(8);
  for (const Individual<Solution>& t : f.trainers.members) {
    Solution s;
    s.randomize(again, f.f.settings);
    EXPECT_EQ(dump(s), dump(t.encoding));
  }
  // A full set makes no draw and changes nothing.
  const std::uint64_t state = hv::random_state_word(rng);
  const evo::Trainer_set before = f.trainers;
  f.trainers.fill(rng, f.trainer_context(1));
  EXPECT_EQ(hv::random_state_word(rng), state);
  ASSERT_EQ(f.trainers.members.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(dump(f.trainers.members[i].encoding), dump(before.members[i].encoding));
}

TEST(Trainer_set, add_measures_the_exact_error_and_drops_only_the_oldest_past_capacity) {
  Predictor_fixture f({32}, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(f.trainers.add(trainer(i, f.f.nested(), 123.0, 40 + i), f.trainer_context()));
    EXPECT_EQ(f.trainers.members.size(), static_cast<std::size_t>(i + 1));
  }
  EXPECT_EQ(constants_of(f.trainers), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The carried fitness is replaced, the age kept.
  EXPECT_EQ(f.trainers.members[0].fitness, 15.5);
  EXPECT_EQ(f.trainers.members[3].age, 43);
  f.trainers.add(trainer(8, f.f.nested()), f.trainer_context());
  EXPECT_EQ(constants_of(f.trainers), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Trainers f = 0, 10, 20 on the rows 0..31 and four predictors of different rows.
struct Variance_fixture : Predictor_fixture {
  evo::Predictor_population predictors;
  Variance_fixture() : Predictor_fixture({32}, 0) {
    for (const double c : {0.0, 10.0, 20.0}) trainers.add(trainer(c, f.nested()), trainer_context());
    for (const std::vector<std::int32_t>& rows :
         std::vector<std::vector<std::int32_t>>{{0, 1, 2}, {30, 31}, {10, 20, 25}, {5, 6}}) {
      Fitness_predictor p;
      for (const std::int32_t r : rows) p.samples.push_back({0, r});
      predictors.members.push_back(p);
    }
  }
};

TEST(Trainer_set, predictor_variance_scores_three_quarters_against_the_trial_set) {
  Variance_fixture v;
  // The candidate carries a fitness that it is compared with as it is.
  const Individual<Solution> candidate = trainer(31, v.f.nested(), 0.5);
  const evo::Trainer_set before = v.trainers;

  evo::Trainer_set trial;
  trial.members = {v.trainers.members[1], v.trainers.members[2], candidate};
  const evo::Predictor_context on_trial{&v.f.settings, &trial, 0};
  evo::Running_variance expected;
  for (std::size_t i = 0; i < 3; ++i) expected.add(v.predictors.members[i].evaluate(on_trial));
  ASSERT_GT(expected.variance, 0.0);
  EXPECT_EQ(v.trainers.predictor_variance(v.predictors, candidate, v.trainer_context()), expected.variance);
  EXPECT_EQ(constants_of(v.trainers), constants_of(before));

  // The fourth predictor is not scored.
  v.predictors.members[3].samples = {{0, 31}};
  EXPECT_EQ(v.trainers.predictor_variance(v.predictors, candidate, v.trainer_context()), expected.variance);

  // With one or two predictors there is at most one score: 0.
  for (const std::size_t m : {0u, 1u, 2u}) {
    evo::Predictor_population few;
    few.members.assign(v.predictors.members.begin(), v.predictors.members.begin() + static_cast<std::ptrdiff_t>(m));
    EXPECT_EQ(v.trainers.predictor_variance(few, candidate, v.trainer_context()), 0.0) << m;
  }

  // An empty set has no oldest trainer to drop: the trial set is the candidate alone, every
  // score +inf and the variance NaN, which the update never chooses.
  evo::Trainer_set empty;
  EXPECT_TRUE(std::isnan(empty.predictor_variance(v.predictors, candidate, v.trainer_context())));
  EXPECT_TRUE(empty.members.empty());
}

TEST(Trainer_set, update_adds_the_offered_solution_of_largest_variance) {
  Variance_fixture v;
  v.trainers.seed_update = seed_seven;
  const double predictor_fitness[] = {3.0, 2.0, 1.0, 4.0};
  for (std::size_t i = 0; i < 4; ++i) v.predictors.members[i].fitness = predictor_fitness[i];

  evo::Solution_population solutions;
  // 25, 31 and 28 give the largest variance; 31 and 28 are not offered.
  const double constants[] = {5, 15, 25, 12, 3, 18, 31, 28};
  for (std::size_t i = 0; i < 8; ++i)
    solutions.members.push_back(trainer(constants[i], v.f.nested(), static_cast<double>(i), 0));
  // The last two by fitness are not offered (floor(3 * 8 / 4) = 6).
  std::vector<double> variance;
  for (std::size_t i = 0; i < 8; ++i) {
    evo::Predictor_population sorted = v.predictors;
    std::sort(sorted.members.begin(), sorted.members.end(), evo::by_fitness);
    variance.push_back(v.trainers.predictor_variance(sorted, solutions.members[i], v.trainer_context()));
  }
  const auto best = static_cast<std::size_t>(std::max_element(variance.begin(), variance.begin() + 6) - variance.begin());

  evo::Trainer_set set = v.trainers;
  set.update(solutions, v.predictors, v.trainer_context());
  ASSERT_EQ(set.members.size(), 4u);
  EXPECT_EQ(best, 2u);
  EXPECT_EQ(constants_of(set).back(), constants[best]);
  // Its exact error replaces its search fitness.
  EXPECT_EQ(set.members.back().fitness,
            set.members.back().encoding.error(v.training(), v.f.settings, 0));
  // The predictors are left sorted.
  EXPECT_TRUE(std::is_sorted(v.predictors.members.begin(), v.predictors.members.end(), evo::by_fitness));
}

TEST(Trainer_set, update_takes_a_random_solution_when_nothing_is_offered) {
  Variance_fixture v;
  v.trainers.seed_update = seed_seven;
  hv::Random_state expected_rng;
  seed_seven(expected_rng);
  Solution expected;
  expected.randomize(expected_rng, v.f.settings);

  // One member offers none (floor(3 / 4) = 0).
  evo::Solution_population one;
  one.members.push_back(trainer(4, v.f.nested()));
  evo::Trainer_set set = v.trainers;
  set.update(one, v.predictors, v.trainer_context());
  EXPECT_EQ(dump(set.members.back().encoding), dump(expected));

  // No finite variance: random as well. A set of one trainer leaves one in every trial set,
  // so every score is +inf and every variance NaN.
  evo::Trainer_set single;
  single.seed_update = seed_seven;
  single.add(trainer(0, v.f.nested()), v.trainer_context());
  evo::Solution_population many;
  for (int i = 0; i < 8; ++i) many.members.push_back(trainer(i, v.f.nested(), i));
  single.update(many, v.predictors, v.trainer_context());
  EXPECT_EQ(dump(single.members.back().encoding), dump(expected));
}

}  // namespace
