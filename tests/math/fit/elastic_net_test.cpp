// The elastic-net solver against answers worked out by hand: one- and two-column problems for
// the intercept-only, descent and ridge branches, the greedy tie rules and stopping rule, the
// active set and its stale coefficients, pruning, entry penalties and the error and text.

#include "math/fit/elastic_net.hpp"

#include "fit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fit_test::columns;
using fit_test::eps;
using fit_test::inf;
using fit_test::NaN;
using fit_test::vec;

using Active = std::vector<std::size_t>;

// One standardised column: x = (-1, 1), y = x, weights 1/2. Sums: W = 1, sum_wxx = 1,
// sum_wxy = 1, sum_wx = sum_wy = 0, so the coordinate value at (alpha, lambda) is
// soft(1, alpha lambda) / (1 + (1 - alpha) lambda) and the ridge value 1 / (1 + lambda).
struct One_column {
  Eigen::MatrixXd X = columns({{-1, 1}});
  Eigen::VectorXd y = vec({-1, 1});
  Eigen::VectorXd w = vec({0.5, 0.5});
};

struct Single_fit_case {
  const char* name;
  double alpha;
  double lambda;
  std::vector<double> factors;
  double beta;
  Active active;
  double mse;
};

TEST(ElasticNet, OneColumnFitsMatchTheClosedForms) {
  const Single_fit_case cases[] = {
      {"intercept only", 1.0, inf, {}, 0.0, {}, 1.0},
      {"lasso", 1.0, 0.5, {}, 0.5, {0}, 0.25},
      {"lasso at lambda_max stays 0", 1.0, 1.0, {}, 0.0, {}, 1.0},
      {"lasso without penalty", 1.0, 0.0, {}, 1.0, {0}, 0.0},
      {"elastic net", 0.5, 0.5, {}, 0.6, {0}, 0.16},
      {"ridge", 0.0, 1.0, {}, 0.5, {0}, 0.25},
      {"ridge, unpenalised column", 0.0, 5.0, {0.0}, 1.0, {0}, 0.0},
      {"lasso, unpenalised column", 1.0, 5.0, {0.0}, 1.0, {0}, 0.0},
      {"factor 2 doubles the threshold", 1.0, 0.25, {2.0}, 0.5, {0}, 0.25},
  };
  for (const Single_fit_case& c : cases) {
    SCOPED_TRACE(c.name);
    const One_column d;
    math::Elastic_net net(d.X, d.y, d.w, c.factors, c.alpha);
    net.fit_lambda(c.lambda);
    EXPECT_NEAR(net.coefficients[0], c.beta, 1e-12);
    EXPECT_NEAR(net.intercept, 0.0, 1e-12);
    EXPECT_EQ(net.active, c.active);
    EXPECT_NEAR(net.mse(d.X, d.y, d.w), c.mse, 1e-12);
    EXPECT_EQ(net.lambda, c.lambda);
  }
}

TEST(ElasticNet, FreshSolverHasLambdaMaxOneAndSummarisesItsFit) {
  const One_column d;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  EXPECT_EQ(net.lambda, inf);
  EXPECT_EQ(net.penalty_factors, (std::vector<double>{1.0}));
  EXPECT_EQ(net.lambda_max(), 1.0);
  net.fit_lambda(inf);
  EXPECT_EQ(net.lambda_max(), 1.0);
  net.fit_lambda(0.5);
  EXPECT_EQ(net.num_nonzero(), 1);
  EXPECT_EQ(net.mse(d.X, d.y, d.w), 0.25);
  EXPECT_EQ(net.to_string(), "lambda: 0.5 alpha: 1 coeffs: 1 mse: 0.25 b0: 0 b: [ 0.5 ]");
}

TEST(ElasticNet, InterceptOnlyFitIsTheWeightedMeanOfY) {
  const Eigen::MatrixXd X = columns({{1, -4, 2.5}, {0, 7, 3}});
  const Eigen::VectorXd y = vec({1, 2, 3});
  const Eigen::VectorXd w = vec({1, 1, 2});
  for (double alpha : {1.0, 0.5, 0.0}) {
    math::Elastic_net net(X, y, w, {}, alpha);
    net.fit_lambda(inf);
    EXPECT_EQ(net.intercept, 2.25);
    EXPECT_EQ(net.coefficients, vec({0, 0}));
    EXPECT_TRUE(net.active.empty());
  }
}

