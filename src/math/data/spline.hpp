#pragma once
// Smoothing splines: one clamped B-spline curve of one variable (`Spline`), fitted to weighted
// points by penalised least squares, and a set of overlapping curves read as one function
// (`Spline_set`), with a raised-cosine passage where two curves overlap.
//
// The linear algebra of the fit lives in the .cpp files; this header stays free of it so that
// the data-set headers can include it cheaply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace math {

class Context;
class Data_set_view;
class Expression;

// One input point of a fit. Points order lexicographically by x, then y, then weight.
struct Spline_point {
  double x = 0.0;
  double y = 0.0;
  double weight = 0.0;

  friend bool operator<(const Spline_point& a, const Spline_point& b) {
    if (a.x < b.x) return true;
    if (b.x < a.x) return false;
    if (a.y < b.y) return true;
    if (b.y < a.y) return false;
    return a.weight < b.weight;
  }
};

// The normal-equation parts of one spline's fit (weighted basis, normal matrix, penalty
// matrix, right-hand side, weighted values). They are computed once by
// `Spline::build_system` and reused by every `Spline::solve`, so that trying another
// smoothing amount costs one decomposition. The matrices are private to the fit.
class Spline_system {
 public:
  Spline_system();
  ~Spline_system();
  Spline_system(Spline_system&&) noexcept;
  Spline_system& operator=(Spline_system&&) noexcept;
  Spline_system(const Spline_system&) = delete;
  Spline_system& operator=(const Spline_system&) = delete;

  struct Parts;

 private:
  friend class Spline;
  std::unique_ptr<Parts> parts_;
};

// One clamped B-spline curve on the closed range [x_min, x_max]. Its value at x is
// y_offset + y_scale * S(u) with u = (x - x_shift) / x_scale and S(u) = sum of
// coefficients[j] * N_(j,degree)(u) over `knots` (normalised units, non-decreasing, the first
// and last degree + 1 entries equal). coefficients.size() == knots.size() - degree - 1.
class Spline {
 public:
  std::vector<double> coefficients;
  double x_min = 0.0;
  double x_max = 0.0;
  double x_shift = 0.0;
  double x_scale = 1.0;
  std::vector<double> knots;
  double y_offset = 0.0;
  double y_scale = 1.0;
  std::int32_t degree = 0;

  // --- Evaluation ---------------------------------------------------------------------------

  double knot(int i) const { return knots[static_cast<std::size_t>(i)]; }
  // N_(i,p)(u) by the Cox-de Boor recursion with spans half-open on the right; a knot
  // difference of at most 1e-10 contributes nothing (the repeated end knots). 0 when basis i
  // of degree p does not fit in the knot vector.
  double basis(int i, int p, double u) const;
  double basis_at(int i, double x) const;
  // The k-th derivative (k >= 1) of N_(i,p) with respect to u.
  double basis_derivative(int i, int k, int p, double u) const;
  // 0 when degree < k, else basis_derivative(i, k, degree, u(x)).
  double basis_derivative_at(int i, int k, double x) const;

  // NaN outside [x_min, x_max] and for a spline without a usable scale or knot vector. At
  // x_max (where every half-open basis function is 0) the curve's limit from the left.
  double value(double x) const;
  // The k-th derivative with respect to x: 0 whenever degree < k (even outside the range),
  // else NaN outside the range and for orders below 1; the limit from the left at x_max.
  double derivative(int k, double x) const;

  // True when the fit left every number finite (and the x scale non-zero); a set passes over
  // splines for which this is false, since they evaluate to NaN.
  bool is_finite() const;

  // --- Fitting ------------------------------------------------------------------------------

