// The ridge branch of the elastic net (alpha exactly 0): the penalised normal equations,
// solved directly. Kept apart so that only this file pays for the factorisation headers.

#include "math/fit/elastic_net.hpp"

#include "math/fit/fit_limits.hpp"

#include <Eigen/Cholesky>

#include <algorithm>
#include <cmath>

namespace math {

void Elastic_net::build_ridge_system() {
  const Eigen::Index n = X.rows();
  const Eigen::Index p = X.cols();
  Eigen::MatrixXd A(n, p + 1);
  A.leftCols(p) = X;
  A.col(p).setOnes();
  Eigen::MatrixXd B = A;
  B.array().colwise() *= w.array();
  gram.noalias() = A.transpose() * B;
  gram_rhs.noalias() = A.transpose() * w.cwiseProduct(y);
}

void Elastic_net::solve_ridge() {
  const Eigen::Index p = X.cols();
  ridge_matrix = gram;
  for (Eigen::Index j = 0; j < p; ++j) {
    ridge_matrix(j, j) += penalty_factors[static_cast<std::size_t>(j)] * lambda * (1.0 - alpha);
  }
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(ridge_matrix);

  // The stages of LDLT's solve, by hand: its own diagonal stage treats a pivot as zero only
  // below the smallest normal double, whereas an unpenalised collinear column must give a zero
  // pivot here relative to the largest one (a pseudo-inverse), not a huge coefficient.
  Eigen::VectorXd x = ldlt.transpositionsP() * gram_rhs;
  ldlt.matrixL().solveInPlace(x);
  const Eigen::VectorXd d = ldlt.vectorD();
  double largest = 0.0;
  for (Eigen::Index i = 0; i < d.size(); ++i) {
    if (std::abs(d[i]) > largest) largest = std::abs(d[i]);
  }
  const double tolerance = std::max(2.220446049250313e-16 * largest, 1.0 / fit_largest);
  for (Eigen::Index i = 0; i < d.size(); ++i) {
    if (std::abs(d[i]) <= tolerance) {
      x[i] = 0.0;
    } else {
      x[i] /= d[i];
    }
  }
  ldlt.matrixU().solveInPlace(x);
  ridge_solution = ldlt.transpositionsP().transpose() * x;

  const auto entry = [this](Eigen::Index i) {
    const double v = ridge_solution[i];
    return std::isfinite(v) ? v : 0.0;
  };
  set_coefficient(-1, entry(p));
  for (Eigen::Index j = 0; j < p; ++j) set_coefficient(j, entry(j));
}

}  // namespace math
