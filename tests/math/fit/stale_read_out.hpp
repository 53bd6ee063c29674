#pragma once
// The check shared by the fits' read-out tests: replay the linear path that a fit walked,
// find the step it kept, and confirm that the kept output reads `column` as 0 while the solver
// still holds a stale coefficient for it, and that both predict alike.

#include "math/fit/elastic_net.hpp"
#include "math/fit/lambda_path.hpp"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cstddef>

namespace fit_test {

inline void expect_stale_column_read_as_zero(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                                             const Eigen::VectorXd& w, double alpha, int count,
                                             double intercept,
                                             const Eigen::VectorXd& coefficients,
                                             Eigen::Index column) {
  math::Elastic_net net(X, y, w, {}, alpha);
  math::Lambda_path path{0, count, true, false};
  bool found = false;
  while (!found && path.next(net)) {
    double b0 = 0.0;
    Eigen::VectorXd b;
    net.read_model(b0, b);
    found = b0 == intercept && b == coefficients;
  }
  ASSERT_TRUE(found);
  ASSERT_NE(net.coefficients[column], 0.0);  // stale inside the solver
  EXPECT_EQ(coefficients[column], 0.0);
  Eigen::VectorXd solver;
  net.predict(X, solver);
  const Eigen::VectorXd recorded = (X * coefficients).array() + intercept;
  EXPECT_LT((recorded - solver).cwiseAbs().maxCoeff(), 1e-15);
}

}  // namespace fit_test
