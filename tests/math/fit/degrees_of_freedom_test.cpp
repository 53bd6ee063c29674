// Degrees of freedom against hand-worked cases and against the n-by-n hat matrix, which is
// kept here only: the library takes the trace of the equal k-by-k product.

#include "math/fit/degrees_of_freedom.hpp"

#include "math/fit/elastic_net.hpp"
#include "math/fit/logistic_elastic_net.hpp"
#include "utility/random.hpp"

#include "fit_test_support.hpp"

#include <Eigen/SVD>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using fit_test::columns;
using fit_test::NaN;
using fit_test::vec;

using Active = std::vector<std::size_t>;

// 1 + trace(A V diag(s+) V' A'), the n-by-n hat matrix formed in full. A singular value of 0
// is not inverted (the library's rule for a matrix of zeros, whose threshold is 0 too).
double hat_matrix_form(const Eigen::MatrixXd& X, const Eigen::VectorXd& w, const Active& active,
                       const std::vector<double>& gamma, double alpha, double lambda) {
  const auto k = static_cast<Eigen::Index>(active.size());
  // With no active column only the leading 1 remains. Returning here also keeps an empty matrix
  // away from the decomposition and from maxCoeff below.
  if (k == 0) return 1.0;
  const Eigen::Index n = X.rows();
  // Scaling each row by the square root of its weight makes A'A the weighted cross product X'WX of
  // the active columns. Column j of A is column active[j] of X, so the factors below have to be
  // looked up through active as well.
  Eigen::MatrixXd A(n, k);
  for (Eigen::Index j = 0; j < k; ++j) {
    for (Eigen::Index i = 0; i < n; ++i) {
      A(i, j) = X(i, static_cast<Eigen::Index>(active[static_cast<std::size_t>(j)])) *
                std::sqrt(w[i]);
    }
  }
  Eigen::MatrixXd M = A.transpose() * A;
  for (Eigen::Index j = 0; j < k; ++j) {
    // Only the ridge share of the penalty enters. At alpha 1 or lambda 0 nothing is added, so
    // collinear columns leave M singular and the cut-off below decides the result.
    M(j, j) += gamma[active[static_cast<std::size_t>(j)]] * ((1.0 - alpha) * lambda);
  }
  // With non-negative weights and factors M is symmetric and positive semidefinite, so V serves on
  // both sides of the pseudo-inverse and U is not needed.
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(M, Eigen::ComputeThinV);
  const Eigen::VectorXd s = svd.singularValues();
  // The cut-off is relative to the largest singular value and grows with the longer side of A, not
  // with the size of M.
  const double t = 2.220446049250313e-16 * static_cast<double>(std::max(n, k)) *
                   s.cwiseAbs().maxCoeff();
  Eigen::VectorXd s_plus(k);
  for (Eigen::Index i = 0; i < k; ++i) {
    s_plus[i] = std::isfinite(std::abs(s[i])) && std::abs(s[i]) >= t && s[i] != 0.0 ? 1.0 / s[i] : 0.0;
  }
  const Eigen::MatrixXd V = svd.matrixV();
  const Eigen::MatrixXd H = A * V * s_plus.asDiagonal() * V.transpose() * A.transpose();
  return 1.0 + H.trace();
}

// gamma has one entry per column of X, not per entry of active; expected includes the leading 1.
struct Case {
  const char* name;
  Eigen::MatrixXd X;
  Eigen::VectorXd w;
  Active active;
  std::vector<double> gamma;
  double alpha;
  double lambda;
  double expected;
};

