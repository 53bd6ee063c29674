/*
 * Chooses the penalty step whose fold models best predict the rows they were not trained on, and
 * returns the full-data model of that step. Fold_set turns the labels from assign_folds into a
 * training and a held-out weight vector per fold, so no rows of the matrix are copied. In
 * cross_validate the path advances the full model, the fold models are fitted at the same lambda,
 * and their mean error decides whether the full model is copied out. Matrix, target and weights
 * are held by reference and must outlive the fold set.
 */
#include "math/fit/cross_validation.hpp"

#include "math/fit/path_walk.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace math {

std::vector<std::int32_t> assign_folds(hv::Random_state& state, Eigen::Index n,
                                       const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                                       std::int32_t K) {
  const std::int32_t f = K > 0 ? K : 5;
  if (n <= 0) return {};
  if (y.size() < n || w.size() < n) {
    throw std::invalid_argument("folds: the target and the weights need an entry per row");
  }

  struct Record {
    std::int32_t row;
    float key;
  };
  std::vector<Record> records(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i) {
    // Keys that differ only beyond single precision become ties and fall back to row order. Row
    // indices are narrowed to 32 bits, so n has to fit.
    records[static_cast<std::size_t>(i)] = {static_cast<std::int32_t>(i),
                                            static_cast<float>(w[i] * y[i])};
  }
  // Ties go by row index, so the folds do not depend on the sort algorithm of the library.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    // Testing both directions separates a real order from a tie, two NaN keys included.
    if (nan_last_less(a.key, b.key)) return true;
    if (nan_last_less(b.key, a.key)) return false;
    return a.row < b.row;
  });

  const auto block = static_cast<std::size_t>(f);
  // Rows with neighbouring keys share a block and so land in different folds. With n = 7 and f = 3
  // the blocks hold sorted positions 0-2, 3-5 and 6; the last has a single row, draws nothing and
  // goes to fold 0.
  for (std::size_t start = 0; start < records.size(); start += block) {
    const std::size_t m = std::min(block, records.size() - start);
    const auto last = static_cast<std::uint32_t>(m - 1);
    // Each position is swapped with one drawn from the rest of its block. A block of m rows takes
    // m - 1 draws, so the number of draws depends on n and f and not on the data.
    for (std::uint32_t i = 0; i < last; ++i) {
      const std::uint32_t j = hv::random_uint(state, i, last);
      std::swap(records[start + i], records[start + j]);
    }
  }

  std::vector<std::int32_t> folds(static_cast<std::size_t>(n), 0);
  for (std::size_t c = 0; c < records.size(); ++c) {
    // Blocks start at multiples of f, so c % f is the place inside the block after the shuffle.
    folds[static_cast<std::size_t>(records[c].row)] = static_cast<std::int32_t>(c % block);
  }
  return folds;
}

namespace {

// NaN compares false and does not count as positive; an empty vector gives false.
bool any_positive(const Eigen::VectorXd& v) {
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    if (v[i] > 0.0) return true;
  }
  return false;
}

}  // namespace

// The two masks of a fold split w between them: with weights 1, 2, 3 and row 1 in the fold,
// training is 1, 0, 3 and held-out is 0, 2, 0. The member vectors are filled together, so index k
// means the same kept fold in each of them.
template <class Model>
Fold_set<Model>::Fold_set(const Eigen::MatrixXd& X_, const Eigen::VectorXd& y_,
                          const Eigen::VectorXd& w_, const std::vector<double>& penalty_factors,
                          std::int32_t K, double alpha)
    : X(X_), y(y_), w(w_) {
  const Eigen::Index n = X.rows();
  if (y.size() != n || w.size() != n) {
    throw std::invalid_argument("folds: the target and the weights need one entry per row");
  }
  // The cap at n keeps every fold from being without rows; the minimum is taken before narrowing
  // to 32 bits.
  const auto folds_wanted = static_cast<std::int32_t>(std::min<Eigen::Index>(K, n));
  hv::Random_state state = hv::random_state_from_word(fold_seed_state);
  const std::vector<std::int32_t> folds = assign_folds(state, n, y, w, folds_wanted);
  for (std::int32_t fold = 0; fold < folds_wanted; ++fold) {
    auto training = std::make_unique<Eigen::VectorXd>(w);
    auto held_out = std::make_unique<Eigen::VectorXd>(Eigen::VectorXd::Zero(n));
    for (Eigen::Index i = 0; i < n; ++i) {
      if (folds[static_cast<std::size_t>(i)] == fold) {
        (*training)[i] = 0.0;
        (*held_out)[i] = w[i];
      }
    }
    // Without positive held-out weight the error would divide by 0, and one NaN would spoil the
    // mean over all folds.
    if (!any_positive(*training) || !any_positive(*held_out)) continue;
    std::vector<Eigen::Index> rows;
    for (Eigen::Index i = 0; i < n; ++i) {
      if ((*held_out)[i] > 0.0) rows.push_back(i);
    }
    held_out_rows_.push_back(std::move(rows));
    training_weights_.push_back(std::move(training));
    held_out_weights_.push_back(std::move(held_out));
    // The model is built from the stored vector, as the local pointer has been moved from by now.
    // Pushing the weights first is therefore required.
    models_.push_back(
        std::make_unique<Model>(X, y, *training_weights_.back(), penalty_factors, alpha));
  }
}

