/*
 * Fits a weighted linear elastic net by greedy coordinate descent, moving the one coefficient or
 * intercept that would change most in each step. prepare condenses the rows into column statistics
 * and activate caches cross products, so a descent step reads no rows; prepare must run again when
 * the weights or the response change. fit_lambda starts from the previous coefficients, lets a
 * sweep over the columns choose the active list, iterates on that list and prunes it. The active
 * list, not the coefficient vector, decides which columns take part in gradients and predictions.
 * An alpha of 0 goes to a separate ridge solver.
 */
#include "math/fit/elastic_net.hpp"

#include "math/fit/fit_limits.hpp"
#include "math/fit/lane_sum.hpp"
#include "utility/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace math {
namespace {

bool finite(double v) { return std::isfinite(v); }

}  // namespace

Elastic_net::Elastic_net(const Eigen::MatrixXd& X_, const Eigen::VectorXd& y_,
                         const Eigen::VectorXd& w_, std::vector<double> factors, double alpha_)
    : X(X_),
      y(y_),
      w(w_),
      alpha(alpha_),
      lambda(std::numeric_limits<double>::infinity()),
      penalty_factors(std::move(factors)),
      columns(static_cast<std::size_t>(X_.cols())) {
  const auto p = static_cast<std::size_t>(X.cols());
  if (y.size() != X.rows() || w.size() != X.rows()) {
    throw std::invalid_argument("elastic net: the response and the weights need one entry per row");
  }
  // A factor vector of another length would make every candidate read out of bounds.
  if (!penalty_factors.empty() && penalty_factors.size() != p) {
    throw std::invalid_argument("elastic net: one penalty factor per column is needed");
  }
  const double* wd = w.data();
  // The gradients divide by this total. prepare recomputes sum_w but leaves total_weight as it is
  // set here.
  total_weight = lane_sum(w.size(), [](std::int64_t) { return true; },
                          [wd](std::int64_t i) { return wd[i]; });
  coefficients = Eigen::VectorXd::Zero(X.cols());
  if (penalty_factors.empty()) penalty_factors.assign(p, 1.0);
  active.reserve(p);
  prepare();
}

void Elastic_net::prepare() {
  const Eigen::Index p = X.cols();
  sum_w = w.sum();
  sum_wy = w.dot(y);
  const auto weighted_mean = [this](double sum) {
    // Without positive total weight, or with a sum that is not finite, the mean falls back to 0
    // and the column is left uncentred.
    const double m = sum_w > 0.0 ? sum / sum_w : 0.0;
    return finite(m) ? m : 0.0;
  };
  const double mean_y = weighted_mean(sum_wy);
  for (Eigen::Index j = 0; j < p; ++j) {
    Column_stats& c = columns[static_cast<std::size_t>(j)];
    // sum_wx is taken from the raw column for the intercept; the two sums below use centred
    // values, which removes the intercept from the slope equations. For weights 1, 1, x = 1, 3 and
    // y = 2, 6 they are sum_wxx = 2 and sum_wxy = 4, an unpenalised slope of 2.
    c.sum_wx = (w.array() * X.col(j).array()).sum();
    c.mean = weighted_mean(c.sum_wx);
    const auto x = X.col(j).array() - c.mean;
    c.sum_wxx = (w.array() * x * x).sum();
    c.sum_wxy = (w.array() * x * (y.array() - mean_y)).sum();
  }
  if (alpha == 0.0) build_ridge_system();
  active.clear();
  if (p == 0) return;
  // All caches must be empty before the first activate, which copies entries from other columns'
  // caches and would otherwise pick up products of the old weights.
  for (Column_stats& c : columns) c.cross.clear();
  // Nonzero coefficients survive and are listed again, so the next fit starts from them.
  for (Eigen::Index j = 0; j < p; ++j) {
    if (coefficients[j] != 0.0) activate(static_cast<std::size_t>(j));
  }
}

