// Fitting one smoothing spline: normalisation, knot placement, the normal equations and their
// solution for a smoothing amount, with the generalised cross-validation score.
//
// The fit minimises sum of w_i (y_i - S(u_i))^2 + lambda * sum over every knot t_r of
// (S^(p)(t_r))^2 in normalised units, lambda = 10^(15 s - 15).

#include "math/data/spline.hpp"

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace math {

namespace {
using Sparse = Eigen::SparseMatrix<double>;
}  // namespace

struct Spline_system::Parts {
  Sparse weighted_basis;           // n x nb: row i of the basis matrix times w_i
  Eigen::MatrixXd normal_matrix;   // nb x nb: (W B)^T B
  Eigen::MatrixXd penalty_matrix;  // nb x nb: D^T D
  Eigen::VectorXd normal_rhs;      // nb: (W B)^T y
  Eigen::VectorXd weighted_values;  // n: w_i y_i
  // (W B)^T (W B), made once so that the trace of the smoother matrix costs O(nb^2) per
  // trial instead of an n x n product: trace(W B A^-1 (W B)^T) = trace(A^-1 (W B)^T W B).
  Eigen::MatrixXd weighted_gram;
};

Spline_system::Spline_system() : parts_(std::make_unique<Parts>()) {}
Spline_system::~Spline_system() = default;
Spline_system::Spline_system(Spline_system&&) noexcept = default;
Spline_system& Spline_system::operator=(Spline_system&&) noexcept = default;

namespace {

// Ascending with NaN last, so that a stray NaN cannot break the sort.
bool nan_last_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

std::vector<double> sorted_x(const Spline_point* points, std::size_t n) {
  std::vector<double> xs(n);
  for (std::size_t i = 0; i < n; ++i) xs[i] = points[i].x;
  std::sort(xs.begin(), xs.end(), nan_last_less);
  return xs;
}

// The mean of values[q1 .. q3), summed in index order; 0 / 0 when the range is empty.
double middle_mean(const std::vector<double>& values, std::size_t q1, std::size_t q3) {
  double sum = 0.0;
  for (std::size_t i = q1; i < q3; ++i) sum += values[i];
  return sum / static_cast<double>(q3 - q1);
}

// How many of the ascending distinct values `v` survive thinning: of two neighbours closer
// than min_gap the lower one goes, except that the smallest value always stays (then the
// upper one goes). Thinning stops once two values are left.
std::size_t thinned_count(const std::vector<double>& v, double min_gap) {
  if (v.size() <= 2) return v.size();
  std::size_t kept = 1;  // v[0], the smallest, is never erased
  double predecessor = v[0];
  for (std::size_t i = 1; i < v.size(); ++i) {
    const std::size_t remaining = v.size() - i;  // v[i] and everything after it
    if (kept + remaining <= 2) return kept + remaining;
    const double value = v[i];
    if (std::abs(value - predecessor) < min_gap) {
      if (kept == 1) continue;  // the predecessor is the smallest: erase this value instead
      predecessor = value;      // erase the predecessor; this value takes its place
    } else {
      ++kept;
      predecessor = value;
    }
  }
  return kept;
}

// With u and every knot finite, N_(j,p)(u) is exactly 0 unless t_j <= u < t_(j+p+1), and the
// same holds for its derivatives; skipping those terms changes no bit of the result.
bool outside_support(const std::vector<double>& t, int j, int p, double u) {
  return !(t[static_cast<std::size_t>(j)] <= u && u < t[static_cast<std::size_t>(j + p + 1)]);
}

}  // namespace

void Spline::normalise(const Spline_point* points, std::size_t n, double x_scale_hint,
                       double y_scale_hint) {
  std::vector<double> xs = sorted_x(points, n);
  std::vector<double> ys(n);
  for (std::size_t i = 0; i < n; ++i) ys[i] = points[i].y;
  std::sort(ys.begin(), ys.end(), nan_last_less);
  const std::size_t q1 = n / 4;
  const std::size_t q3 = (3 * n) / 4;
  x_shift = middle_mean(xs, q1, q3);
  y_offset = middle_mean(ys, q1, q3);
  x_scale = x_scale_hint != 0.0 ? x_scale_hint : n > 0 ? xs[q3] - xs[q1] : 0.0;
  y_scale = y_scale_hint != 0.0 ? y_scale_hint : n > 0 ? ys[q3] - ys[q1] : 0.0;
}

void Spline::place_knots(const Spline_point* points, std::size_t n, int p) {
  std::vector<double> v = sorted_x(points, n);
  v.erase(std::unique(v.begin(), v.end()), v.end());
  if (v.size() <= 1 && n > 0) {
    const double extra = points[0].x + 1.0;
    if (v.empty() || extra != v[0]) v.push_back(extra);
    std::sort(v.begin(), v.end(), nan_last_less);
  }
  if (v.empty()) {
    knots.clear();
    return;
  }
  x_min = v.front();
  x_max = v.back();

  double min_gap = 0.1 * x_scale / static_cast<double>(v.size());
  if (!(min_gap > 1e-15)) min_gap = 1e-15;
  const std::size_t breakpoints = std::min<std::size_t>(thinned_count(v, min_gap) / 2, 500);

  // Up to `breakpoints` evenly spaced values from x_min to x_max; equal values are one.
  std::set<double> k_set{x_min};
  if (breakpoints >= 3) {
    const double last = static_cast<double>(breakpoints - 1);
    for (std::size_t k = 1; k + 1 < breakpoints; ++k) {
      const double r = static_cast<double>(k) / last;
      k_set.insert((1.0 - r) * x_min + x_max * r);
    }
  }
  k_set.insert(x_max);
  std::vector<double> k_values(k_set.begin(), k_set.end());

  double pad = 0.01 * x_scale / static_cast<double>(k_values.size());
  if (!(pad > 1e-15)) pad = 1e-15;
  x_min -= pad;
  x_max += pad;
  if (k_values.size() < 2) {
    k_values.assign({x_min, x_max});  // x_min == x_max left one value: keep both ends
  } else {
    k_values.front() = x_min;
    k_values.back() = x_max;
  }

  knots.clear();
  knots.reserve(k_values.size() + 2 * static_cast<std::size_t>(std::max(p, 0)));
  for (int i = 0; i < p; ++i) knots.push_back(x_min);
  knots.insert(knots.end(), k_values.begin(), k_values.end());
  for (int i = 0; i < p; ++i) knots.push_back(x_max);
  for (double& t : knots) t = (t - x_shift) / x_scale;
}

void Spline::build_system(const Spline_point* points, std::size_t n, int requested_degree,
                          Spline_system& system, double x_scale_hint, double y_scale_hint) {
  // A negative degree never reaches here; clamping keeps the knot loops in range anyway.
  const int p = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(n), 0,
                                                          std::max(requested_degree, 0)));
  degree = p;
  normalise(points, n, x_scale_hint, y_scale_hint);
  place_knots(points, n, p);

  const auto m = static_cast<Eigen::Index>(knots.size());
  const Eigen::Index nb = std::max<Eigen::Index>(m - p - 1, 0);
  const auto rows = static_cast<Eigen::Index>(n);

  // Weights: non-positive ones count as 0, the rest are scaled to mean 1 (compensated sum).
  Eigen::VectorXd w(rows);
  double sum = 0.0;
  double carry = 0.0;
  for (Eigen::Index i = 0; i < rows; ++i) {
    const double weight = points[i].weight;
    w[i] = weight > 0.0 ? weight : 0.0;
    const double term = w[i] - carry;
    const double next = sum + term;
    carry = (next - sum) - term;
    sum = next;
  }
  w *= static_cast<double>(n) / sum;

  Eigen::VectorXd y(rows);
  for (Eigen::Index i = 0; i < rows; ++i) y[i] = (points[i].y - y_offset) / y_scale;

  // Each row of the basis and penalty matrices has at most p + 1 non-zero entries; keeping
  // them sparse makes the products cost O(n p^2) instead of O(n nb^2) on the same non-zero
  // terms. Where u or a knot is not finite every entry is kept, so NaNs spread as they would
  // through the full products.
  const bool finite_knots = std::all_of(knots.begin(), knots.end(),
                                        [](double t) { return std::isfinite(t); });
  std::vector<Eigen::Triplet<double>> entries;
  for (Eigen::Index i = 0; i < rows; ++i) {
    const double u = (points[i].x - x_shift) / x_scale;
    const bool skip_zeros = finite_knots && std::isfinite(u);
    for (Eigen::Index j = 0; j < nb; ++j) {
      if (skip_zeros && outside_support(knots, static_cast<int>(j), p, u)) continue;
      entries.emplace_back(i, j, basis_at(static_cast<int>(j), points[i].x));
    }
  }
  Sparse basis_matrix(rows, nb);
  basis_matrix.setFromTriplets(entries.begin(), entries.end());

  // The p-th derivative of every basis function at every knot, repeats included.
  entries.clear();
  for (Eigen::Index r = 0; r < m; ++r) {
    const double t = knots[static_cast<std::size_t>(r)];
    for (Eigen::Index j = 0; j < nb; ++j) {
      if (finite_knots && outside_support(knots, static_cast<int>(j), p, t)) continue;
      entries.emplace_back(r, j, basis_derivative(static_cast<int>(j), p, p, t));
    }
  }
  Sparse penalty_rows(m, nb);
  penalty_rows.setFromTriplets(entries.begin(), entries.end());

  Spline_system::Parts& s = *system.parts_;
  s.weighted_basis = w.asDiagonal() * basis_matrix;
  const Sparse weighted_basis_t = s.weighted_basis.transpose();
  s.normal_matrix = Eigen::MatrixXd(weighted_basis_t * basis_matrix);
  s.penalty_matrix = Eigen::MatrixXd(Sparse(penalty_rows.transpose()) * penalty_rows);
  s.normal_rhs = weighted_basis_t * y;
  s.weighted_values = w.cwiseProduct(y);
  s.weighted_gram = Eigen::MatrixXd(weighted_basis_t * s.weighted_basis);
}

