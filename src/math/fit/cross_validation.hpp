#pragma once
// K-fold cross-validation of the penalty of an elastic-net fit, linear or logistic. The folds
// are weight masks over the shared design matrix, stratified by the weighted target and drawn
// from a fixed generator state, so the same data always gives the same folds and result. One
// model per fold and one on all rows walk the penalty path in lockstep; the step with the
// least mean held-out error chooses which full-data model is returned.

#include "math/fit/elastic_net.hpp"
#include "math/fit/lambda_path.hpp"
#include "math/fit/logistic_elastic_net.hpp"
#include "utility/random.hpp"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace math {

// The generator state every fold set starts from: the 48-bit generator seeded with 1337.
inline constexpr std::uint64_t fold_seed_state = 0x539330E;

// The fold (0 .. f-1) of each of the first n rows, f = K, or 5 when K <= 0. Rows are sorted by
// the key w_i y_i in single precision (NaN last, ties by row index), cut into blocks of f
// consecutive rows, each block shuffled with the caller's generator; sorted position c goes to
// fold c mod f. Folds 0 .. (n mod f)-1 get one row more than the others.
std::vector<std::int32_t> assign_folds(hv::Random_state& state, Eigen::Index n,
                                       const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                                       std::int32_t K);

// The folds of one cross-validation with one model per kept fold. A fold is dropped when its
// training weights or its held-out weights have no entry above 0. Each model refers to its
// own training weights, which therefore keep their address while the set lives (they are
// held through pointers) and are released after the models.
template <class Model>
class Fold_set {
 public:
  // K' = min(K, n) folds from the generator state fold_seed_state; every model gets its own
  // copy of the penalty factors.
  Fold_set(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
           const std::vector<double>& penalty_factors, std::int32_t K, double alpha);
  Fold_set(const Fold_set&) = delete;
  Fold_set& operator=(const Fold_set&) = delete;
  ~Fold_set();

  // The number of kept folds.
  std::size_t size() const { return models_.size(); }
  Model& model(std::size_t k) { return *models_[k]; }
  const Model& model(std::size_t k) const { return *models_[k]; }
  const Eigen::VectorXd& training_weights(std::size_t k) const { return *training_weights_[k]; }
  const Eigen::VectorXd& held_out_weights(std::size_t k) const { return *held_out_weights_[k]; }

  // Fits every model at one penalty, in fold order.
  void fit_lambda(double lambda);

  // The mean of the models' held-out errors (compensated sum), 0 with no kept fold.
  double mean_error() const;

  // The error of kept fold k's model on its held-out weights (the model's mse).
  double held_out_error(std::size_t k) const;

  const Eigen::MatrixXd& X;
  const Eigen::VectorXd& y;
  const Eigen::VectorXd& w;

 private:
  // Declared in this order so that destruction runs models, held-out weights, training
  // weights.
  std::vector<std::unique_ptr<Eigen::VectorXd>> training_weights_;
  std::vector<std::unique_ptr<Eigen::VectorXd>> held_out_weights_;
  std::vector<std::unique_ptr<Model>> models_;
  // Per kept fold, the rows of positive held-out weight: the only rows the linear error
  // reads, so that a step costs one pass over the rows for all folds together.
  std::vector<std::vector<Eigen::Index>> held_out_rows_;
};

template <>
double Fold_set<Elastic_net>::held_out_error(std::size_t k) const;
template <>
double Fold_set<Logistic_elastic_net>::held_out_error(std::size_t k) const;

extern template class Fold_set<Elastic_net>;
extern template class Fold_set<Logistic_elastic_net>;

// Chooses the penalty by K-fold cross-validation (K >= 1) and writes the model fitted on all
// rows at the chosen step: the intercept, and one coefficient per column (0 outside the active
// set). The logistic form writes the linear predictor's model. The path's `index` and `first`
// are rewritten by the walk; a path without steps (count <= 0) leaves the outputs unwritten.
template <class Model>
void cross_validate(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                    double* intercept, Eigen::VectorXd& coefficients, Lambda_path* path,
                    double alpha, const std::vector<double>& penalty_factors, std::int32_t K);

extern template void cross_validate<Elastic_net>(const Eigen::MatrixXd&, const Eigen::VectorXd&,
                                                 const Eigen::VectorXd&, double*,
                                                 Eigen::VectorXd&, Lambda_path*, double,
                                                 const std::vector<double>&, std::int32_t);
extern template void cross_validate<Logistic_elastic_net>(
    const Eigen::MatrixXd&, const Eigen::VectorXd&, const Eigen::VectorXd&, double*,
    Eigen::VectorXd&, Lambda_path*, double, const std::vector<double>&, std::int32_t);

}  // namespace math
