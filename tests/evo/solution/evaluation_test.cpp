/*
 * Checks how a Solution is scored and how its constants are tuned while it is scored. The dispatch
 * tests set a metric id, call the metric's own functions directly and require exactly the same
 * value from error, fitness, objectives and validation_error. The Optimized_fitness tests pick a
 * seed whose first draw does or does not trigger a fit, then compare the score, the constants and
 * the generator with a fit made by hand on a copy. The settings also hold an evaluation counter,
 * which shows whether any scoring work was done.
 */
#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/constant_fit.hpp"
#include "evo/solution/fitness_func.hpp"
#include "evo/solution/individual.hpp"
#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "evo/metrics/mean_errors.hpp"
#include "evo/metrics/pointwise_errors.hpp"
#include "evo/metrics/quantile_errors.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace evaluation_test {

using namespace plx_test;
using evo::Solution;

// y = f0(x) over four rows, f0 = 2 * x0 + 1 (not exact, so every metric has a value).
struct Evaluation_fixture {
  // The relation uses only the first two columns. The law gives 3, 5, 7, 9 against 3, 5.5, 6,
  // 9.25, so the plain mean absolute error is 0.4375 and the plain mean squared error 0.328125,
  // which keeps the two metrics apart.
  Search_fixture f{std::vector<std::vector<double>>{{1, 2, 3, 4}, {3, 5.5, 6, 9.25}, {0, 1, 0, 1}}};
  evo::Fitness_predictor predictor;
  Solution solution;

  // The samples name all four rows once, but not in row order.
  Evaluation_fixture() {
    f.settings.search_relation = eq(var(1), call(0, {var(0)}));
    solution.equations.push_back(program_of("2*x0 + 1", f.nested()));
    predictor.samples = {{0, 0}, {0, 2}, {0, 3}, {0, 1}};
  }
  // The context holds pointers into this fixture, so it must not outlive it.
  evo::Fitness_context context(std::int32_t island = 0) { return {&f.settings, &predictor, island}; }
  evo::Engine_settings& settings() { return f.settings; }
};

using Error_member = double (*)(const Solution&, const math::Data_set_view&, evo::Engine_settings&, bool);
using Fitness_member = double (*)(const Solution&, const std::vector<evo::Predictor_sample>&,
                                  const math::Data_set_view&, evo::Engine_settings&, bool);

// The table pairs each id with the functions it must reach. Results are compared exactly, so both
// routes must do the same arithmetic, and a NaN would fail because it never equals itself.
TEST(Solution_dispatch, each_metric_reaches_its_members) {
  struct Row {
    std::int32_t id;
    Error_member error;
    Fitness_member fitness;
  };
  const std::vector<Row> rows = {
      {0, evo::solution_error_mae, evo::solution_fitness_mae},
      {1, evo::solution_error_mse, evo::solution_fitness_mse},
      {2, evo::solution_error_r2, evo::solution_fitness_r2},
      {3, evo::solution_error_r, evo::solution_fitness_r},
      {4, evo::solution_error_max_error, evo::solution_fitness_max_error},
      {5, evo::solution_error_mlse, evo::solution_fitness_mlse},
      {6, evo::solution_error_median_error, evo::solution_fitness_median_error},
      {7, evo::solution_error_iqme, evo::solution_fitness_iqme},
      {8, evo::solution_error_signed_difference, evo::solution_fitness_signed_difference},
      {9, evo::solution_error_hybrid_r, evo::solution_fitness_hybrid_r},
      {14, evo::solution_error_aic_mse, evo::solution_fitness_aic_mse},
      {15, evo::solution_error_aic_mae, evo::solution_fitness_aic_mae},
      {16, evo::solution_error_auc, evo::solution_fitness_auc},
      {17, evo::solution_error_log_loss, evo::solution_fitness_log_loss},
      {18, evo::solution_error_hinge_loss, evo::solution_fitness_hinge_loss},
      {19, evo::solution_error_rank_r, evo::solution_fitness_rank_r},
      {21, evo::solution_error_mse, evo::solution_fitness_mse},
      {22, evo::solution_error_max_accuracy, evo::solution_fitness_max_accuracy},
  };
  for (const Row& r : rows) {
    // A new fixture per metric keeps anything one metric leaves in the settings or the solution
    // away from the next.
    Evaluation_fixture e;
    e.settings().fitness_metric = r.id;
    const math::Data_set_view& full = *e.settings().full_view;
    const double direct_error = r.error(e.solution, full, e.settings(), true);
    // Fitness reads the training view through the predictor's samples, while error is given the
    // full view and takes no samples.
    const double direct_fitness =
        r.fitness(e.solution, e.predictor.samples, *e.settings().training_view, e.settings(), true);
    EXPECT_EQ(e.solution.error(full, e.settings(), 0), direct_error) << r.id;
    EXPECT_EQ(e.solution.fitness(e.context()), direct_fitness) << r.id;
    const auto pair = e.solution.objectives(e.settings(), full, 0);
    EXPECT_EQ(pair.first, direct_error);
    EXPECT_EQ(pair.second, e.solution.complexity(e.settings()));
    const auto validation = e.solution.validation_error(e.settings(), 0);
    EXPECT_EQ(validation.first, r.error(e.solution, *e.settings().validation_view, e.settings(), true));
  }
  // Metric 21 is metric 1 in both families.
  Evaluation_fixture a, b;
  a.settings().fitness_metric = 21;
  b.settings().fitness_metric = 1;
  EXPECT_EQ(a.solution.error(*a.settings().full_view, a.settings(), 0),
            b.solution.error(*b.settings().full_view, b.settings(), 0));
  EXPECT_TRUE(std::isfinite(a.solution.fitness(a.context())));
}

