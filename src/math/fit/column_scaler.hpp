#pragma once
// Standardisation of a weighted regression problem before a fit and the mapping of the fitted
// model back to the units of the data. Order of use: construct from the unfiltered data,
// apply, fit, unscale.

#include <Eigen/Core>

#include <vector>

namespace math {

class Column_scaler {
 public:
  // Measures a shift and a scale for every column of X and, unless `logistic`, for y (in
  // logistic mode y keeps shift 0 and scale 1: it holds classes, not a quantity). All rows
  // count, also those apply removes later. Throws std::invalid_argument when y or w does not
  // have one entry per row of X.
  Column_scaler(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                bool logistic);

  // Removes the rows without a usable weight (drop_unweighted_rows), standardises X and y in
  // place and scales the weights to sum 1. Throws std::invalid_argument when X does not have
  // the scaler's column count or y, w do not match its rows.
  void apply(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w) const;

  // Turns a model fitted on applied data into the units of the unscaled data. Coefficients
  // equal to 0 stay exactly 0 and their column's shift is ignored.
  void unscale(double& intercept, Eigen::VectorXd& coefficients) const;

  // abs(1 / scale) per column: the penalty factors of the inverse-scale mode.
  std::vector<double> inverse_scales() const;

  double y_shift() const { return y_shift_; }
  double y_scale() const { return y_scale_; }
  const std::vector<double>& x_shift() const { return x_shift_; }
  const std::vector<double>& x_scale() const { return x_scale_; }

 private:
  double y_shift_ = 0.0;
  double y_scale_ = 1.0;
  std::vector<double> x_shift_;
  std::vector<double> x_scale_;
};

// Removes every row whose weight is not finite or not above 0 from X, y and w: the last kept
// row moves into each hole, so the kept rows keep their values but not their order. X is
// reallocated once, only when a row went.
void drop_unweighted_rows(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w);

}  // namespace math
