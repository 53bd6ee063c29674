#pragma once
// Two-class regression with the elastic-net penalty by iteratively reweighted least squares:
// an embedded Elastic_net is fitted to a working response and working weights that are
// rewritten from the current model between linear fits. Row i is a positive case when
// y_i > 0, a negative one otherwise (NaN included).
//
// The embedded model refers to this object's own working vectors, so the object is built in
// place and never copied or moved. X, y and w belong to the caller and must outlive it.

#include "math/fit/elastic_net.hpp"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace math {

class Logistic_elastic_net {
 public:
  // Working response and weights start as copies of y and w; the embedded model is built on
  // them (so its total weight is that of w), then reweight() runs once.
  Logistic_elastic_net(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                       const Eigen::VectorXd& w, std::vector<double> penalty_factors,
                       double alpha);
  Logistic_elastic_net(const Logistic_elastic_net&) = delete;
  Logistic_elastic_net& operator=(const Logistic_elastic_net&) = delete;
  Logistic_elastic_net(Logistic_elastic_net&&) = delete;
  Logistic_elastic_net& operator=(Logistic_elastic_net&&) = delete;

  // Rewrites the working problem from the current model and prepares the embedded model;
  // keeps the coefficients, the intercept and lambda.
  void reweight();

  // At most 100 linear fits at `lambda`, from the current model; stops when the model moves
  // by less than 2^-23 or the error on X, y, w stops falling. Nothing is undone.
  void fit_lambda(double lambda);

  // Probabilities 1 / (1 + exp(-eta)) of the rows of M (at least p columns).
  void predict(const Eigen::MatrixXd& M, Eigen::VectorXd& out) const;
  double predict_row(const Eigen::MatrixXd& M, Eigen::Index i) const;

  // Sum over all rows of v_i (t_i - p_i)^2 over the sum of v_i, t_i = 1 when targets_i > 0.
  double mse(const Eigen::MatrixXd& M, const Eigen::VectorXd& targets,
             const Eigen::VectorXd& v) const;

  // Effective degrees of freedom of the current fit under the row weights w (not the working
  // weights), degrees_of_freedom.hpp.
  double degrees_of_freedom() const;

  // The embedded model's text, then ", logstic_mse: " and the error on X, y, w.
  std::string to_string() const;

  const Eigen::MatrixXd& X;
  const Eigen::VectorXd& y;
  const Eigen::VectorXd& w;
  Eigen::VectorXd working_response;
  Eigen::VectorXd working_weights;
  Elastic_net linear;
};

}  // namespace math
