// The logistic elastic net: the working problem of the zero model, the reweighting clamps, the
// intercept-only Newton steps to the log-odds, the stationarity of a penalised fit, the error
// and the text.

#include "math/fit/logistic_elastic_net.hpp"

#include "fit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using fit_test::columns;
using fit_test::eps;
using fit_test::inf;
using fit_test::NaN;
using fit_test::vec;

TEST(LogisticElasticNet, WorkingProblemAfterConstructionIsPlusMinusTwoAndAQuarterOfTheWeights) {
  const Eigen::MatrixXd X = columns({{0.3, -1, 2, 0.5, 4, 1}});
  const Eigen::VectorXd y = vec({0.5, 7, 0, -3, NaN, 1});  // positive: 0.5, 7, 1
  const Eigen::VectorXd w = vec({1, 2, 0.5, 3, 1, 0.25});
  const math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  EXPECT_EQ(model.working_response, vec({2, 2, -2, -2, -2, 2}));
  EXPECT_EQ(model.working_weights, vec({0.25, 0.5, 0.125, 0.75, 0.25, 0.0625}));
  // The embedded model's total weight is that of w; its sums describe the working problem.
  EXPECT_EQ(model.linear.total_weight, 7.75);
  EXPECT_EQ(model.linear.sum_w, 7.75 / 4);
  EXPECT_EQ(model.linear.sum_wy, 2 * (0.25 + 0.5 + 0.0625) - 2 * (0.125 + 0.75 + 0.25));
  EXPECT_EQ(model.linear.lambda, inf);
  EXPECT_EQ(&model.linear.y, &model.working_response);
  EXPECT_EQ(&model.linear.w, &model.working_weights);
}

TEST(LogisticElasticNet, InterceptOnlyFitReachesTheLogOddsOfTheWeightedShare) {
  const Eigen::MatrixXd X = columns({{1, 2, 3, 4}, {0, 1, 0, 1}});
  const Eigen::VectorXd y = vec({1, 1, 0, 0});
  const Eigen::VectorXd w = vec({1, 2, 1, 0});  // weighted share of positive rows: 3/4
  math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  model.fit_lambda(inf);
  EXPECT_NEAR(model.linear.intercept, std::log(3.0), 1e-9);
  EXPECT_EQ(model.linear.coefficients, vec({0, 0}));
  EXPECT_TRUE(model.linear.active.empty());
  const double p = 0.75;
  EXPECT_NEAR(model.predict_row(X, 2), p, 1e-9);
  // Brier error: (1 (1-p)^2 + 2 (1-p)^2 + 1 p^2 + 0) / 4.
  EXPECT_NEAR(model.mse(X, y, w), (3 * 0.0625 + 0.5625) / 4, 1e-9);
}

TEST(LogisticElasticNet, NoPositiveRowDrivesTheProbabilitiesBelowTheClamp) {
  const Eigen::MatrixXd X = columns({{1, 2, 3}});
  const Eigen::VectorXd y = vec({0, -1, NaN});
  const Eigen::VectorXd w = vec({1, 1, 1});
  math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  model.fit_lambda(inf);
  ASSERT_TRUE(std::isfinite(model.linear.intercept));
  EXPECT_LT(model.predict_row(X, 0), eps);
  // Once every probability counts as 0 the working response is eta itself.
  EXPECT_EQ(model.working_response, Eigen::VectorXd::Constant(3, model.linear.intercept));
  EXPECT_EQ(model.working_weights, Eigen::VectorXd::Constant(3, eps));
}

TEST(LogisticElasticNet, ReweightClampsProbabilitiesAndCurvatures) {
  // One unpenalised column and eta = beta x: choose beta so the rows land on the clamps.
  const double at_lower = std::log(eps / (1 - eps));  // p exactly at, or a hair from, 2^-23
  const Eigen::MatrixXd X = columns({{0.0, 1.0, -40.0, 40.0, at_lower}});
  const Eigen::VectorXd y = vec({1, 1, 1, 0, 1});
  const Eigen::VectorXd w = vec({2, 2, 2, 2, 2});
  math::Logistic_elastic_net model(X, y, w, {0.0}, 1.0);
  model.linear.set_coefficient(0, 1.0);
  model.reweight();
  const Eigen::VectorXd& z = model.working_response;
  const Eigen::VectorXd& v = model.working_weights;
  // eta 0: p 1/2.
  EXPECT_EQ(z[0], 2.0);
  EXPECT_EQ(v[0], 0.5);
  // eta 1: the plain Newton form.
  const double p1 = 1 / (1 + std::exp(-1.0));
  EXPECT_DOUBLE_EQ(z[1], 1 + (1 - p1) / (p1 * (1 - p1)));
  EXPECT_DOUBLE_EQ(v[1], 2 * p1 * (1 - p1));
  // eta -40 on a positive row: p counts as 0 with curvature 2^-23.
  EXPECT_EQ(z[2], -40 + 1 / eps);
  EXPECT_EQ(v[2], 2 * eps);
  // eta 40 on a negative row: p counts as 1.
  EXPECT_EQ(z[3], 40 - 1 / eps);
  EXPECT_EQ(v[3], 2 * eps);
  // Near the lower clamp the curvature p (1 - p) is not above 2^-23 and becomes 2^-23.
  EXPECT_EQ(v[4], 2 * eps);
  // The embedded model sees the new problem and re-adds its non-zero coefficient.
  EXPECT_EQ(model.linear.active, (std::vector<std::size_t>{0}));
  EXPECT_EQ(model.linear.sum_w, v.sum());
  EXPECT_EQ(model.linear.coefficients[0], 1.0);
}