// The weighted mean of the residuals without the intercept. With the numbers in prepare and slope
// 2 it is (8 - 4 * 2) / 2 = 0. A result that is not finite, as with zero total weight, keeps the
// present intercept.
double Elastic_net::intercept_candidate() const {
  double s = 0.0;
  for (std::size_t k : active) s += columns[k].sum_wx * coefficients[static_cast<Eigen::Index>(k)];
  const double v = (sum_wy - s) / sum_w;
  return finite(v) ? v : intercept;
}

// The gradient for column j with its own contribution left out, computed from cached products.
// Every active column must have its cross cache filled, which activate ensures.
double Elastic_net::partial_gradient(std::size_t j) const {
  double s = 0.0;
  for (std::size_t k : active) {
    if (k != j) s += columns[k].cross[j] * coefficients[static_cast<Eigen::Index>(k)];
  }
  const double g = (columns[j].sum_wxy - s) / total_weight;
  if (finite(g)) return g;
  // Falls back to the gradient that would reproduce the current coefficient if there were no
  // penalty.
  const double h = columns[j].sum_wxx * coefficients[static_cast<Eigen::Index>(j)] / total_weight;
  return finite(h) ? h : 0.0;
}

// The best value of one coefficient while the others stay fixed: soft threshold, then shrinkage.
// With g = 0.8, lambda 0.4, factor 1, alpha 0.5 and sum_wxx / total_weight = 1, t is 0.4 and c is
// 0.2, giving 0.6 / 1.2 = 0.5.
double Elastic_net::coordinate_candidate(std::size_t j) const {
  const double current = coefficients[static_cast<Eigen::Index>(j)];
  const double g = partial_gradient(j);
  const double t = lambda * penalty_factors[j];
  const double c = alpha * t;
  double S;
  if (g > 0.0 && std::abs(g) > c) {
    S = g - c;
  } else if (g < 0.0 && std::abs(g) > c) {
    S = g + c;
  } else if (std::abs(g) <= c) {
    S = 0.0;
  } else {
    return current;  // soft threshold undefined: g is NaN, or g = 0 under a negative threshold
  }
  const double value = S / (columns[j].sum_wxx / total_weight + (1.0 - alpha) * t);
  // A constant column without a ridge share divides by 0; it keeps its current coefficient.
  return finite(value) ? value : current;
}

// Index -1 stands for the intercept. A slope that leaves or reaches 0 also enters or leaves the
// active list, so changes should go through here. Values that are not finite are ignored.
void Elastic_net::set_coefficient(std::ptrdiff_t k, double value) {
  if (!finite(value)) return;
  if (k < 0) {
    intercept = value;
    return;
  }
  double& b = coefficients[static_cast<Eigen::Index>(k)];
  const double old = b;
  b = value;
  if (old == 0.0 && value != 0.0) {
    activate(static_cast<std::size_t>(k));
  } else if (old != 0.0 && value == 0.0) {
    deactivate(static_cast<std::size_t>(k));
  }
}

void Elastic_net::activate(std::size_t j) {
  if (std::find(active.begin(), active.end(), j) != active.end()) return;
  active.push_back(j);
  const std::size_t p = columns.size();
  std::vector<double>& cross = columns[j].cross;
  // The cache outlives deactivate, so a column that comes back costs no new pass over the rows.
  if (cross.size() == p) return;
  cross.resize(p);
  // The products are symmetric: a column whose cache exists already holds this one's entry.
  const auto wx = w.array() * (X.col(static_cast<Eigen::Index>(j)).array() - columns[j].mean);
  for (std::size_t i = 0; i < p; ++i) {
    // This test has to come first: the resize above already made the column's own cache non-empty,
    // and it still holds zeros.
    if (i == j) {
      cross[i] = columns[j].sum_wxx;
    } else if (!columns[i].cross.empty()) {
      cross[i] = columns[i].cross[j];
    } else {
      cross[i] = (wx * (X.col(static_cast<Eigen::Index>(i)).array() - columns[i].mean)).sum();
    }
  }
}

// Erasing keeps the order of the remaining columns, which settles ties in active_step and the
// order of summation.
void Elastic_net::deactivate(std::size_t j) {
  const auto it = std::find(active.begin(), active.end(), j);
  if (it != active.end()) active.erase(it);
}