TEST(DegreesOfFreedom, HandWorkedCases) {
  const Eigen::MatrixXd ones4 = columns({{1, 1, 1, 1}});
  // The squares sum to 6.25, so without a penalty all four entries of M are 6.25 and the singular
  // values are 12.5 and 0. Only the first is inverted, the trace is 1 and the result 2.
  const Eigen::MatrixXd twins = columns({{1, 2, -1, 0.5}, {1, 2, -1, 0.5}});
  const Eigen::MatrixXd near_twins = columns({{1, 2, -1, 0.5}, {1, 2, -1, 0.5 + 1e-17}});
  const Case cases[] = {
      {"no active column", twins, vec({1, 1, 1, 1}), {}, {1, 1}, 0.5, 2.0, 1.0},
      // M = 4 + 4 = 8: 1 + 4 / 8.
      {"one column under ridge", ones4, vec({1, 1, 1, 1}), {0}, {1}, 0.0, 4.0, 1.5},
      {"a row of weight 0 adds nothing", columns({{1, 1, 1, 1, 7}}), vec({1, 1, 1, 1, 0}), {0},
       {1}, 0.0, 4.0, 1.5},
      // The factor scales the ridge term: M = 4 + 2 * 4 = 12, 1 + 4 / 12.
      {"factor 2", ones4, vec({1, 1, 1, 1}), {0}, {2}, 0.0, 4.0, 1.0 + 4.0 / 12.0},
      {"pure L1: identical columns count once", twins, vec({1, 1, 1, 1}), {0, 1}, {1, 1}, 1.0,
       5.0, 2.0},
      {"lambda 0: identical columns count once", twins, vec({1, 1, 1, 1}), {1, 0}, {1, 1}, 0.0,
       0.0, 2.0},
      {"numerically collinear columns count once", near_twins, vec({1, 1, 1, 1}), {0, 1},
       {1, 1}, 1.0, 0.0, 2.0},
      {"independent columns without penalty", columns({{1, 0, 0}, {0, 1, 0}}), vec({1, 1, 1}),
       {0, 1}, {1, 1}, 0.0, 0.0, 3.0},
      {"every weight 0", ones4, vec({0, 0, 0, 0}), {0}, {1}, 1.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(math::degrees_of_freedom(c.X, c.w, c.active, c.gamma, c.alpha, c.lambda),
                     c.expected);
  }
}

TEST(DegreesOfFreedom, NonFiniteInputsGiveNaN) {
  const Eigen::MatrixXd X = columns({{1, 2, 3}});
  // The three calls spoil one input each: a weight whose square root is NaN, a penalty factor, and
  // an entry of X.
  EXPECT_TRUE(std::isnan(math::degrees_of_freedom(X, vec({1, -1, 1}), {0}, {1}, 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(math::degrees_of_freedom(X, vec({1, 1, 1}), {0}, {NaN}, 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(
      math::degrees_of_freedom(columns({{1, NaN, 3}}), vec({1, 1, 1}), {0}, {1}, 0.0, 1.0)));
}

// Random problems of up to 30 rows and 4 active columns, some with collinear columns, zero
// weights or no ridge share.
TEST(DegreesOfFreedom, KByKFormEqualsTheHatMatrixForm) {
  // The fixed seed repeats the same 300 problems on every run, so a reported trial number can be
  // reproduced. Adding or removing a draw changes all the problems after it.
  hv::Random_state g(4242);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = hv::random_int(g, 1, 30);
    const int p = hv::random_int(g, 1, 5);
    Eigen::MatrixXd X(n, p);
    Eigen::VectorXd w(n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < p; ++j) X(i, j) = 2.0 * hv::random_uniform01(g) - 1.0;
      // Zero weights get a draw of their own because a uniform draw would hardly ever give exactly
      // 0.
      w[i] = hv::random_int(g, 0, 5) == 0 ? 0.0 : hv::random_uniform01(g);
    }
    // Trials such as 15, divisible by 5 and by 3, can join collinear columns with alpha 1, so that
    // no ridge term hides the singular M.
    if (p >= 2 && trial % 5 == 0) X.col(1) = 3.0 * X.col(0);
    Active all(static_cast<std::size_t>(p));
    for (int j = 0; j < p; ++j) all[static_cast<std::size_t>(j)] = static_cast<std::size_t>(j);
    // Shuffling puts the active columns in arbitrary order, and with five columns one is left out.
    // Reading a factor by position instead of by column would then show up.
    for (std::size_t i = all.size(); i > 1; --i) {
      std::swap(all[i - 1], all[hv::random_uint(g, 0, static_cast<std::uint32_t>(i - 1))]);
    }
    const Active active(all.begin(), all.begin() + std::min(p, 4));
    std::vector<double> gamma(static_cast<std::size_t>(p));
    for (double& v : gamma) v = hv::random_uniform01(g) * 2.0;
    const double alpha = trial % 3 == 0 ? 1.0 : hv::random_uniform01(g);
    const double lambda = trial % 7 == 0 ? 0.0 : hv::random_uniform01(g);
    const double expected = hat_matrix_form(X, w, active, gamma, alpha, lambda);
    const double got = math::degrees_of_freedom(X, w, active, gamma, alpha, lambda);
    // The trace is not negative, so the expected value is about 1 or more and the relative
    // tolerance cannot shrink towards 0.
    EXPECT_NEAR(got, expected, 1e-12 * std::abs(expected));
  }
}

TEST(DegreesOfFreedom, ModelsPassTheirOwnFieldsAndTheLogisticOneItsRowWeights) {
  const Eigen::MatrixXd X = columns({{-1, 1, 2, -2, 0.5}, {1, 1, -1, 0, 2}});
  const Eigen::VectorXd y = vec({0, 1, 1, 0, 1});
  const Eigen::VectorXd w = vec({0.1, 0.3, 0.2, 0.25, 0.15});

  math::Elastic_net net(X, y, w, {1.0, 0.5}, 0.3);
  net.fit_lambda(0.01);
  // An empty active set would give 1 whatever the weights, so the comparison needs both columns in
  // the model.
  ASSERT_EQ(net.active.size(), 2u);
  EXPECT_EQ(net.degrees_of_freedom(),
            math::degrees_of_freedom(X, w, net.active, {1.0, 0.5}, 0.3, 0.01));

  math::Logistic_elastic_net logistic(X, y, w, {1.0, 0.5}, 0.3);
  logistic.fit_lambda(0.01);
  const math::Elastic_net& inner = logistic.linear;
  ASSERT_EQ(inner.active.size(), 2u);
  const double with_w = math::degrees_of_freedom(X, w, inner.active, {1.0, 0.5}, 0.3, 0.01);
  EXPECT_EQ(logistic.degrees_of_freedom(), with_w);
  // The two weightings must give different values here, or the equality above could not tell which
  // of them the model had passed.
  EXPECT_NE(with_w, math::degrees_of_freedom(X, logistic.working_weights, inner.active,
                                             {1.0, 0.5}, 0.3, 0.01));
}

}  // namespace
