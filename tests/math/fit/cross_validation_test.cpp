// Cross-validation: the fold assignment pinned against draws worked out from the generator's
// definition, the fold set's masks and dropped folds, and the walk's choice of step, early end
// and read-out of the full-data model.

#include "math/fit/cross_validation.hpp"

#include "math/fit/elastic_net.hpp"
#include "math/fit/logistic_elastic_net.hpp"

#include "fit_test_support.hpp"
#include "stale_read_out.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using fit_test::columns;
using fit_test::inf;
using fit_test::NaN;
using fit_test::vec;

using Folds = std::vector<std::int32_t>;

Eigen::VectorXd ramp(int n) {
  Eigen::VectorXd v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// From the state 0x539330E the generator's first outputs are 930965776, 1690826993,
// 854889137, 583640949, 1679004699, 1147941803. A draw in [i, 2] uses the bucket
// 2^31 / (3 - i): [0, 2] takes output / 715827882, [1, 2] takes 1 + output / 2^30.
// n = 10, K = 3, keys 0..9: blocks (0 1 2), (3 4 5), (6 7 8), (9).
//   block 0: j = 1, then 1 + 1 = 2: order 1 2 0 -> rows 1, 2, 0 go to folds 0, 1, 2;
//   block 3: j = 1, then 1 + 0 = 1: order 4 3 5;
//   block 6: j = 2, then 1 + 1 = 2: order 8 7 6;
//   row 9 alone: fold 0.
TEST(AssignFolds, TenRowsInThreeFoldsMatchTheHandDraws) {
  const Eigen::VectorXd y = ramp(10);
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(10);
  const Folds expected{2, 0, 1, 1, 0, 2, 1, 2, 0, 0};
  for (int call = 0; call < 2; ++call) {
    hv::Random_state state = hv::random_state_from_word(math::fold_seed_state);
    EXPECT_EQ(math::assign_folds(state, 10, y, w, 3), expected);
    EXPECT_EQ(hv::random_state_word(state), 150463028064252u);  // six steps
  }
  EXPECT_EQ(hv::random_state_word(hv::Random_state(1337)), math::fold_seed_state);
}

TEST(AssignFolds, DefaultFoldCountEmptyInputAndNaNKeys) {
  const Eigen::VectorXd y = ramp(7);
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(7);
  hv::Random_state five = hv::random_state_from_word(math::fold_seed_state);
  const Folds with_five = math::assign_folds(five, 7, y, w, 5);
  for (std::int32_t K : {0, -2}) {
    hv::Random_state state = hv::random_state_from_word(math::fold_seed_state);
    EXPECT_EQ(math::assign_folds(state, 7, y, w, K), with_five) << K;
  }

  hv::Random_state state = hv::random_state_from_word(math::fold_seed_state);
  EXPECT_TRUE(math::assign_folds(state, 0, vec({}), vec({}), 3).empty());
  EXPECT_EQ(hv::random_state_word(state), math::fold_seed_state);  // no draw

  // Keys 3 NaN 1 NaN 2 0 5, K = 2: sorted rows 5 2 4 0 6 1 3, NaN keys last. Blocks (5 2),
  // (4 0), (6 1), (3): draws 0 (output 930965776 / 2^30), 1, 0 -> orders 5 2, 0 4, 6 1, 3.
  const Eigen::VectorXd keyed = vec({3, NaN, 1, NaN, 2, 0, 5});
  EXPECT_EQ(math::assign_folds(state, 7, keyed, w, 2), (Folds{0, 1, 1, 0, 1, 0, 0}));
}

TEST(AssignFolds, KeysAreWeightedSinglePrecisionAndTiesGoByRow) {
  // One block of two, whose draw (0) swaps nothing: the sorted order is the fold order.
  struct Case {
    Eigen::VectorXd y;
    Eigen::VectorXd w;
    Folds expected;
  };
  const Case cases[] = {
      // Equal in single precision: a tie, row 0 first.
      {vec({1 + std::ldexp(1.0, -30), 1}), vec({1, 1}), {0, 1}},
      // Distinct in single precision.
      {vec({1 + std::ldexp(1.0, -20), 1}), vec({1, 1}), {1, 0}},
      // The weight takes part: keys 2 * 1 and 1 * 3.
      {vec({1, 3}), vec({2, 1}), {0, 1}},
      {vec({3, 1}), vec({1, 2}), {1, 0}},
  };
  for (const Case& c : cases) {
    hv::Random_state state = hv::random_state_from_word(math::fold_seed_state);
    EXPECT_EQ(math::assign_folds(state, 2, c.y, c.w, 2), c.expected);
  }
}

TEST(FoldSet, MasksSplitTheWeightsAndEachModelKeepsItsOwn) {
  const Eigen::MatrixXd X = columns({{1, -2, 3, 0.5, -1, 2, 0, 1, -3, 2}});
  const Eigen::VectorXd y = ramp(10);
  const Eigen::VectorXd w = vec({1, 2, 1, 0.5, 1, 1, 3, 1, 1, 2});
  hv::Random_state state = hv::random_state_from_word(math::fold_seed_state);
  const Folds folds = math::assign_folds(state, 10, y, w, 3);

  const math::Fold_set<math::Elastic_net> set(X, y, w, {}, 3, 1.0);
  ASSERT_EQ(set.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    for (Eigen::Index i = 0; i < 10; ++i) {
      const bool held = folds[static_cast<std::size_t>(i)] == static_cast<std::int32_t>(k);
      EXPECT_EQ(set.held_out_weights(k)[i], held ? w[i] : 0.0);
      EXPECT_EQ(set.training_weights(k)[i], held ? 0.0 : w[i]);
    }
    EXPECT_EQ(&set.model(k).w, &set.training_weights(k));
    EXPECT_EQ(&set.model(k).X, &X);
  }
  const math::Fold_set<math::Logistic_elastic_net> logistic(X, y, w, {}, 3, 1.0);
  ASSERT_EQ(logistic.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(&logistic.model(k).w, &logistic.training_weights(k));

  // More folds than rows: one row per fold.
  const math::Fold_set<math::Elastic_net> leave_one_out(X, y, w, {}, 50, 1.0);
  ASSERT_EQ(leave_one_out.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_EQ((leave_one_out.held_out_weights(k).array() != 0.0).count(), 1);
  }
}

// At +inf each fold model predicts the training-weighted mean of y; its held-out error is the
// weighted mean square of the held-out rows' distance from it.
TEST(FoldSet, MeanErrorAtInfinityIsTheMeanOfTheHeldOutErrorsOfTheTrainingMeans) {
  const Eigen::MatrixXd X = columns({{1, -2, 3, 0.5, -1, 2, 0, 1, -3, 2}});
  const Eigen::VectorXd y = vec({0.5, 3, -1, 2, 2.5, 0, 1, 4, -2, 1.5});
  const Eigen::VectorXd w = vec({1, 2, 1, 0.5, 1, 1, 3, 1, 1, 2});
  math::Fold_set<math::Elastic_net> set(X, y, w, {}, 3, 1.0);
  set.fit_lambda(inf);
  double total = 0.0;
  for (std::size_t k = 0; k < set.size(); ++k) {
    const Eigen::VectorXd& t = set.training_weights(k);
    const Eigen::VectorXd& v = set.held_out_weights(k);
    const double mean = t.dot(y) / t.sum();
    total += (v.array() * (y.array() - mean).square()).sum() / v.sum();
  }
  EXPECT_NEAR(set.mean_error(), total / 3.0, 1e-14);
}

// The linear error reads only the held-out rows of positive weight: the same value as the
// model's own error over all rows, whose weight 0 (and NaN prediction) rows are skipped.
TEST(FoldSet, LinearHeldOutErrorIsTheModelsError) {
  const Eigen::MatrixXd X = columns({{1, -2, 3, 0.5, -1, 2, 0, 1, -3, 2, 0.25, -0.5},
                                     {0, 1, 1, -1, 2, 0.5, -2, 1, 0, -1, 3, 1}});
  const Eigen::VectorXd y = vec({0.5, 3, -1, 2, 2.5, 0, 1, 4, -2, 1.5, 0.75, -1});
  const Eigen::VectorXd w = vec({1, 2, 0, 0.5, 1, 1, 3, 0, 1, 2, 1, 1});
  math::Fold_set<math::Elastic_net> set(X, y, w, {}, 4, 0.7);
  ASSERT_EQ(set.size(), 4u);
  for (double lambda : {inf, 0.5, 0.05, 0.0}) {
    set.fit_lambda(lambda);
    for (std::size_t k = 0; k < set.size(); ++k) {
      const double own = set.model(k).mse(X, y, set.held_out_weights(k));
      EXPECT_NEAR(set.held_out_error(k), own, 1e-15 * own) << lambda << ' ' << k;
    }
  }
}

// y = 2 + 3 x on ten rows.
struct Line {
  Eigen::MatrixXd X = columns({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  Eigen::VectorXd y = Eigen::VectorXd::Constant(10, 2.0) + 3.0 * X.col(0);
  Eigen::VectorXd w = Eigen::VectorXd::Ones(10);
};

TEST(FoldSet, FoldsWithoutTrainingOrHeldOutWeightAreDropped) {
  Line d;
  // Only row 4 has a positive weight: its fold has no training weight, the others no held-out
  // weight.
  d.w = vec({0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  math::Fold_set<math::Elastic_net> set(d.X, d.y, d.w, {}, 3, 1.0);
  EXPECT_EQ(set.size(), 0u);
  for (double lambda : {inf, 1.0, 0.0}) {
    set.fit_lambda(lambda);
    EXPECT_EQ(set.mean_error(), 0.0);
  }
  // One fold: it has no training rows.
  const Line all;
  EXPECT_EQ((math::Fold_set<math::Elastic_net>(all.X, all.y, all.w, {}, 1, 1.0).size()), 0u);
  EXPECT_EQ((math::Fold_set<math::Logistic_elastic_net>(all.X, all.y, all.w, {}, 1, 1.0).size()),
            0u);
}

template <class Model>
struct Result {
  double intercept = 99.0;
  Eigen::VectorXd coefficients = vec({99.0});
  math::Lambda_path path{0, 100, true, false};
};

template <class Model>
Result<Model> validate(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                       const Eigen::VectorXd& w, std::int32_t K, int count = 100,
                       double alpha = 1.0) {
  Result<Model> r;
  r.path.count = count;
  r.path.index = 37;
  r.path.first = false;
  math::cross_validate<Model>(X, y, w, &r.intercept, r.coefficients, &r.path, alpha, {}, K);
  return r;
}

TEST(CrossValidate, WithoutKeptFoldsTheInterceptOnlyStepIsReturned) {
  Line one_row;
  one_row.w = vec({0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  const Result<math::Elastic_net> a = validate<math::Elastic_net>(one_row.X, one_row.y, one_row.w, 3);
  EXPECT_EQ(a.intercept, 14.0);  // y of the only weighted row
  EXPECT_EQ(a.coefficients, vec({0.0}));
  // Every later step ties at error 0 and is not taken; the walk runs to the end.
  EXPECT_EQ(a.path.index, 100);
  EXPECT_FALSE(a.path.first);

  const Line d;
  const Result<math::Elastic_net> b = validate<math::Elastic_net>(d.X, d.y, d.w, 1);
  EXPECT_EQ(b.intercept, 15.5);
  EXPECT_EQ(b.coefficients, vec({0.0}));
}

TEST(CrossValidate, NaNErrorsNeverReplaceTheFirstStep) {
  // A NaN target makes every held-out error NaN: the first step is taken whatever its error,
  // no later step is taken, and NaN against a NaN best is not worse, so the walk runs on.
  Line d;
  d.X.col(0).array() -= 4.5;
  d.y[6] = NaN;
  const Result<math::Elastic_net> r = validate<math::Elastic_net>(d.X, d.y, d.w, 3);
  // The +inf fit keeps the initial intercept 0 when the weighted mean of y is NaN.
  EXPECT_EQ(r.intercept, 0.0);
  EXPECT_EQ(r.coefficients, vec({0.0}));
  EXPECT_EQ(r.path.index, 100);
}

TEST(CrossValidate, EmptyPathLeavesTheOutputsAndRestartsTheRecord) {
  const Line d;
  for (int count : {0, -1}) {
    const Result<math::Elastic_net> r = validate<math::Elastic_net>(d.X, d.y, d.w, 3, count);
    EXPECT_EQ(r.intercept, 99.0);
    EXPECT_EQ(r.coefficients, vec({99.0}));
    EXPECT_EQ(r.path.index, 0);
    EXPECT_TRUE(r.path.first);
  }
}

// The walk replayed step by step up to the path index `until`, keeping the first step and
// every later one of strictly lower mean error, as the walk takes them.
struct Replay {
  double intercept = NaN;
  Eigen::VectorXd coefficients;
  int taken_index = -1;  // the path index after the last taken step
  int steps = 0;
};

Replay replay(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
              std::int32_t K, double alpha, int count, int until) {
  math::Fold_set<math::Elastic_net> folds(X, y, w, {}, K, alpha);
  math::Elastic_net full(X, y, w, {}, alpha);
  math::Lambda_path path{0, count, true, false};
  Replay r;
  double best = inf;
  while ((path.first || path.index < until) && path.next(full)) {
    folds.fit_lambda(full.lambda);
    const double e = folds.mean_error();
    if (r.steps == 0 || e < best) {
      best = e;
      full.read_model(r.intercept, r.coefficients);
      r.taken_index = path.index;
    }
    ++r.steps;
  }
  return r;
}

// Two columns, one of them irrelevant, on uneven weights: the fold models see uncentred
// columns, so the least held-out error lies inside the path.
TEST(CrossValidate, ChoosesTheFullDataModelOfTheBestStep) {
  Eigen::MatrixXd X(10, 2);
  X.col(0) << -4.5, -3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5, 4.5;
  X.col(1) << 1, -1, 1, -1, 1, -1, 1, -1, 1, -1;
  const Eigen::VectorXd y = Eigen::VectorXd::Constant(10, 2.0) + 3.0 * X.col(0);
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(10);
  const Result<math::Elastic_net> r = validate<math::Elastic_net>(X, y, w, 3);
  const Replay expected = replay(X, y, w, 3, 1.0, 100, r.path.index);
  EXPECT_GT(expected.taken_index, 1);
  EXPECT_LT(expected.taken_index, 100);
  EXPECT_EQ(r.intercept, expected.intercept);
  EXPECT_EQ(r.coefficients, expected.coefficients);
  EXPECT_NEAR(r.coefficients[0], 3.0, 0.1);
  EXPECT_EQ(r.coefficients[1], 0.0);
  // The same data give the same folds and the same result, bit for bit.
  const Result<math::Elastic_net> again = validate<math::Elastic_net>(X, y, w, 3);
  EXPECT_EQ(again.intercept, r.intercept);
  EXPECT_EQ(again.coefficients, r.coefficients);
  EXPECT_EQ(again.path.index, r.path.index);
}

// Twelve rows of noise in eight columns: the lower penalties fit the noise of the few
// training rows, the held-out error climbs far above its best and the walk ends early, with
// the outputs as the last taken step wrote them.
TEST(CrossValidate, HeldOutErrorClimbingFarAboveItsBestEndsTheWalk) {
  hv::Random_state g(99);
  Eigen::MatrixXd X(12, 8);
  Eigen::VectorXd y(12);
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 8; ++j) X(i, j) = hv::random_uniform01(g) - 0.5;
    y[i] = hv::random_uniform01(g) - 0.5;
  }
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(12, 1.0 / 12);
  const Result<math::Elastic_net> r = validate<math::Elastic_net>(X, y, w, 4, 100, 0.5);
  EXPECT_GT(r.path.index, 11);
  EXPECT_LT(r.path.index, 100);
  const Replay expected = replay(X, y, w, 4, 0.5, 100, r.path.index);
  // More than ten worse steps since the last taken one.
  EXPECT_GT(r.path.index - expected.taken_index, 10);
  EXPECT_EQ(r.intercept, expected.intercept);
  EXPECT_EQ(r.coefficients, expected.coefficients);
}

// A column that left the active set in a sweep keeps a stale coefficient inside the solver;
// the chosen model reads it as 0, as the model was scored. Found by search: with two folds and
// a path of 10, the chosen step (the sixth) has column 1 outside the active set.
TEST(CrossValidate, ColumnsOutsideTheActiveSetAreReadAsZero) {
  // Small integer data on which the kept step leaves a stale coefficient in column 1.
  const Eigen::MatrixXd X = columns({{-1, -3, 0, -2, 0, -1, -1, 1},
                                     {-1, 3, 3, 1, -3, -1, -2, -1},
                                     {-3, -3, 2, -1, 3, 3, 2, 3}});
  const Eigen::VectorXd y = vec({3, -1, 1, -2, 2, -1, -1, 3});
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(8, 0.125);
  Result<math::Elastic_net> r;
  r.path.count = 10;
  math::cross_validate<math::Elastic_net>(X, y, w, &r.intercept, r.coefficients, &r.path, 1.0,
                                          {}, 2);
  fit_test::expect_stale_column_read_as_zero(X, y, w, 1.0, 10, r.intercept, r.coefficients, 1);
}

TEST(CrossValidate, LogisticFormReturnsTheLinearPredictorOfTheFullModel) {
  // Classes mostly by the sign of x, with two rows against it.
  const Eigen::MatrixXd X = columns({{-2, -1.5, -1, -0.5, -0.25, 0.25, 0.5, 1, 1.5, 2, -0.75, 0.75}});
  const Eigen::VectorXd y = vec({0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1});
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(12, 1.0 / 12);
  const Result<math::Logistic_elastic_net> r =
      validate<math::Logistic_elastic_net>(X, y, w, 3, 100, 0.5);
  ASSERT_EQ(r.coefficients.size(), 1);
  EXPECT_GT(r.coefficients[0], 0.5);
  EXPECT_TRUE(std::isfinite(r.intercept));
  const Result<math::Logistic_elastic_net> again =
      validate<math::Logistic_elastic_net>(X, y, w, 3, 100, 0.5);
  EXPECT_EQ(again.coefficients, r.coefficients);
  EXPECT_EQ(again.intercept, r.intercept);
}

}  // namespace

namespace {

// y = 3 + 2x on an uncentred column, x in [10, 20]: without a penalty every fold model and the
// returned model are the least-squares line, to 1e-9 relative, however far the column's mean
// lies from 0.
TEST(CrossValidate, UnpenalisedFoldModelsAreTheLeastSquaresLineOnAnUncentredColumn) {
  const int n = 21;
  Eigen::VectorXd x(n);
  Eigen::VectorXd y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 10.0 + 0.5 * i;
    y[i] = 3.0 + 2.0 * x[i];
  }
  const Eigen::MatrixXd X = x;
  const Eigen::VectorXd w = Eigen::VectorXd::Ones(n);
  const std::vector<double> no_penalty{0.0};
  math::Fold_set<math::Elastic_net> folds(X, y, w, no_penalty, 5, 1.0);
  ASSERT_EQ(folds.size(), 5u);
  folds.fit_lambda(1.0);
  for (std::size_t k = 0; k < folds.size(); ++k) {
    EXPECT_NEAR(folds.model(k).intercept, 3.0, 3e-9) << "fold " << k;
    EXPECT_NEAR(folds.model(k).coefficients[0], 2.0, 2e-9) << "fold " << k;
  }

  double intercept = 0;
  Eigen::VectorXd coefficients;
  math::Lambda_path path{0, 20, true, false};
  math::cross_validate<math::Elastic_net>(X, y, w, &intercept, coefficients, &path, 1.0, no_penalty, 5);
  EXPECT_NEAR(intercept, 3.0, 3e-9);
  ASSERT_EQ(coefficients.size(), 1);
  EXPECT_NEAR(coefficients[0], 2.0, 2e-9);

  // Weighted rows centre about the weighted mean: still the weighted least-squares line.
  Eigen::VectorXd weights(n);
  for (int i = 0; i < n; ++i) weights[i] = 1.0 + (i % 3);
  math::Elastic_net net(X, y, weights, no_penalty, 1.0);
  net.fit_lambda(1.0);
  EXPECT_NEAR(net.intercept, 3.0, 3e-9);
  EXPECT_NEAR(net.coefficients[0], 2.0, 2e-9);
}

}  // namespace