  // Sets x_shift, y_offset (means of the middle halves of the sorted x and y values) and
  // x_scale, y_scale (their interquartile ranges, or the hints when these are not 0).
  void normalise(const Spline_point* points, std::size_t n, double x_scale_hint,
                 double y_scale_hint);
  // Sets x_min, x_max and knots for degree p from the distinct x values; needs x_shift and
  // x_scale.
  void place_knots(const Spline_point* points, std::size_t n, int p);
  // Sets degree = min(n, requested degree), normalises, places the knots and fills `system`
  // for the n points (n >= 1, degree >= 1). Weights are clamped at 0 and scaled to mean 1.
  void build_system(const Spline_point* points, std::size_t n, int degree, Spline_system& system,
                    double x_scale_hint, double y_scale_hint);
  // Computes the coefficients for smoothing amount s (penalty weight 10^(15 s - 15)); when
  // `score` is not null, writes the generalised cross-validation score of the fit there.
  void solve(const Spline_system& system, double* score, double s);
  // build_system without hints into a fresh system, then solve.
  void fit(const Spline_point* points, std::size_t n, int degree, double* score, double s);
};

// Overlapping splines read as one function of x. Sets are built once and then only read, so
// any number of threads may evaluate one set at once.
class Spline_set {
 public:
  // In creation order, which decides the blend.
  std::vector<std::unique_ptr<Spline>> splines;

  // NaN for an empty set or where no spline covers x.
  double value(double x) const;
  // The k-th derivative (k from 1 to 10): the two splines' derivatives blended with the same
  // weight as the values.
  double derivative(int k, double x) const;
  // Picks the first two splines whose range holds x, passing over splines that are not
  // finite, and returns the weight of `second`: 0 over the first eighth of their overlap, 1
  // over the last eighth, a raised cosine between. first == second when one spline alone
  // decides; both are 0 (weight 0) when no spline holds x.
  double blend(double x, int& first, int& second) const;

  // --- Building and fitting -----------------------------------------------------------------

  // Replaces the splines and `systems` by one spline and system per segment of the point lists
  // (one list per view series). A single list of at most 1000 points, or of fewer than 2000
  // points over at most 1000 distinct x, gives one spline with scales from its own points;
  // otherwise every list is cut into overlapping segments of at most about 1000 points and
  // 500 distinct x that share the scales of all points. Every list but a single short one is
  // sorted in place.
  void build(std::vector<std::vector<Spline_point>>& lists, int degree,
             std::vector<Spline_system>& systems);
  // Solves every spline with its system for smoothing amount s; with `score`, writes the mean
  // of the splines' cross-validation scores there (NaN for an empty set).
  void fit(const std::vector<Spline_system>& systems, double* score, double s);
  void build_and_fit(std::vector<std::vector<Spline_point>> lists, int degree, double* score,
                     double s);
  // Builds, then searches s from 0.5 for the smallest mean score, and fits the best s found.
  void build_and_fit_auto(std::vector<std::vector<Spline_point>> lists, int degree,
                          double* s_out = nullptr, double* score_out = nullptr);
};

// The finite points (x, y, weight) of every view row, one list per view series in row order;
// each expression is evaluated at the row in double precision (interface form).
std::vector<std::vector<Spline_point>> collect_spline_points(const Data_set_view& view,
                                                             const Expression& x_expr,
                                                             const Expression& y_expr,
                                                             const Expression& weight_expr,
                                                             const Context& context);

// Inside an hv::Cancellation_scope whose flag is set, the builders and fits below throw
// hv::Work_cancelled at their next segment (or next few thousand collected rows).

// A set fitted over the view's rows with smoothing amount s, never null; empty (and `score`
// untouched) when the view has no rows.
std::shared_ptr<Spline_set> make_spline_set(const Data_set_view& view, const Expression& x_expr,
                                            const Expression& y_expr,
                                            const Expression& weight_expr, const Context& context,
                                            double s, int degree, double* score = nullptr);
// The same with the smoothing amount chosen by the cross-validation score; `degree` is k + 1
// for a k-th derivative. With a view without rows neither output is written.
std::shared_ptr<Spline_set> make_auto_spline_set(const Data_set_view& view,
                                                 const Expression& x_expr,
                                                 const Expression& y_expr,
                                                 const Expression& weight_expr,
                                                 const Context& context, int degree,
                                                 double* s_out = nullptr,
                                                 double* score_out = nullptr);

}  // namespace math