template <class Model>
Fold_set<Model>::~Fold_set() = default;

// An Elastic_net starts from the coefficients its previous call left, so the result of a step can
// depend on the penalties fitted before it.
template <class Model>
void Fold_set<Model>::fit_lambda(double lambda) {
  for (const auto& model : models_) model->fit_lambda(lambda);
}

// The linear error sums over the rows of positive weight only, so the held-out rows give the
// same terms as the model's mse over all rows (each prediction in predict_row's order of
// operations), added in another order: one pass, four compensated lanes per sum.
template <>
double Fold_set<Elastic_net>::held_out_error(std::size_t k) const {
  const Elastic_net& model = *models_[k];
  const std::vector<Eigen::Index>& rows = held_out_rows_[k];
  const double* v = held_out_weights_[k]->data();
  const double* t = y.data();
  const double* x = X.data();
  const Eigen::Index stride = X.rows();
  const double b0 = model.intercept;
  const std::vector<std::size_t>& active = model.active;
  const double* beta = model.coefficients.data();
  Compensated_sum error[4];
  Compensated_sum weight[4];
  for (std::size_t c = 0; c < rows.size(); ++c) {
    const Eigen::Index i = rows[c];
    double prediction = b0;
    for (std::size_t j : active) {
      // Eigen stores the matrix by columns: with 100 rows, row 5 of column 2 is at 2 * 100 + 5 =
      // 205.
      prediction += x[static_cast<Eigen::Index>(j) * stride + i] * beta[j];
    }
    const double d = t[i] - prediction;
    // The lane follows the position in the held-out list, not the row index, which is why the
    // order of addition differs from mse.
    error[c & 3].add(v[i] * (d * d));
    weight[c & 3].add(v[i]);
  }
  const double e = (error[0].sum + error[1].sum) + (error[2].sum + error[3].sum);
  const double W = (weight[0].sum + weight[1].sum) + (weight[2].sum + weight[3].sum);
  // W is above 0, since the constructor keeps a fold only when it has a positive held-out weight.
  return e / W;
}

// The logistic error counts every row, whatever its weight (a NaN probability on a row of
// weight 0 makes it NaN), so it keeps the model's own pass over all rows.
template <>
double Fold_set<Logistic_elastic_net>::held_out_error(std::size_t k) const {
  return models_[k]->mse(X, y, *held_out_weights_[k]);
}

template <class Model>
double Fold_set<Model>::mean_error() const {
  // With no fold every step scores 0, and as 0 is not below 0 no later step replaces the first
  // one.
  if (models_.empty()) return 0.0;
  Compensated_sum total;
  for (std::size_t k = 0; k < models_.size(); ++k) total.add(held_out_error(k));
  return total.sum / static_cast<double>(models_.size());
}

// held_out_error has no general definition, so another model type needs its own specialisation as
// well as an instantiation here.
template class Fold_set<Elastic_net>;
template class Fold_set<Logistic_elastic_net>;

template <class Model>
void cross_validate(const Eigen::MatrixXd& X, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                    double* intercept, Eigen::VectorXd& coefficients, Lambda_path* path,
                    double alpha, const std::vector<double>& penalty_factors, std::int32_t K) {
  Fold_set<Model> folds(X, y, w, penalty_factors, K, alpha);
  Model full(X, y, w, penalty_factors, alpha);
  const Elastic_net& full_net = linear_part(full);

  double best = std::numeric_limits<double>::infinity();
  std::uint64_t worse = 0;
  path->index = 0;
  path->first = true;
  for (std::uint64_t step = 0; path->next(full); ++step) {
    // full_net refers into the full model, so this reads the lambda of the current step.
    folds.fit_lambda(full_net.lambda);
    const double error = folds.mean_error();
    if (worse_than(error, best)) {
      // Counts the steps judged worse since the last new best. A step that is neither worse nor
      // better leaves the count alone, so the steps need not be consecutive.
      ++worse;
      if (walk_stalled(*path, step, worse, error, best)) break;
    }
    // Step 0 is accepted here whatever its error, so the outputs get a model even when that error
    // is not finite. The strict comparison lets the earlier step win a tie.
    if (step == 0 || best > error) {
      // The copy is made at once because the next step refits the same full model.
      full_net.read_model(*intercept, coefficients);
      best = error;
      worse = 0;
    }
  }
}

template void cross_validate<Elastic_net>(const Eigen::MatrixXd&, const Eigen::VectorXd&,
                                          const Eigen::VectorXd&, double*, Eigen::VectorXd&,
                                          Lambda_path*, double, const std::vector<double>&,
                                          std::int32_t);
template void cross_validate<Logistic_elastic_net>(const Eigen::MatrixXd&, const Eigen::VectorXd&,
                                                   const Eigen::VectorXd&, double*,
                                                   Eigen::VectorXd&, Lambda_path*, double,
                                                   const std::vector<double>&, std::int32_t);

}  // namespace math