namespace {

// The greedy choice of a step: the first candidate (the intercept) is taken as the best, and a
// later one replaces it only when its change is strictly larger, so ties go to the earlier
// candidate and a NaN change never wins.
struct Greedy_choice {
  std::ptrdiff_t index;
  double value;
  double change;

  void offer(std::size_t j, double candidate, double current) {
    const double c = std::abs(candidate - current);
    if (c > change) {
      index = static_cast<std::ptrdiff_t>(j);
      value = candidate;
      change = c;
    }
  }
};

}  // namespace

double Elastic_net::full_sweep() {
  // Computed before the list is cleared, because it sums over the active columns.
  const double b0 = intercept_candidate();
  Greedy_choice best{-1, b0, std::abs(b0 - intercept)};
  active.clear();
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // The list grows during the loop, so this candidate sees only the columns admitted earlier in
    // the sweep.
    const double v = coordinate_candidate(j);
    if (v != 0.0) activate(j);
    best.offer(j, v, coefficients[static_cast<Eigen::Index>(j)]);
  }
  set_coefficient(best.index, best.value);
  return best.change;
}

double Elastic_net::active_step() {
  const double b0 = intercept_candidate();
  Greedy_choice best{-1, b0, std::abs(b0 - intercept)};
  for (std::size_t k : active) {
    best.offer(k, coordinate_candidate(k), coefficients[static_cast<Eigen::Index>(k)]);
  }
  // Applied after the loop, since it can change the list the loop walks over.
  set_coefficient(best.index, best.value);
  return best.change;
}

void Elastic_net::iterate_active() {
  // The bound is fixed on entry, and an empty list means no step at all.
  const std::size_t limit = 1000 * active.size();
  for (std::size_t step = 0; step < limit; ++step) {
    if (active_step() < fit_eps) return;
  }
}

void Elastic_net::fit_lambda(double lambda_) {
  lambda = lambda_;
  // The slopes are set to 0 directly. With an infinite lambda and alpha 1, coordinate_candidate
  // would compute 0 times infinity, get NaN and keep the old slope.
  if (lambda > fit_largest) {
    set_coefficient(-1, intercept_candidate());
    for (std::size_t j = 0; j < columns.size(); ++j) {
      set_coefficient(static_cast<std::ptrdiff_t>(j), 0.0);
    }
  } else if (alpha == 0.0) {
    solve_ridge();
  } else {
    // Only the sweep can admit columns; the steps after it move those already listed, so a column
    // left out waits for the next call.
    if (full_sweep() > fit_eps) iterate_active();
  }
  prune();
  // The intercept that belongs to the final slopes, whichever step the descent ended on.
  if (alpha != 0.0) set_coefficient(-1, intercept_candidate());
}

void Elastic_net::prune() {
  bool moved = false;
  // A copy, because deactivate erases from the list during the walk.
  const std::vector<std::size_t> walked = active;
  for (std::size_t k : walked) {
    double& b = coefficients[static_cast<Eigen::Index>(k)];
    if (std::abs(b) < fit_eps || !finite(b)) {
      // Dropping a nonzero coefficient shifts the optimum of the others, hence the second descent.
      // A column listed by the sweep but still at 0 goes without one.
      if (b != 0.0) moved = true;
      b = 0.0;
      deactivate(k);
    }
  }
  if (moved && alpha > 0.0) iterate_active();
}

// The lambda from which the soft threshold holds column j at 0, given the current coefficients of
// the others. A gradient of 0.8 with factor 1 and alpha 0.5 gives 1.6. The floor of 0.001 keeps
// the result usable when alpha is 0, and an unpenalised column returns 0 so that it does not set
// lambda_max.
double Elastic_net::entry_lambda(std::size_t j) const {
  const double b = penalty_factors[j] * (alpha > 0.001 ? alpha : 0.001);
  if (std::isnan(b) || b <= 0.0) return 0.0;
  return std::abs(partial_gradient(j)) / std::max(b, fit_eps);
}

double Elastic_net::lambda_max() const {
  double best = 0.0;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const double e = entry_lambda(j);
    if (e > best) best = e;
  }
  return best;
}

