#pragma once
// Effective degrees of freedom of an elastic-net model: 1 for the intercept plus the trace of
// the ridge-type hat matrix of its weighted active columns. The single fits rank the steps of
// a penalty path by an information criterion over this count.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace math {

// 1 + trace(A M+ A'), where A holds the columns `active` of X with row i multiplied by
// sqrt(w_i), M = A'A plus gamma_j (1 - alpha) lambda on its diagonal, and M+ is the
// pseudo-inverse of M by singular values (those below 2^-52 max(n, k) times the largest count
// as 0). With no ridge share that is 1 plus the numerical rank of the weighted active columns.
// Non-finite inputs give NaN (a negative weight among them). w has an entry per row of X,
// gamma one per column, and every active index is a column of X.
double degrees_of_freedom(const Eigen::MatrixXd& X, const Eigen::VectorXd& w,
                          const std::vector<std::size_t>& active,
                          const std::vector<double>& gamma, double alpha, double lambda);

}  // namespace math