// Orthogonal standardised columns under weights 1/4: x0 = (1, -1, 1, -1), x1 = (1, 1, -1, -1).
// With y = a x0 + b x1 the gradients are a and b and never depend on the other coefficient.
struct Orthogonal {
  Eigen::MatrixXd X = columns({{1, -1, 1, -1}, {1, 1, -1, -1}});
  Eigen::VectorXd y;
  Eigen::VectorXd w = vec({0.25, 0.25, 0.25, 0.25});
  Orthogonal(double a, double b) : y(a * X.col(0) + b * X.col(1)) {}
};

TEST(ElasticNet, FullSweepAppliesOnlyTheLargestChangeAndTheLowestColumnWinsATie) {
  const Orthogonal d(1.0, 1.0);
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  net.lambda = 0.5;
  EXPECT_EQ(net.full_sweep(), 0.5);
  EXPECT_EQ(net.coefficients, vec({0.5, 0.0}));
  EXPECT_EQ(net.active, (Active{0, 1}));  // both candidates are non-zero
  // The next step moves the other column.
  EXPECT_EQ(net.active_step(), 0.5);
  EXPECT_EQ(net.coefficients, vec({0.5, 0.5}));
}

TEST(ElasticNet, ActiveStepTieGoesToTheEarliestActivePosition) {
  const Orthogonal d(1.0, 1.0);
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  net.lambda = 0.5;
  net.set_coefficient(1, 0.25);
  net.set_coefficient(0, 0.25);
  ASSERT_EQ(net.active, (Active{1, 0}));
  EXPECT_EQ(net.active_step(), 0.25);
  EXPECT_EQ(net.coefficients, vec({0.25, 0.5}));
}

TEST(ElasticNet, InterceptWinsATieWithAColumn) {
  // y = 1 + x: intercept candidate 1 and column candidate 1 (no penalty) change by 1 each.
  const Eigen::MatrixXd X = columns({{-1, 1}});
  const Eigen::VectorXd y = vec({0, 2});
  const Eigen::VectorXd w = vec({0.5, 0.5});
  math::Elastic_net net(X, y, w, {}, 1.0);
  net.lambda = 0.0;
  EXPECT_EQ(net.full_sweep(), 1.0);
  EXPECT_EQ(net.intercept, 1.0);
  EXPECT_EQ(net.coefficients[0], 0.0);
  EXPECT_EQ(net.active, (Active{0}));
}

// x = (1, 0), y = (1, 0), weights 1/2: the column's value is 1 whatever the intercept, and the
// intercept candidate is 1/2 - beta/2. Starting at beta = 1 - delta with the intercept fitted to
// it, the first step moves beta by delta; the iteration goes on to a second step (which fits
// the intercept again) only when delta is not below eps.
TEST(ElasticNet, IterationStopsOnlyOnAChangeBelowEps) {
  const Eigen::MatrixXd X = columns({{1, 0}});
  const Eigen::VectorXd y = vec({1, 0});
  const Eigen::VectorXd w = vec({0.5, 0.5});
  struct Case {
    double delta;
    double intercept_after;
  };
  for (const Case c : {Case{eps, 0.0}, Case{eps / 2, eps / 4}}) {
    SCOPED_TRACE(c.delta);
    math::Elastic_net net(X, y, w, {}, 1.0);
    net.lambda = 0.0;
    net.set_coefficient(0, 1.0 - c.delta);
    net.set_coefficient(-1, net.intercept_candidate());
    ASSERT_EQ(net.intercept, c.delta / 2);
    net.iterate_active();
    EXPECT_EQ(net.coefficients[0], 1.0);
    EXPECT_EQ(net.intercept, c.intercept_after);
  }
}

// y = x0 + 3 x1 at lambda 2: column 0's candidate is 0, column 1 moves further.
TEST(ElasticNet, ColumnLeavingInASweepKeepsItsStaleCoefficientUntilPrepare) {
  const Orthogonal d(1.0, 3.0);
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  net.lambda = 2.0;
  net.set_coefficient(0, 0.3);
  ASSERT_EQ(net.active, (Active{0}));
  EXPECT_EQ(net.full_sweep(), 1.0);
  EXPECT_EQ(net.coefficients, vec({0.3, 1.0}));
  EXPECT_EQ(net.active, (Active{1}));
  // Predictions, error and count ignore the stale coefficient.
  EXPECT_EQ(net.num_nonzero(), 1);
  Eigen::VectorXd out;
  net.predict(d.X, out);
  EXPECT_EQ(out, d.X.col(1));
  EXPECT_EQ(net.predict_row(d.X, 0), 1.0);
  const double expected = (d.y - d.X.col(1)).squaredNorm() / 4.0;
  EXPECT_DOUBLE_EQ(net.mse(d.X, d.y, d.w), expected);
  net.prepare();
  EXPECT_EQ(net.active, (Active{0, 1}));
  EXPECT_EQ(net.num_nonzero(), 2);
  net.coefficients[0] = NaN;  // an active NaN coefficient still counts
  EXPECT_EQ(net.num_nonzero(), 2);
}

