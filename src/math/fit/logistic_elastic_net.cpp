/*
 * Fits a two-class model through repeated weighted linear fits: reweight() turns the current
 * linear predictor into a working response and weights, the embedded model is fitted to them, and
 * fit_lambda() alternates the two until the model settles. The working vectors are state shared
 * with the embedded model, so a rewrite has to be followed by linear.prepare(). Predictions pass
 * the linear result through the logistic function, and mse() builds on them both to stop the
 * fitting and to report the error.
 */
#include "math/fit/logistic_elastic_net.hpp"

#include "math/fit/fit_limits.hpp"
#include "math/fit/lane_sum.hpp"
#include "utility/text.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace math {

Logistic_elastic_net::Logistic_elastic_net(const Eigen::MatrixXd& X_, const Eigen::VectorXd& y_,
                                           const Eigen::VectorXd& w_,
                                           std::vector<double> penalty_factors, double alpha)
    : X(X_),
      y(y_),
      w(w_),
      working_response(y_),
      working_weights(w_),
      linear(X_, working_response, working_weights, std::move(penalty_factors), alpha) {
  reweight();
}

void Logistic_elastic_net::reweight() {
  Eigen::VectorXd eta;
  linear.predict(X, eta);
  Eigen::VectorXd p = eta;
  logistic_in_place(p.data(), static_cast<std::size_t>(p.size()));
  for (Eigen::Index i = 0; i < eta.size(); ++i) {
    double pi = p[i];
    double c;
    // Near 0 or 1 the product pi * (1 - pi) vanishes, so c is held at fit_eps to keep the division
    // below from blowing up.
    if (pi > 1.0 - fit_eps) {
      pi = 1.0;
      c = fit_eps;
    } else if (pi < fit_eps) {
      pi = 0.0;
      c = fit_eps;
    } else {
      c = pi * (1.0 - pi);
      // The negated test also catches a NaN pi: c becomes fit_eps, but the response still turns
      // NaN.
      if (!(c > fit_eps)) c = fit_eps;
    }
    const double t = y[i] > 0.0 ? 1.0 : 0.0;
    // With eta = 0, pi is 0.5 and c is 0.25, so a positive row gets the response 0 + 0.5 / 0.25 =
    // 2 and the weight 0.25 * w.
    working_response[i] = eta[i] + (t - pi) / c;
    working_weights[i] = w[i] * c;
  }
  linear.prepare();
}

void Logistic_elastic_net::fit_lambda(double lambda) {
  double b0_old = linear.intercept;
  Eigen::VectorXd beta_old = linear.coefficients;
  double previous_error = std::numeric_limits<double>::infinity();
  for (int iteration = 0; iteration < 100; ++iteration) {
    linear.fit_lambda(lambda);
    // A NaN intercept difference makes the change NaN (which never stops the loop); a NaN
    // coefficient difference never raises it.
    double change = std::abs(linear.intercept - b0_old);
    for (Eigen::Index j = 0; j < beta_old.size(); ++j) {
      const double d = std::abs(linear.coefficients[j] - beta_old[j]);
      if (d > change) change = d;
    }
    if (change < fit_eps) return;
    const double error = mse(X, y, w);
    // The first pass compares with infinity, so no finite error stops it; a NaN error compares
    // false and the loop goes on.
    if (error >= previous_error) return;
    reweight();
    b0_old = linear.intercept;
    beta_old = linear.coefficients;
    previous_error = error;
  }
}

void Logistic_elastic_net::predict(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const {
  linear.predict(M, out);
  logistic_in_place(out.data(), static_cast<std::size_t>(out.size()));
}

double Logistic_elastic_net::predict_row(const Eigen::MatrixXd& M, Eigen::Index i) const {
  return 1.0 / (1.0 + std::exp(-linear.predict_row(M, i)));
}

double Logistic_elastic_net::mse(const Eigen::MatrixXd& M, const Eigen::VectorXd& targets,
                                 const Eigen::VectorXd& v) const {
  if (targets.size() != M.rows() || v.size() != M.rows()) {
    throw std::invalid_argument(
        "logistic elastic net: the targets and the weights need one entry per row");
  }
  Eigen::VectorXd p;
  predict(M, p);
  const double* td = targets.data();
  const double* vd = v.data();
  const double* pd = p.data();
  const auto all = [](std::int64_t) { return true; };
  const double error = lane_sum(M.rows(), all, [td, vd, pd](std::int64_t i) {
    const double d = (td[i] > 0.0 ? 1.0 : 0.0) - pd[i];
    return vd[i] * (d * d);
  });
  // With no rows both sums are 0 and the quotient is NaN.
  const double weight = lane_sum(M.rows(), all, [vd](std::int64_t i) { return vd[i]; });
  return error / weight;
}

std::string Logistic_elastic_net::to_string() const {
  return linear.to_string() + ", logstic_mse: " + hv::format_double("%.4g", mse(X, y, w));
}

}  // namespace math