TEST(Solution_dispatch, metrics_without_members_give_nan_and_evaluate_nothing) {
  for (const std::int32_t id : {11, 12, 13, 23, -1}) {
    Evaluation_fixture e;
    e.settings().fitness_metric = id;
    // An unchanged counter shows that the id is turned down before any row is evaluated, not that
    // a computed value is thrown away.
    const std::int64_t before = e.settings().evaluations.load();
    EXPECT_TRUE(std::isnan(e.solution.error(*e.settings().full_view, e.settings(), 0))) << id;
    EXPECT_TRUE(std::isnan(e.solution.fitness(e.context()))) << id;
    EXPECT_EQ(e.settings().evaluations.load(), before) << id;
  }
}

TEST(Solution_dispatch, some_islands_search_on_the_mean_absolute_error) {
  Evaluation_fixture e;
  e.settings().fitness_metric = 1;
  const auto& training = *e.settings().training_view;
  const double mae = evo::solution_fitness_mae(e.solution, e.predictor.samples, training, e.settings(), true);
  const double mse = evo::solution_fitness_mse(e.solution, e.predictor.samples, training, e.settings(), true);
  // If the two scores were equal, the checks below could not tell which metric an island used.
  ASSERT_NE(mae, mse);
  // Islands 1 and 5 score by the mean absolute error although the settings ask for metric 1;
  // islands 0 and 2 keep the configured metric.
  EXPECT_EQ(e.solution.fitness(e.context(1)), mae);
  EXPECT_EQ(e.solution.fitness(e.context(5)), mae);
  EXPECT_EQ(e.solution.fitness(e.context(0)), mse);
  EXPECT_EQ(e.solution.fitness(e.context(2)), mse);
}

// A solution of `per_equation` live constants summed in each of `equations` equations, under
// y = f0(x) + f1(x) + ...
Evaluation_fixture constant_sums(std::int32_t equations, std::int32_t per_equation) {
  Evaluation_fixture e;
  e.f.settings.context.num_functions = equations;
  // Each equation needs its own function context, so the added ones are copies of the first, and
  // the relation below calls every function once.
  e.f.settings.context.function_context.resize(static_cast<std::size_t>(equations), e.f.nested());
  Expression rhs = call(0, {var(0)});
  for (std::int32_t i = 1; i < equations; ++i) rhs = add(std::move(rhs), call(i, {var(0)}));
  e.f.settings.search_relation = eq(var(1), std::move(rhs));
  e.solution.equations.clear();
  double value = 0.5;
  for (std::int32_t i = 0; i < equations; ++i) {
    // The value grows by 0.25 per constant and carries on into the next equation, so no two
    // constants are equal. Three per equation start as 0.75, 1.0 and 1.25.
    std::vector<math::RegisterOp> ops = {real(value += 0.25)};
    for (std::int32_t k = 1; k < per_equation; ++k) {
      ops.push_back(real(value += 0.25));
      // Adds the running sum, just before the new constant, to that constant. For three constants
      // the program is real, real, add(0, 1), real, add(2, 3), so every constant is live.
      ops.push_back(ins(op::ADD, static_cast<std::int32_t>(ops.size()) - 2, static_cast<std::int32_t>(ops.size()) - 1));
    }
    e.solution.equations.push_back(program(ops));
  }
  return e;
}

// Collects the constants equation by equation in program order, dead ones included. The tests use
// this order both as the minimiser's start vector and to index constants across equations.
std::vector<double> reals_of(const Solution& s) {
  std::vector<double> out;
  for (const auto& b : s.equations)
    for (const auto& i : b.ops)
      if (i.op.id == op::CONSTANT) out.push_back(i.op.real);
  return out;
}

// A seed whose first output is a multiple of m, or not.
std::uint32_t seed_with_first_output(std::uint32_t m, bool multiple) {
  // Looks at the raw first output, the same draw optimized_fitness uses to decide whether to fit.
  for (std::uint32_t seed = 1;; ++seed) {
    hv::Random_state probe(seed);
    if ((probe() % m == 0) == multiple) return seed;
  }
}