// Correlated columns under weights 1/4: x0 = (1, 1, -1, -1), x1 = (1, 0, 0, -1), y = (3, 1, -1, -3).
// G = X'WX / W = [[1, 0.5], [0.5, 0.5]], r = X'Wy / W = (2, 1.5). With both coefficients
// positive the optimum solves (G + lambda (1 - alpha) I) beta = r - lambda alpha (1, 1):
//   alpha 1, lambda 0.1: beta = (1, 1.8);
//   alpha 0.5, lambda 0.1: beta = (0.3475, 0.5475) / 0.3275.
struct Correlated {
  Eigen::MatrixXd X = columns({{1, 1, -1, -1}, {1, 0, 0, -1}});
  Eigen::VectorXd y = vec({3, 1, -1, -3});
  Eigen::VectorXd w = vec({0.25, 0.25, 0.25, 0.25});
};

TEST(ElasticNet, DescentConvergesToTheOptimumOfCorrelatedColumns) {
  struct Case {
    double alpha;
    double b0;
    double b1;
  };
  for (const Case c : {Case{1.0, 1.0, 1.8}, Case{0.5, 0.3475 / 0.3275, 0.5475 / 0.3275}}) {
    SCOPED_TRACE(c.alpha);
    const Correlated d;
    math::Elastic_net net(d.X, d.y, d.w, {}, c.alpha);
    net.fit_lambda(inf);
    net.fit_lambda(0.1);
    EXPECT_NEAR(net.coefficients[0], c.b0, 1e-5);
    EXPECT_NEAR(net.coefficients[1], c.b1, 1e-5);
    EXPECT_NEAR(net.intercept, 0.0, 1e-12);
    EXPECT_EQ(net.num_nonzero(), 2);
    // Both caches exist and agree with the products of the rows.
    EXPECT_EQ(net.columns[0].cross, (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(net.columns[1].cross, (std::vector<double>{0.5, 0.5}));
  }
}

TEST(ElasticNet, WarmStartOverAPathReachesTheColdStartOptimum) {
  const Correlated d;
  math::Elastic_net walked(d.X, d.y, d.w, {}, 1.0);
  for (double lambda : {inf, 1.5, 1.0, 0.5, 0.25, 0.1}) walked.fit_lambda(lambda);
  EXPECT_NEAR(walked.coefficients[0], 1.0, 1e-5);
  EXPECT_NEAR(walked.coefficients[1], 1.8, 1e-5);
  EXPECT_EQ(walked.lambda, 0.1);
}

// After new weights and prepare(), the sums and caches describe the new problem: the warm
// solver reaches the optimum of a fresh solver built on the new weights (same total weight).
TEST(ElasticNet, PrepareAfterChangingTheWeightsRebuildsSumsAndCaches) {
  const Correlated d;
  Eigen::VectorXd w = d.w;
  math::Elastic_net warm(d.X, d.y, w, {}, 1.0);
  warm.fit_lambda(inf);
  warm.fit_lambda(0.1);
  w = vec({0.4, 0.1, 0.1, 0.4});
  warm.prepare();
  EXPECT_EQ(warm.active, (Active{0, 1}));
  EXPECT_EQ(warm.columns[0].cross.size(), 2u);
  warm.fit_lambda(0.05);

  math::Elastic_net fresh(d.X, d.y, w, {}, 1.0);
  fresh.fit_lambda(inf);
  fresh.fit_lambda(0.05);
  EXPECT_NEAR(warm.coefficients[0], fresh.coefficients[0], 1e-5);
  EXPECT_NEAR(warm.coefficients[1], fresh.coefficients[1], 1e-5);
  EXPECT_EQ(warm.columns[0].cross, fresh.columns[0].cross);
  EXPECT_EQ(warm.columns[1].cross, fresh.columns[1].cross);
}

TEST(ElasticNet, RidgeSolvesThePenalisedNormalEquationsWithTheIntercept) {
  // [X, 1]'[X, 1] + diag(1, 1, 0) = [[3, 1, 2], [1, 3, 2], [2, 2, 3]], right side (5, 6, 7):
  // beta = (0.375, 0.875), b0 = 1.5.
  const Eigen::MatrixXd X = columns({{1, 0, 1}, {0, 1, 1}});
  const Eigen::VectorXd y = vec({1, 2, 4});
  const Eigen::VectorXd w = vec({1, 1, 1});
  math::Elastic_net net(X, y, w, {}, 0.0);
  ASSERT_EQ(net.gram.rows(), 3);
  EXPECT_EQ(net.gram(2, 2), 3.0);
  net.fit_lambda(1.0);
  EXPECT_NEAR(net.coefficients[0], 0.375, 1e-12);
  EXPECT_NEAR(net.coefficients[1], 0.875, 1e-12);
  EXPECT_NEAR(net.intercept, 1.5, 1e-12);
  EXPECT_EQ(net.active, (Active{0, 1}));
  EXPECT_EQ(net.ridge_matrix(0, 0), 3.0);
  EXPECT_EQ(net.ridge_matrix(2, 2), 3.0);  // the intercept is not penalised
}

// Unpenalised columns x and 3x make the system singular. The factorisation takes 3x first, x
// second, and x's pivot comes out as rounding noise (about -4e-15 beside 185): treated as zero
// relative to the largest pivot, x gets coefficient 0 and 3x carries the whole slope. Dividing
// by the noise instead gives (2, -0.1).
TEST(ElasticNet, RidgeTreatsAPivotNegligibleBesideTheLargestAsZero) {
  const std::vector<double> x = {0.1, 0.7, 0.3, 1.9, 2.3};
  std::vector<double> x3;
  for (double v : x) x3.push_back(3.0 * v);
  const Eigen::MatrixXd X = columns({x, x3});
  Eigen::VectorXd y(5);
  for (Eigen::Index i = 0; i < 5; ++i) y[i] = 0.3 + 1.7 * X(i, 0);
  const Eigen::VectorXd w = vec({1, 2, 1, 1, 3});
  math::Elastic_net net(X, y, w, {0.0, 0.0}, 0.0);
  net.fit_lambda(1.0);
  EXPECT_NEAR(net.coefficients[0], 0.0, 1e-9);
  EXPECT_NEAR(net.coefficients[1], 1.7 / 3.0, 1e-9);
  EXPECT_NEAR(net.intercept, 0.3, 1e-9);
  EXPECT_EQ(net.active, (Active{1}));
}

TEST(ElasticNet, PruningRemovesCoefficientsBelowEps) {
  const One_column d;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  net.fit_lambda(1.0 - 1e-8);  // the coefficient would be 1e-8
  EXPECT_EQ(net.coefficients[0], 0.0);
  EXPECT_TRUE(net.active.empty());
  EXPECT_EQ(net.num_nonzero(), 0);

  // One sweep at the same lambda does move it, and activates the column.
  math::Elastic_net swept(d.X, d.y, d.w, {}, 1.0);
  swept.lambda = 1.0 - 1e-8;
  swept.full_sweep();
  EXPECT_GT(swept.coefficients[0], 0.0);
  EXPECT_EQ(swept.active, (Active{0}));
}

TEST(ElasticNet, EntryLambdaDividesTheGradientByFactorAndAlpha) {
  const Correlated d;  // gradients at the zero model: 2 and 1.5
  struct Case {
    double alpha;
    std::vector<double> factors;
    double entry0;
    double entry1;
    double max;
  };
  const Case cases[] = {
      {1.0, {1.0, 2.0}, 2.0, 0.75, 2.0},
      {0.5, {1.0, 1.0}, 4.0, 3.0, 4.0},
      {0.0, {1.0, 1.0}, 2000.0, 1500.0, 2000.0},  // alpha below 0.001 counts as 0.001
      {NaN, {1.0, 1.0}, 2000.0, 1500.0, 2000.0},
      {1.0, {0.0, 1.0}, 0.0, 1.5, 1.5},  // an unpenalised column enters at once
      {1.0, {-1.0, NaN}, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    math::Elastic_net net(d.X, d.y, d.w, c.factors, c.alpha);
    EXPECT_DOUBLE_EQ(net.entry_lambda(0), c.entry0);
    EXPECT_DOUBLE_EQ(net.entry_lambda(1), c.entry1);
    EXPECT_DOUBLE_EQ(net.lambda_max(), c.max);
  }
}

TEST(ElasticNet, NoColumnsFitsTheInterceptOnly) {
  const Eigen::MatrixXd X(2, 0);
  const Eigen::VectorXd y = vec({1, 3});
  const Eigen::VectorXd w = vec({1, 1});
  for (double alpha : {1.0, 0.0}) {
    SCOPED_TRACE(alpha);
    math::Elastic_net net(X, y, w, {}, alpha);
    EXPECT_EQ(net.lambda_max(), 0.0);
    net.fit_lambda(0.5);
    EXPECT_EQ(net.intercept, 2.0);
    EXPECT_EQ(net.num_nonzero(), 0);
    EXPECT_EQ(net.to_string(), alpha == 1.0 ? "lambda: 0.5 alpha: 1 coeffs: 0 mse: 1 b0: 2 b: [ ]"
                                            : "lambda: 0.5 alpha: 0 coeffs: 0 mse: 1 b0: 2 b: [ ]");
  }
}

TEST(ElasticNet, ErrorSkipsRowsWithoutPositiveWeight) {
  const One_column d;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  net.fit_lambda(0.5);
  const Eigen::MatrixXd M = columns({{-1, NaN, 1, 5}});
  const Eigen::VectorXd t = vec({-1, 0, 1, 0});
  EXPECT_EQ(net.mse(M, t, vec({1, 0, 1, -1})), 0.25);
  EXPECT_EQ(net.mse(M, t, vec({2, NaN, 0, 0})), 0.25);
  EXPECT_TRUE(std::isnan(net.mse(M, t, vec({0, -1, NaN, 0}))));
}

TEST(ElasticNet, NonFiniteInputsFallBackInsteadOfSpreading) {
  const One_column d;
  {  // A NaN lambda leaves the coefficients alone but still fits the intercept.
    const Eigen::VectorXd y = vec({1, 3});
    math::Elastic_net net(d.X, y, d.w, {}, 1.0);
    net.set_coefficient(0, 0.5);
    net.fit_lambda(NaN);
    EXPECT_EQ(net.coefficients[0], 0.5);
    EXPECT_EQ(net.intercept, 2.0);
  }
  {  // All weights 0: no candidate is finite, nothing moves; the error is NaN.
    const Eigen::VectorXd w = vec({0, 0});
    math::Elastic_net net(d.X, d.y, w, {}, 1.0);
    net.fit_lambda(inf);
    net.fit_lambda(0.1);
    EXPECT_EQ(net.intercept, 0.0);
    EXPECT_EQ(net.coefficients[0], 0.0);
    EXPECT_TRUE(std::isnan(net.mse(d.X, d.y, w)));
  }
  {  // A NaN response entry: the ridge solution is NaN and becomes 0.
    const Eigen::VectorXd y = vec({NaN, 1});
    math::Elastic_net net(d.X, y, d.w, {}, 0.0);
    net.fit_lambda(1.0);
    EXPECT_EQ(net.coefficients[0], 0.0);
    EXPECT_EQ(net.intercept, 0.0);
    EXPECT_TRUE(net.active.empty());
  }
  {  // set_coefficient ignores values that are not finite.
    math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
    net.set_coefficient(0, inf);
    net.set_coefficient(-1, NaN);
    EXPECT_EQ(net.coefficients[0], 0.0);
    EXPECT_EQ(net.intercept, 0.0);
    EXPECT_TRUE(net.active.empty());
  }
}

TEST(ElasticNet, RejectsAFactorVectorOfAnotherLengthAndMismatchedRows) {
  const One_column d;
  EXPECT_THROW(math::Elastic_net(d.X, d.y, d.w, {1.0, 1.0}, 1.0), std::invalid_argument);
  EXPECT_THROW(math::Elastic_net(d.X, vec({1}), d.w, {}, 1.0), std::invalid_argument);
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  Eigen::VectorXd out;
  EXPECT_THROW(net.predict(Eigen::MatrixXd(2, 0), out), std::invalid_argument);
}

TEST(ElasticNet, LogisticInPlaceMapsEveryValue) {
  std::vector<double> v = {0.0, 2.0, -inf, inf, NaN, 7.0};
  math::logistic_in_place(v.data(), 5);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_DOUBLE_EQ(v[1], 1.0 / (1.0 + std::exp(-2.0)));
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(v[3], 1.0);
  EXPECT_TRUE(std::isnan(v[4]));
  EXPECT_EQ(v[5], 7.0);  // past n
  math::logistic_in_place(nullptr, 0);
}

}  // namespace
