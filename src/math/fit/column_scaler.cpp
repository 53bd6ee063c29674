/*
 * Measures a shift and a scale per column, standardises the data with them and converts the fitted
 * model back. The constructor stores the numbers that apply and unscale both read, so a model has
 * to be unscaled by the object that standardised its data. Both the measuring and the row filter
 * go by positive weights, which keeps unusable rows out of the means and the weight total.
 */
#include "math/fit/column_scaler.hpp"

#include "math/fit/fit_limits.hpp"
#include "math/fit/lane_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace math {
namespace {

// A value x becomes (x - shift) / scale.
struct Shift_scale {
  double shift;
  double scale;
};

// Shift and scale of one column of n values under the row weights w, W being the total of
// the positive weights. The class of the column is decided by its first three distinct
// finite values, so the scan stops early on ordinary data.
Shift_scale measure(const double* v, const double* w, std::int64_t n, double W) {
  double distinct[3];
  int k = 0;
  for (std::int64_t i = 0; i < n && k < 3; ++i) {
    const double x = v[i];
    if (!std::isfinite(x)) continue;
    if (std::find(distinct, distinct + k, x) == distinct + k) distinct[k++] = x;
  }
  // Without a finite value there is nothing to measure; shift 0 and scale 1 leave the column as it
  // is.
  if (k == 0) return {0.0, 1.0};
  // Every finite entry becomes 1 after apply, not 0: the column stays usable as a term.
  if (k == 1) return {distinct[0] - 1.0, 1.0};

  const auto positive = [w](std::int64_t i) { return w[i] > 0.0; };
  const double mean = lane_sum(n, positive, [v, w](std::int64_t i) { return w[i] * v[i]; }) / W;
  double scale;
  // For a 0/1 column with weighted mean 0.1 the scale is 0.5, so the entries become -0.2 and 1.8.
  if (k == 2) {
    // Two values (an indicator column): half their distance, whatever their weights, so a
    // rare value is not blown up by a tiny standard deviation.
    scale = (std::max(distinct[0], distinct[1]) - std::min(distinct[0], distinct[1])) / 2.0;
  } else {
    const double variance = lane_sum(n, positive, [v, w, mean](std::int64_t i) {
                              const double d = v[i] - mean;
                              return w[i] * (d * d);
                            }) / W;
    scale = std::sqrt(variance);
  }
  // The negated comparison also catches a NaN scale, which a plain less-than would let through.
  if (!(scale > fit_eps)) scale = fit_eps;
  return {mean, scale};
}

void require(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

}  // namespace

Column_scaler::Column_scaler(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                             const Eigen::VectorXd& w, bool logistic) {
  const std::int64_t n = X.rows();
  require(y.size() == n && w.size() == n,
          "column scaler: the target and the weights need one entry per row");
  const auto p = static_cast<std::size_t>(X.cols());
  x_shift_.assign(p, 0.0);
  x_scale_.assign(p, 0.0);
  const double* wd = w.data();
  const double W = lane_sum(n, [wd](std::int64_t i) { return wd[i] > 0.0; },
                            [wd](std::int64_t i) { return wd[i]; });
  for (std::size_t j = 0; j < p; ++j) {
    const Shift_scale s = measure(X.col(static_cast<Eigen::Index>(j)).data(), wd, n, W);
    x_shift_[j] = s.shift;
    x_scale_[j] = s.scale;
  }
  // In logistic mode the defaults 0 and 1 make the target arithmetic in apply and unscale do
  // nothing.
  if (!logistic) {
    const Shift_scale s = measure(y.data(), wd, n, W);
    y_shift_ = s.shift;
    y_scale_ = s.scale;
  }
}

void Column_scaler::apply(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w) const {
  require(static_cast<std::size_t>(X.cols()) == x_shift_.size(),
          "column scaler: the matrix has another column count than the scaler");
  require(y.size() == X.rows() && w.size() == X.rows(),
          "column scaler: the target and the weights need one entry per row");
  // Filtering comes first, so the total below adds up finite positive weights and needs no test
  // per row.
  drop_unweighted_rows(X, y, w);
  for (Eigen::Index j = 0; j < X.cols(); ++j) {
    const auto jj = static_cast<std::size_t>(j);
    X.col(j) = (X.col(j).array() - x_shift_[jj]) / x_scale_[jj];
  }
  y = (y.array() - y_shift_) / y_scale_;
  const double* wd = w.data();
  const double total = lane_sum(w.size(), [](std::int64_t) { return true; },
                                [wd](std::int64_t i) { return wd[i]; });
  w *= 1.0 / total;
}

void Column_scaler::unscale(double& intercept, Eigen::VectorXd& coefficients) const {
  require(static_cast<std::size_t>(coefficients.size()) == x_scale_.size(),
          "column scaler: one coefficient per column is needed");
  // Substituting the standardised columns into the model gives slope b * y_scale / x_scale and
  // moves each shift into the intercept. With intercept 0.5, y shift 10, y scale 2 and one
  // coefficient 3 on a column of shift 4 and scale 1.5, the slope is 4 and the intercept 1 + 10 -
  // 16 = -5.
  Compensated_sum sum;
  sum.add(intercept * y_scale_);
  sum.add(y_shift_);
  for (std::size_t j = 0; j < x_scale_.size(); ++j) {
    double& b = coefficients[static_cast<Eigen::Index>(j)];
    // A NaN shift times 0 would still be NaN and spoil the intercept.
    if (b == 0.0) continue;
    b = (b * y_scale_) / x_scale_[j];
    sum.add(-(x_shift_[j] * b));
  }
  intercept = sum.sum;
}

std::vector<double> Column_scaler::inverse_scales() const {
  std::vector<double> out(x_scale_.size());
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = std::abs(1.0 / x_scale_[j]);
  return out;
}

void drop_unweighted_rows(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w) {
  const Eigen::Index n = w.size();
  require(y.size() == n && X.rows() == n,
          "row filter: the matrix, the target and the weights need the same row count");
  Eigen::Index kept = n;
  Eigen::Index i = 0;
  while (i < kept) {
    if (std::isfinite(w[i]) && w[i] > 0.0) {
      ++i;
      continue;
    }
    // i stays put after a move, because the row brought in from the end has not been tested yet.
    // Weights 1, 0, 2, 3 become 1, 3, 2.
    --kept;
    if (kept == i) continue;
    X.row(i) = X.row(kept);
    y[i] = y[kept];
    w[i] = w[kept];
  }
  if (kept == n) return;
  X.conservativeResize(kept, Eigen::NoChange);
  y.conservativeResize(kept);
  w.conservativeResize(kept);
}

}  // namespace math
