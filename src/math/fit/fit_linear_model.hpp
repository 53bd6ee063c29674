#pragma once
// The entry of the regression routines. Callers work in this order, on data they own:
//   1. build X, y and w;
//   2. construct a Column_scaler from them and apply it (standardised X and y, the rows without
//      a usable weight dropped, weights summing to 1);
//   3. build the penalty factors with make_penalty_factors;
//   4. fit_linear_model on the standardised data;
//   5. Column_scaler::unscale the intercept and coefficients.
// A fit walks the penalty path once and keeps one of its steps: by cross-validation, or by
// the lowest information criterion m ln(error) + 2 df (the single fit).

#include "math/fit/lambda_path.hpp"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace math {

class Column_scaler;

struct Fit_options {
  // Only `count` and `follow_entries` carry the caller's choice: every walk starts at index 0.
  Lambda_path path;
  // One factor per column of X; null or empty stands for factors of 1. Not owned.
  const std::vector<double>* penalty_factors = nullptr;
  // Cross-validation folds; 0 asks for the single fit, a negative value for the default
  // (10 linear, 5 logistic).
  std::int32_t folds = 0;
};

enum class Penalty_mode : std::int32_t {
  uniform = 0,        // every factor 1 (also for every value other than 1 and 2)
  adaptive = 1,       // 1/|b_j| from a cross-validated pre-fit with alpha 0.001
  inverse_scale = 2,  // |1 / x_scale_j| of the column scaler
};

// The penalty factors of a fit on the standardised X, y, w. The scaler is read only in the
// inverse-scale mode, the data only in the adaptive mode; a pre-fit coefficient of at most
// 2^-23 in magnitude (or NaN) gives the factor 2^23.
std::vector<double> make_penalty_factors(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                                         const Eigen::VectorXd& w, bool logistic,
                                         const Column_scaler& scaler, Penalty_mode mode);

// Fits the linear (or, with `logistic`, the logistic) elastic net with L1 share alpha and
// writes its intercept and one coefficient per column of X (0 for columns outside the active
// set; the logistic model on the linear-predictor scale). Both outputs are written whenever
// the path has at least one step (count >= 1); with count <= 0 they are left as they were.
void fit_linear_model(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                      const Eigen::VectorXd& w, bool logistic, double* intercept,
                      Eigen::VectorXd& coefficients, double alpha, Fit_options options);

// The single fit: one walk, keeping the step of the lowest m ln(error) + 2 df (the first step
// unless a later one is strictly lower; NaN never wins), ended early by the stall rule. The
// path record is rewritten by the walk.
void fit_single(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                bool logistic, double* intercept, Eigen::VectorXd& coefficients,
                Lambda_path* path, double alpha, const std::vector<double>* penalty_factors);
void fit_single_linear(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                       const Eigen::VectorXd& w, double* intercept,
                       Eigen::VectorXd& coefficients, Lambda_path* path, double alpha,
                       const std::vector<double>* penalty_factors);
void fit_single_logistic(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                         const Eigen::VectorXd& w, double* intercept,
                         Eigen::VectorXd& coefficients, Lambda_path* path, double alpha,
                         const std::vector<double>* penalty_factors);

}  // namespace math