// At the fixed point of the reweighting, the descent's optimality conditions on the working
// problem are those of the penalised logistic loss,
//   (1 / W) sum_i w_i (t_i - p_i) x_ij = lambda alpha sign(beta_j) + lambda (1 - alpha) beta_j,
// when the columns have weighted mean 0 under the working weights (the column gradient leaves
// the intercept out). Rows in mirrored pairs, (x, t) and (-x, 1 - t) with equal weights, keep
// every working-weighted mean at 0 and the intercept at 0.
TEST(LogisticElasticNet, PenalisedFitIsStationaryForTheLogisticLoss) {
  const Eigen::MatrixXd X = columns({{-1.2, 1.2, -0.7, 0.7, 0.3, -0.3, 0.8, -0.8},
                                     {0.5, -0.5, -1.0, 1.0, 1.5, -1.5, 1.0, -1.0}});
  const Eigen::VectorXd y = vec({0, 1, 0, 1, 1, 0, 0, 1});
  const Eigen::VectorXd w = vec({1, 1, 2, 2, 1, 1, 1, 1});
  const double lambda = 0.005;
  const double alpha = 0.7;
  math::Logistic_elastic_net model(X, y, w, {}, alpha);
  model.fit_lambda(inf);
  model.fit_lambda(lambda);
  ASSERT_EQ(model.linear.num_nonzero(), 2) << model.to_string();
  EXPECT_NEAR(model.linear.intercept, 0.0, 1e-12);
  Eigen::VectorXd p;
  model.predict(X, p);
  const Eigen::VectorXd residual = w.cwiseProduct(y - p);
  const double W = w.sum();
  for (Eigen::Index j = 0; j < 2; ++j) {
    const double b = model.linear.coefficients[j];
    const double gradient = X.col(j).dot(residual) / W;
    const double penalty = lambda * alpha * (b > 0 ? 1.0 : -1.0) + lambda * (1 - alpha) * b;
    EXPECT_NEAR(gradient, penalty, 1e-6) << "column " << j;
  }
}

TEST(LogisticElasticNet, ErrorCountsEveryRowAndIsNaNWithoutWeight) {
  const Eigen::MatrixXd X = columns({{1, 2}});
  const Eigen::VectorXd y = vec({1, 0});
  const Eigen::VectorXd w = vec({1, 1});
  const math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  // The zero model predicts 1/2 everywhere; weight -1 still counts.
  EXPECT_EQ(model.mse(X, vec({3, -2}), vec({1, 3})), 0.25);
  EXPECT_EQ(model.mse(X, vec({3, -2}), vec({-1, 3})), 0.25);
  EXPECT_TRUE(std::isnan(model.mse(X, y, vec({0, 0}))));
  Eigen::VectorXd out;
  model.predict(X, out);
  EXPECT_EQ(out, vec({0.5, 0.5}));
}

TEST(LogisticElasticNet, TextIsTheEmbeddedModelsFollowedByTheLogisticError) {
  const Eigen::MatrixXd X = columns({{1, 2}});
  const Eigen::VectorXd y = vec({1, 0});
  const Eigen::VectorXd w = vec({1, 1});
  const math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  // Working response (2, -2) under weights 1/4: the zero model's error on it is 4.
  EXPECT_EQ(model.to_string(),
            "lambda: inf alpha: 1 coeffs: 0 mse: 4 b0: 0 b: [ 0 ], logstic_mse: 0.25");
}

TEST(LogisticElasticNet, FirstFitThatMovesNothingEndsWithoutReweighting) {
  // Balanced classes: the zero model already has the log-odds intercept 0, and the column's
  // gradient is below lambda.
  const Eigen::MatrixXd X = columns({{1, -1, 1, -1}});
  const Eigen::VectorXd y = vec({1, 1, 0, 0});
  const Eigen::VectorXd w = vec({1, 1, 1, 1});
  math::Logistic_elastic_net model(X, y, w, {}, 1.0);
  const Eigen::VectorXd before = model.working_response;
  model.fit_lambda(10.0);
  EXPECT_EQ(model.linear.intercept, 0.0);
  EXPECT_EQ(model.linear.coefficients[0], 0.0);
  EXPECT_EQ(model.working_response, before);
  EXPECT_EQ(model.linear.lambda, 10.0);
}

TEST(LogisticElasticNet, RejectsAFactorVectorOfAnotherLength) {
  const Eigen::MatrixXd X = columns({{1, 2}});
  const Eigen::VectorXd y = vec({1, 0});
  const Eigen::VectorXd w = vec({1, 1});
  EXPECT_THROW(math::Logistic_elastic_net(X, y, w, {1.0, 2.0}, 1.0), std::invalid_argument);
}

}  // namespace
