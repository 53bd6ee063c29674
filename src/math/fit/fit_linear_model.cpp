/*
 * Fits an elastic-net model by walking a penalty path and keeping one step of it. The fold count
 * decides how the step is picked: zero leads to the single walk scored by an information
 * criterion, anything else to cross-validation. Both linear and logistic models share one
 * templated walk, which reads results through linear_part. Building adaptive penalty factors runs
 * a complete cross-validated fit first, so it calls back into the same entry point with uniform
 * factors.
 */
#include "math/fit/fit_linear_model.hpp"

#include "math/fit/column_scaler.hpp"
#include "math/fit/cross_validation.hpp"
#include "math/fit/fit_limits.hpp"
#include "math/fit/path_walk.hpp"

#include <cmath>
#include <limits>

namespace math {
namespace {

// Null becomes an empty vector, which the model constructor reads as a factor of 1 for each
// column.
std::vector<double> factors_or_empty(const std::vector<double>* penalty_factors) {
  return penalty_factors != nullptr ? *penalty_factors : std::vector<double>{};
}

template <class Model>
void fit_single_form(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                     double* intercept, Eigen::VectorXd& coefficients, Lambda_path* path,
                     double alpha, const std::vector<double>* penalty_factors) {
  Model model(X, y, w, factors_or_empty(penalty_factors), alpha);
  // Rewinds the record so that a path already walked can be used again; count and follow_entries
  // stay as the caller set them.
  path->index = 0;
  path->first = true;
  const double m = static_cast<double>(static_cast<std::int32_t>(X.rows()));
  double best_criterion = std::numeric_limits<double>::infinity();
  double best_error = std::numeric_limits<double>::infinity();
  std::uint64_t stalled = 0;
  for (std::uint64_t step = 0; path->next(model); ++step) {
    const double error = model.mse(X, y, w);
    // An extra degree of freedom costs 2, so it must lower m ln(error) by more than that. With m =
    // 100, error going from 0.50 to 0.49 gives 100 ln(0.98) = -2.02 and just pays; 0.50 to 0.495
    // gives -1.005 and does not.
    const double criterion = m * std::log(error) + 2.0 * model.degrees_of_freedom();
    if (worse_than(criterion, best_criterion) && worse_than(error, best_error)) {
      ++stalled;
      if (walk_stalled(*path, step, stalled, error, best_error)) break;
    }
    // Step 0 is taken whatever its criterion, so the outputs are written even when it is NaN. The
    // model is copied out here because the next step refits the same object.
    if (step == 0 || criterion < best_criterion) {
      linear_part(model).read_model(*intercept, coefficients);
      best_criterion = criterion;
      stalled = 0;
      if (step == 0) {
        best_error = error;
        continue;
      }
    }
    // Error can still fall while the criterion rises, as columns enter; that counts as progress
    // and restarts the stall count.
    if (error < best_error) {
      best_error = error;
      stalled = 0;
    }
  }
}

}  // namespace

void fit_single_linear(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                       const Eigen::VectorXd& w, double* intercept,
                       Eigen::VectorXd& coefficients, Lambda_path* path, double alpha,
                       const std::vector<double>* penalty_factors) {
  fit_single_form<Elastic_net>(X, y, w, intercept, coefficients, path, alpha, penalty_factors);
}

void fit_single_logistic(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                         const Eigen::VectorXd& w, double* intercept,
                         Eigen::VectorXd& coefficients, Lambda_path* path, double alpha,
                         const std::vector<double>* penalty_factors) {
  fit_single_form<Logistic_elastic_net>(X, y, w, intercept, coefficients, path, alpha,
                                        penalty_factors);
}

void fit_single(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                bool logistic, double* intercept, Eigen::VectorXd& coefficients,
                Lambda_path* path, double alpha, const std::vector<double>* penalty_factors) {
  if (logistic) {
    fit_single_logistic(X, y, w, intercept, coefficients, path, alpha, penalty_factors);
  } else {
    fit_single_linear(X, y, w, intercept, coefficients, path, alpha, penalty_factors);
  }
}

void fit_linear_model(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                      const Eigen::VectorXd& w, bool logistic, double* intercept,
                      Eigen::VectorXd& coefficients, double alpha, Fit_options options) {
  std::int32_t K = options.folds;
  // Resolved before the zero test, so a negative count always ends in cross-validation.
  if (K < 0) K = logistic ? 5 : 10;
  if (K == 0) {
    // options was passed by value, so the walk rewrites this local path and not the caller's
    // record.
    fit_single(X, y, w, logistic, intercept, coefficients, &options.path, alpha,
               options.penalty_factors);
    return;
  }
  const std::vector<double> factors = factors_or_empty(options.penalty_factors);
  if (logistic) {
    cross_validate<Logistic_elastic_net>(X, y, w, intercept, coefficients, &options.path, alpha,
                                         factors, K);
  } else {
    cross_validate<Elastic_net>(X, y, w, intercept, coefficients, &options.path, alpha, factors,
                                K);
  }
}

std::vector<double> make_penalty_factors(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                                         const Eigen::VectorXd& w, bool logistic,
                                         const Column_scaler& scaler, Penalty_mode mode) {
  const auto p = static_cast<std::size_t>(X.cols());
  switch (mode) {
    case Penalty_mode::inverse_scale:
      return scaler.inverse_scales();
    case Penalty_mode::adaptive: {
      const std::vector<double> ones(p, 1.0);
      Fit_options pre_fit;
      // A plain schedule of 100 steps after the one at +inf.
      pre_fit.path = Lambda_path{0, 100, true, false};
      pre_fit.penalty_factors = &ones;
      // Negative, not 0, since 0 would select the single fit.
      pre_fit.folds = -1;
      double intercept = 0.0;
      Eigen::VectorXd b = Eigen::VectorXd::Zero(X.cols());
      fit_linear_model(X, y, w, logistic, &intercept, b, 0.001, pre_fit);
      std::vector<double> factors(p);
      for (std::size_t j = 0; j < p; ++j) {
        const double magnitude = std::abs(b[static_cast<Eigen::Index>(j)]);
        // The cap 8388608 is 2^23 = 1 / fit_eps, so factors meet it without a jump at the
        // threshold: a magnitude of 0.25 gives 4, while 0 or NaN fails the comparison and gets the
        // cap, avoiding an infinite or NaN factor.
        factors[j] = magnitude > fit_eps ? 1.0 / magnitude : 8388608.0;
      }
      return factors;
    }
    default:
      return std::vector<double>(p, 1.0);
  }
}

}  // namespace math