TEST(Optimized_fitness, dead_constants_draw_nothing) {
  // The 2 and 1 of the law are written without a decimal point and do not count as constants to
  // fit, so the inserted 3.5 is the only candidate, and no instruction reads it.
  Evaluation_fixture e;
  // Constants only in dead instructions.
  e.solution.equations[0].insert_instruction(0, real(3.5));
  hv::Random_state rng(9);
  const double fitness = e.solution.fitness(e.context());
  EXPECT_EQ(e.solution.optimized_fitness(rng, e.context()), fitness);
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(9)));
}

TEST(Optimized_fitness, one_step_and_no_fit_most_of_the_time) {
  Evaluation_fixture e = constant_sums(1, 3);
  // The divisor is 128 times the number of constants plus 1, here 385, so roughly one draw in 385
  // starts a fit. This seed's first output is not a multiple, which leaves the plain fitness and
  // unchanged constants.
  const std::uint32_t seed = seed_with_first_output(128 * 3 + 1, false);
  const std::vector<double> before = reals_of(e.solution);
  const double f0 = e.solution.fitness(e.context());
  hv::Random_state rng(seed);
  EXPECT_EQ(e.solution.optimized_fitness(rng, e.context()), f0);
  EXPECT_EQ(hv::random_state_word(rng), advanced(hv::Random_state(seed), 1));
  EXPECT_EQ(reals_of(e.solution), before);
}

TEST(Optimized_fitness, the_fit_leaves_the_minimisers_best_point) {
  Evaluation_fixture e = constant_sums(1, 2);
  // The simplex alone: the least-squares fit would take this draw first.
  e.f.settings.nonlinear_constant_fit = false;
  const std::uint32_t seed = seed_with_first_output(128 * 2 + 1, true);
  const double f0 = e.solution.fitness(e.context());

  // The same minimisation by hand, on a copy.
  Solution copy = e.solution;
  // The positions are pairs of equation and instruction, in the same order as the reals passed as
  // the start point: the two constants sit at 0 and 1, and the addition at 2.
  const evo::Fitness_context context = e.context();
  const std::vector<evo::Constant_position> positions = {{0, 0}, {0, 1}};
  evo::Fitness_func target(&copy, &context, 2, positions.data());
  const auto best = math::nelder_mead(reals_of(copy), 8, target, f0, 0.0);

  hv::Random_state rng(seed);
  // Read after the minimisation by hand, so that only the work of optimized_fitness is counted.
  const std::int64_t before = e.settings().evaluations.load();
  EXPECT_EQ(e.solution.optimized_fitness(rng, context), best.first);
  EXPECT_GT(e.settings().evaluations.load(), before + 4);
  // One draw in total: the simplex itself takes nothing from the generator.
  EXPECT_EQ(hv::random_state_word(rng), advanced(hv::Random_state(seed), 1));
  EXPECT_EQ(reals_of(e.solution), best.second);
  EXPECT_LE(best.first, f0);
}

// With the least-squares fit on, the same draw fits by least squares, and the simplex does
// not run after a kept fit: the result is the fit's, the generator moved by the one draw.
TEST(Optimized_fitness, the_least_squares_fit_goes_first_when_it_applies) {
  Evaluation_fixture e = constant_sums(1, 2);
  const std::uint32_t seed = seed_with_first_output(128 * 2 + 1, true);
  const double f0 = e.solution.fitness(e.context());

  Solution copy = e.solution;
  const evo::Constant_fit_outcome by_hand = evo::fit_constants(copy, e.context(), 20, f0, evo::Constant_fit_rows::predictor);
  // Without a kept fit the simplex could still run, and the comparison below would no longer be
  // about least squares.
  ASSERT_TRUE(by_hand.kept);

  hv::Random_state rng(seed);
  EXPECT_EQ(e.solution.optimized_fitness(rng, e.context()), by_hand.fitness);
  EXPECT_EQ(hv::random_state_word(rng), advanced(hv::Random_state(seed), 1));
  EXPECT_EQ(reals_of(e.solution), reals_of(copy));
  EXPECT_LT(by_hand.fitness, f0);
}

TEST(Optimized_fitness, only_the_first_hundred_constants_are_fitted) {
  // The 150 constants are 75 in each equation, so the first hundred are all of equation 0 and the
  // first 25 of equation 1.
  Evaluation_fixture e = constant_sums(2, 75);
  // The divisor stops growing at a hundred constants as well: 128 * 100 + 1 = 12801, not the 19201
  // that 150 would give.
  const std::uint32_t seed = seed_with_first_output(12801, true);
  const std::vector<double> before = reals_of(e.solution);
  ASSERT_EQ(before.size(), 150u);
  hv::Random_state rng(seed);
  const double f0 = e.solution.fitness(e.context());
  EXPECT_LT(e.solution.optimized_fitness(rng, e.context()), f0);
  const std::vector<double> after = reals_of(e.solution);
  int changed = 0;
  for (std::size_t k = 0; k < 150; ++k) {
    // Constants past the limit must be exactly as before. Below it at least one has to move, but
    // not each of them.
    if (k >= 100) {
      EXPECT_EQ(after[k], before[k]) << k;
    }
    changed += after[k] != before[k];
  }
  EXPECT_GT(changed, 0);
}

}  // namespace evaluation_test
