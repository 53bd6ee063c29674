// The singular value decomposition lives only here, so that only this file pays for its
// headers.

#include "math/fit/degrees_of_freedom.hpp"

#include "math/fit/elastic_net.hpp"
#include "math/fit/logistic_elastic_net.hpp"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

namespace math {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Visits the weighted active columns A (row i times sqrt(w_i)) a block of rows at a time, so
// that nothing of the size of the rows is allocated.
template <class Visit>
void for_each_row_block(const Eigen::MatrixXd& X, const Eigen::VectorXd& w,
                        const std::vector<std::size_t>& active, Visit&& visit) {
  constexpr Eigen::Index block = 256;
  const Eigen::Index n = X.rows();
  const auto k = static_cast<Eigen::Index>(active.size());
  Eigen::MatrixXd A(std::min(n, block), k);
  Eigen::ArrayXd root_w(A.rows());
  for (Eigen::Index start = 0; start < n; start += block) {
    const Eigen::Index m = std::min(block, n - start);
    root_w.head(m) = w.segment(start, m).array().sqrt();
    for (Eigen::Index j = 0; j < k; ++j) {
      const auto column = static_cast<Eigen::Index>(active[static_cast<std::size_t>(j)]);
      A.col(j).head(m) = X.col(column).segment(start, m).array() * root_w.head(m);
    }
    visit(A.topRows(m));
  }
}

}  // namespace

double degrees_of_freedom(const Eigen::MatrixXd& X, const Eigen::VectorXd& w,
                          const std::vector<std::size_t>& active,
                          const std::vector<double>& gamma, double alpha, double lambda) {
  const auto k = static_cast<Eigen::Index>(active.size());
  if (k == 0) return 1.0;
  const Eigen::Index n = X.rows();
  // The square root of a negative weight is NaN, and so is every entry of the hat matrix.
  for (Eigen::Index i = 0; i < n; ++i) {
    if (w[i] < 0.0) return nan;
  }

  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(k, k);
  for_each_row_block(X, w, active, [&M](const auto& A) {
    M.selfadjointView<Eigen::Lower>().rankUpdate(A.transpose());
  });
  M.triangularView<Eigen::StrictlyUpper>() = M.transpose();
  Eigen::VectorXd ridge(k);
  for (Eigen::Index j = 0; j < k; ++j) {
    ridge[j] = gamma[active[static_cast<std::size_t>(j)]] * ((1.0 - alpha) * lambda);
    M(j, j) += ridge[j];
  }
  // The decomposition gives up on non-finite input, whereas the hat matrix of such input is
  // NaN throughout.
  if (!M.allFinite()) return nan;
  const bool semi_definite = (ridge.array() >= 0.0).all();

  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(M, Eigen::ComputeThinV);
  const Eigen::VectorXd& s = svd.singularValues();
  const Eigen::MatrixXd& V = svd.matrixV();
  double largest = 0.0;
  for (Eigen::Index i = 0; i < s.size(); ++i) largest = std::max(largest, std::abs(s[i]));
  const double threshold =
      2.220446049250313e-16 * static_cast<double>(std::max(n, k)) * largest;

  // trace(A M+ A') = sum over the kept i of |A v_i|^2 / s_i: the trace without the n-by-n
  // matrix. For a positive semi-definite M, |A v_i|^2 = s_i - d_i with d_i = v_i' diag(ridge)
  // v_i, so the share is 1 - d_i / s_i, which needs no rows and is accurate unless the ridge
  // fills most of s_i; those directions (all of them for an indefinite M) take |A v_i|^2 from
  // a second pass over the rows instead.
  double trace = 0.0;
  std::vector<Eigen::Index> from_rows;
  for (Eigen::Index i = 0; i < s.size(); ++i) {
    const double si = std::abs(s[i]);
    // A zero value is never inverted, also when every value is 0 and so is the threshold.
    if (!std::isfinite(si) || si < threshold || si == 0.0) continue;
    const double d = (V.col(i).array().square() * ridge.array()).sum();
    if (semi_definite && d <= 0.5 * s[i]) {
      trace += 1.0 - d / s[i];
    } else {
      from_rows.push_back(i);
    }
  }
  if (!from_rows.empty()) {
    const auto r = static_cast<Eigen::Index>(from_rows.size());
    Eigen::MatrixXd directions(k, r);
    for (Eigen::Index c = 0; c < r; ++c) directions.col(c) = V.col(from_rows[static_cast<std::size_t>(c)]);
    Eigen::VectorXd norms = Eigen::VectorXd::Zero(r);
    for_each_row_block(X, w, active, [&](const auto& A) {
      norms += (A * directions).colwise().squaredNorm().transpose();
    });
    for (Eigen::Index c = 0; c < r; ++c) {
      trace += norms[c] / s[from_rows[static_cast<std::size_t>(c)]];
    }
  }
  return 1.0 + trace;
}

double Elastic_net::degrees_of_freedom() const {
  return math::degrees_of_freedom(X, w, active, penalty_factors, alpha, lambda);
}

double Logistic_elastic_net::degrees_of_freedom() const {
  // The row weights of the problem, not the working weights of the last reweighting.
  return math::degrees_of_freedom(X, w, linear.active, linear.penalty_factors, linear.alpha,
                                  linear.lambda);
}

}  // namespace math