void Spline::solve(const Spline_system& system, double* score, double s) {
  const Spline_system::Parts& parts = *system.parts_;
  const double lambda = std::pow(10.0, 15.0 * s - 15.0);
  const Eigen::MatrixXd a = parts.normal_matrix + lambda * parts.penalty_matrix;
  const Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
  Eigen::VectorXd c;
  if (score == nullptr) {
    c = lu.solve(parts.normal_rhs);
  } else {
    const Eigen::MatrixXd a_inverse = lu.inverse();
    c = a_inverse * parts.normal_rhs;
    const Eigen::VectorXd residual = parts.weighted_values - parts.weighted_basis * c;
    double rss = 0.0;
    for (Eigen::Index i = 0; i < residual.size(); ++i) rss += residual[i] * residual[i];
    // trace(A^-1 G) = sum over j, k of A^-1(j, k) * G(k, j).
    const double trace = a_inverse.cwiseProduct(parts.weighted_gram.transpose()).sum();
    const auto n = static_cast<double>(residual.size());
    const double effective = (n - trace) / n;
    *score = (rss / n) / (effective * effective);
  }
  coefficients.assign(c.data(), c.data() + c.size());
}

void Spline::fit(const Spline_point* points, std::size_t n, int requested_degree, double* score,
                 double s) {
  Spline_system system;
  build_system(points, n, requested_degree, system, 0.0, 0.0);
  solve(system, score, s);
}

}  // namespace math
