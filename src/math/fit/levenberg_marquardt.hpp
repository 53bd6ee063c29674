#pragma once
// Nonlinear least squares by Levenberg-Marquardt: minimises 0.5 |r(p)|^2 over the parameters p
// from a start point, given the residuals r and their Jacobian. The damping follows the gain
// ratio of each step (Nielsen's update), scaled per parameter by the largest diagonal of J^T J
// seen so far, so that parameters of very different sizes (a width of 1e-3 beside an amplitude
// of 1e3) move alike. A trial point the residual function cannot evaluate, or whose residuals
// are not all finite, counts as a failed step: the damping grows and the last good point stays.

#include <cstdint>
#include <vector>

namespace math {

// The residuals of a least-squares problem. Never deleted through this interface.
class Residual_func {
 public:
  // Writes the m residuals at `point` into `residuals` (already sized m) and, when `jacobian`
  // is not null, their partial derivatives row by row: entry i * n + k is d r_i / d p_k.
  // False when the point cannot be evaluated; the outputs then mean nothing.
  virtual bool evaluate(const std::vector<double>& point, std::vector<double>& residuals,
                        std::vector<double>* jacobian) = 0;

 protected:
  ~Residual_func() = default;
};

struct Least_squares_options {
  // Accepted or rejected steps, each one linear solve and one residual evaluation.
  std::int32_t iteration_limit = 100;
  // Stop once a step changes no parameter by more than this, relative to its size (plus the
  // same amount absolute).
  double step_tolerance = 1e-15;
  // Stop once the largest gradient entry falls to this.
  double gradient_tolerance = 0.0;
  // Stop after an accepted step that lowered the cost by less than this share of it: with
  // residuals left over, the last steps only chase rounding.
  double cost_tolerance = 1e-14;
  // Stop after this many refused steps in a row: the damping has grown by 2^(k(k+1)/2) and
  // nothing near the point does better.
  std::int32_t refusal_limit = 12;
  // The first damping, relative to each parameter's diagonal entry of J^T J.
  double initial_damping = 1e-3;
};

struct Least_squares_result {
  // The best point found and its cost 0.5 |r|^2; the start and its cost when no step improved
  // on it, the start's cost NaN when the start could not be evaluated.
  std::vector<double> point;
  double cost = 0.0;
  std::int32_t iterations = 0;
  // Calls of the residual function without and with the Jacobian.
  std::int32_t residual_evaluations = 0;
  std::int32_t jacobian_evaluations = 0;
  // Whether some step was accepted.
  bool improved = false;
};

// `residual_count` residuals over start.size() parameters. An empty start or no residuals
// returns the start without calling the function.
Least_squares_result levenberg_marquardt(Residual_func& residuals, const std::vector<double>& start,
                                         std::size_t residual_count, const Least_squares_options& options = {});

}  // namespace math