std::int64_t Elastic_net::num_nonzero() const {
  std::int64_t count = 0;
  for (std::size_t k : active) {
    // The list can hold a column whose coefficient is still 0, so its size is not the count.
    if (coefficients[static_cast<Eigen::Index>(k)] != 0.0) ++count;
  }
  return count;
}

double Elastic_net::predict_row(const Eigen::MatrixXd& M, Eigen::Index i) const {
  double s = intercept;
  for (std::size_t k : active) {
    const auto kk = static_cast<Eigen::Index>(k);
    s += M(i, kk) * coefficients[kk];
  }
  return s;
}

// Starts from the intercept and adds the columns in list order as predict_row does. predict adds
// the intercept last, so its results may differ in the final bits.
void Elastic_net::row_predictions(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const {
  out.setConstant(M.rows(), intercept);
  for (std::size_t k : active) {
    const auto kk = static_cast<Eigen::Index>(k);
    out += M.col(kk) * coefficients[kk];
  }
}

namespace {

void require_columns(const Eigen::MatrixXd& M, std::size_t p) {
  // Extra columns are accepted, because the active indices stay below p.
  if (static_cast<std::size_t>(M.cols()) < p) {
    throw std::invalid_argument("elastic net: the matrix has fewer columns than the model");
  }
}

}  // namespace

void Elastic_net::predict(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const {
  require_columns(M, columns.size());
  out.setZero(M.rows());
  for (std::size_t k : active) {
    const auto kk = static_cast<Eigen::Index>(k);
    out += coefficients[kk] * M.col(kk);
  }
  out.array() += intercept;
}

// Weighted mean squared error over the rows of positive weight. Targets 1, 2 with predictions 0, 2
// and weights 3, 1 give 3 / 4 = 0.75; with no positive weight the result is NaN.
double Elastic_net::mse(const Eigen::MatrixXd& M, const Eigen::VectorXd& t,
                        const Eigen::VectorXd& v) const {
  require_columns(M, columns.size());
  if (t.size() != M.rows() || v.size() != M.rows()) {
    throw std::invalid_argument("elastic net: the targets and the weights need one entry per row");
  }
  Eigen::VectorXd predicted;
  row_predictions(M, predicted);
  const double* vd = v.data();
  const double* td = t.data();
  const double* pd = predicted.data();
  const auto positive = [vd](std::int64_t i) { return vd[i] > 0.0; };
  const double error = lane_sum(M.rows(), positive, [vd, td, pd](std::int64_t i) {
    const double d = td[i] - pd[i];
    return vd[i] * (d * d);
  });
  const double weight = lane_sum(M.rows(), positive, [vd](std::int64_t i) { return vd[i]; });
  return error / weight;
}

void Elastic_net::read_model(double& intercept_out, Eigen::VectorXd& coefficients_out) const {
  intercept_out = intercept;
  // Columns outside the list are written as 0, whatever the stored vector holds for them.
  coefficients_out.setZero(coefficients.size());
  for (std::size_t k : active) {
    const auto kk = static_cast<Eigen::Index>(k);
    coefficients_out[kk] = coefficients[kk];
  }
}

std::string Elastic_net::to_string() const {
  const auto g = [](double v) { return hv::format_double("%.4g", v); };
  std::ostringstream s;
  // alpha goes through the stream, and the classic locale keeps its decimal point a dot.
  s.imbue(std::locale::classic());
  s << "lambda: " << g(lambda) << " alpha: " << alpha << " coeffs: " << num_nonzero()
    << " mse: " << g(mse(X, y, w)) << " b0: " << g(intercept) << " b: [ ";
  for (Eigen::Index j = 0; j < coefficients.size(); ++j) s << g(coefficients[j]) << ' ';
  s << ']';
  return s.str();
}

// Maps 0 to 0.5. For a very negative value the exponential overflows to infinity and the result is
// exactly 0; large values round to exactly 1, so callers can meet both ends.
void logistic_in_place(double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) values[i] = 1.0 / (1.0 + std::exp(-values[i]));
}

}  // namespace math
