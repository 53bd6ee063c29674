#pragma once
// Weighted linear regression with the elastic-net penalty, one penalty value at a time, by
// greedy coordinate descent over an active set with cached column cross products (or a direct
// ridge solve when the penalty has no L1 share). Consecutive fits warm-start from each other.
//
// The solver reads X, y and w through references: they belong to the caller and must outlive
// it. A caller that changes the values of y or w calls prepare() afterwards. Nothing numeric is
// reported: every non-finite intermediate falls back to the current value (see the .cpp).

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace math {

class Elastic_net {
 public:
  // The descent works on the columns centred about their weighted means (m_j, and m_y for
  // the response), so that the intercept drops out of every coordinate step and is the exact
  // m_y - sum_j b_j m_j at every point; on uncentred columns the intercept and the slopes
  // would be chased one after the other and the stopping rule end the chase early.
  struct Column_stats {
    double sum_wx = 0.0;   // sum of w_i x_ij
    double mean = 0.0;     // m_j = sum_wx / sum of w_i (0 without weight)
    double sum_wxx = 0.0;  // sum of w_i (x_ij - m_j)^2
    double sum_wxy = 0.0;  // sum of w_i (x_ij - m_j) (y_i - m_y)
    // Empty, or p entries: cross[i] = sum over rows of w_r (x_rj - m_j) (x_ri - m_i).
    std::vector<double> cross;
  };

  // An empty factor vector stands for p factors of 1. Throws std::invalid_argument when y or w
  // does not have one entry per row of X, or a non-empty factor vector not one per column.
  Elastic_net(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
              std::vector<double> penalty_factors, double alpha);

  // Recomputes the sums (and the ridge system when alpha is 0) from the current X, y, w,
  // empties every cache and rebuilds `active` from the non-zero coefficients.
  void prepare();

  // Fits at `lambda` from the current model: +inf gives the intercept-only model.
  void fit_lambda(double lambda);

  // The penalty at which column j would leave 0, and the largest of them (never below 0).
  double entry_lambda(std::size_t j) const;
  double lambda_max() const;

  // Active columns with a coefficient other than 0 (NaN counts).
  std::int64_t num_nonzero() const;

  // Predictions on a matrix whose first p columns play the role of X's; only the active
  // columns take part.
  double predict_row(const Eigen::MatrixXd& M, Eigen::Index i) const;
  void predict(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const;

  // Weighted mean squared error over the rows of weight above 0 (NaN when there is none).
  double mse(const Eigen::MatrixXd& M, const Eigen::VectorXd& t, const Eigen::VectorXd& v) const;

  // Effective degrees of freedom of the current fit (degrees_of_freedom.hpp).
  double degrees_of_freedom() const;

  // The model as predict, mse and the degrees of freedom see it, for the callers that keep a
  // fit: the intercept, and the coefficients (resized to p) with 0 for every column outside
  // `active`, whose entry in `coefficients` may be a stale value left by a sweep.
  void read_model(double& intercept_out, Eigen::VectorXd& coefficients_out) const;

  // "lambda: .. alpha: .. coeffs: .. mse: .. b0: .. b: [ .. ]".
  std::string to_string() const;

  // The steps of the descent, open to the path and degrees-of-freedom code.
  double intercept_candidate() const;
  double partial_gradient(std::size_t j) const;
  double coordinate_candidate(std::size_t j) const;
  void set_coefficient(std::ptrdiff_t k, double value);  // k = -1: the intercept
  void activate(std::size_t j);
  void deactivate(std::size_t j);
  double full_sweep();
  double active_step();
  void iterate_active();

  const Eigen::MatrixXd& X;
  const Eigen::VectorXd& y;
  const Eigen::VectorXd& w;
  double alpha;
  double lambda;
  std::vector<double> penalty_factors;
  std::vector<std::size_t> active;
  std::vector<Column_stats> columns;
  double sum_wy = 0.0;
  double sum_w = 0.0;
  double total_weight = 0.0;  // taken once at construction, never refreshed
  Eigen::MatrixXd gram;       // ridge branch: [X, 1]' W [X, 1], the ones column last
  Eigen::MatrixXd ridge_matrix;
  Eigen::VectorXd gram_rhs;   // ridge branch: [X, 1]' W y
  Eigen::VectorXd ridge_solution;
  double intercept = 0.0;
  Eigen::VectorXd coefficients;

 private:
  void build_ridge_system();
  void solve_ridge();
  void prune();
  // predict_row for every row of M, in predict_row's order of operations.
  void row_predictions(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const;
};

// v -> 1 / (1 + exp(-v)) for the first n values.
void logistic_in_place(double* values, std::size_t n);

}  // namespace math
