// A small own Levenberg-Marquardt over Eigen's dense solves rather than Eigen's unsupported
// module: the search needs a failed evaluation (a logarithm of a negative value on some row) to
// be an ordinary rejected step, a hard iteration budget that counts every residual call, and
// the same steps on every machine; a few dozen lines give all three.

#include "math/fit/levenberg_marquardt.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>

namespace math {

namespace {

using Row_major = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

double half_square_sum(const std::vector<double>& r) {
  double s = 0.0;
  for (const double x : r) s += x * x;
  return 0.5 * s;
}

// The state at the current point: cost, J^T J and the gradient J^T r.
struct Linearisation {
  double cost = 0.0;
  Eigen::MatrixXd normal;
  Eigen::VectorXd gradient;
};

void linearise(const std::vector<double>& r, const std::vector<double>& jacobian, std::size_t m, std::size_t n,
               Linearisation& out) {
  const Eigen::Map<const Row_major> J(jacobian.data(), static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(n));
  const Eigen::Map<const Eigen::VectorXd> residuals(r.data(), static_cast<Eigen::Index>(m));
  out.cost = half_square_sum(r);
  out.normal.noalias() = J.transpose() * J;
  out.gradient.noalias() = J.transpose() * residuals;
}

}  // namespace

Least_squares_result levenberg_marquardt(Residual_func& residuals, const std::vector<double>& start,
                                         std::size_t residual_count, const Least_squares_options& options) {
  Least_squares_result result;
  result.point = start;
  const std::size_t n = start.size();
  const std::size_t m = residual_count;
  if (n == 0 || m == 0) return result;

  std::vector<double> r(m);
  std::vector<double> jacobian(m * n);
  ++result.jacobian_evaluations;
  if (!residuals.evaluate(result.point, r, &jacobian) || !all_finite(r) || !all_finite(jacobian)) {
    result.cost = std::numeric_limits<double>::quiet_NaN();
    return result;
  }
  Linearisation here;
  linearise(r, jacobian, m, n, here);
  result.cost = here.cost;

  const auto N = static_cast<Eigen::Index>(n);
  // Per-parameter scale: the largest diagonal of J^T J met so far, never below a small share of
  // the largest, so that a parameter the residuals do not (yet) depend on stays solvable.
  Eigen::VectorXd scale = here.normal.diagonal();
  // The scale carries the units: the damping itself is a pure number.
  double damping = options.initial_damping;
  double growth = 2.0;

  std::vector<double> trial(n);
  std::vector<double> trial_r(m);
  Eigen::MatrixXd system(N, N);
  Eigen::LDLT<Eigen::MatrixXd> solver(N);

  std::int32_t refusals = 0;
  const auto refuse = [&] {
    damping *= growth;
    growth *= 2.0;
    ++refusals;
  };
  while (result.iterations < options.iteration_limit && refusals < options.refusal_limit) {
    if (here.cost == 0.0) break;
    if (here.gradient.cwiseAbs().maxCoeff() <= options.gradient_tolerance) break;
    if (!std::isfinite(damping) || damping > 1e300) break;
    ++result.iterations;

    const double floor = 1e-12 * std::max(scale.maxCoeff(), std::numeric_limits<double>::min());
    system = here.normal;
    for (Eigen::Index k = 0; k < N; ++k) system(k, k) += damping * std::max(scale(k), floor);
    solver.compute(system);
    const Eigen::VectorXd step = solver.solve(-here.gradient);
    if (solver.info() != Eigen::Success || !step.allFinite()) {
      refuse();
      continue;
    }

    bool small = true;
    for (std::size_t k = 0; k < n; ++k) {
      const double h = step(static_cast<Eigen::Index>(k));
      trial[k] = result.point[k] + h;
      if (std::fabs(h) > options.step_tolerance * (std::fabs(result.point[k]) + options.step_tolerance)) small = false;
    }
    if (small) break;

    ++result.residual_evaluations;
    const bool evaluated = residuals.evaluate(trial, trial_r, nullptr) && all_finite(trial_r);
    const double trial_cost = evaluated ? half_square_sum(trial_r) : std::numeric_limits<double>::quiet_NaN();
    // The decrease the linear model predicts: 0.5 h^T (damping D h - g).
    double predicted = 0.0;
    for (Eigen::Index k = 0; k < N; ++k) {
      const double h = step(k);
      predicted += h * (damping * std::max(scale(k), floor) * h - here.gradient(k));
    }
    predicted *= 0.5;
    const double gain = (here.cost - trial_cost) / predicted;

    if (evaluated && trial_cost < here.cost && gain > 0.0) {
      ++result.jacobian_evaluations;
      if (!residuals.evaluate(trial, trial_r, &jacobian) || !all_finite(trial_r) || !all_finite(jacobian)) {
        // The point has a value but no usable slope: no step can start there.
        refuse();
        continue;
      }
      const bool stalled = here.cost - trial_cost < options.cost_tolerance * here.cost;
      result.point = trial;
      result.improved = true;
      linearise(trial_r, jacobian, m, n, here);
      result.cost = here.cost;
      scale = scale.cwiseMax(here.normal.diagonal());
      const double t = 2.0 * gain - 1.0;
      damping *= std::max(1.0 / 3.0, 1.0 - t * t * t);
      growth = 2.0;
      refusals = 0;
      if (stalled) break;
    } else {
      refuse();
    }
  }
  return result;
}

}  // namespace math
