#pragma once
// The linear refit of one nested function's additive terms: the search relation is analysed
// once, at construction, for the function whose call a linear (or logistic) regression can
// reach; a refit then splits that function's equation into its terms, evaluates them over the
// data rows and writes intercept + sum of coefficient * term back into the equation.
//
// A refitter only reads the settings and never changes after construction. Every failure is a
// false result (nothing is thrown or reported); a refit that fails may leave probe or
// fixed-function equations in the solution, so callers refit a copy.

#include "evo/engine/fitness_predictor.hpp"
#include "math/expr/expression.hpp"

#include <Eigen/Core>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace math {
class Data_set_view;
struct Lambda_path;
}

namespace evo {

class Engine_settings;
class Solution;

// Whether a call of nested function i can be reached from the root of `e` through element-wise
// operators: the walk does not look below other calls, derivatives, the expression forms of the
// delay and window operators, Require True, the statistics and ids outside the catalogue.
bool contains_function_call(const math::Expression& e, std::int32_t i);

class Term_refitter {
 public:
  // Analyses the settings' relation; the settings must outlive the refitter.
  explicit Term_refitter(const Engine_settings& settings);

  bool enabled() const { return enabled_; }
  std::int32_t function_index() const { return function_index_; }
  bool logistic() const { return logistic_; }
  // The target side and the refitted call (wrapped in a Logistic Function when logistic).
  const math::Expression& lhs() const { return lhs_; }
  const math::Expression& rhs() const { return rhs_; }
  // Sibling functions held at a constant: 0.0 when added, 1.0 when multiplied.
  const std::unordered_map<std::int32_t, double>& fixed_functions() const { return fixed_functions_; }

  // ---- Terms ----

  // The refitted function's equation, simplified and split into its additive terms (`raw`, in
  // the function's own inputs) and the same terms with the call's arguments put in for those
  // inputs (`substituted`). False, and the vectors untouched, when disabled, when the solution
  // does not hold one equation per nested function, or when the call is missing.
  bool collect_terms(const Solution& solution, std::vector<math::Expression>& substituted,
                     std::vector<math::Expression>& raw) const;
  // The substituted form of given raw terms; empty when the call is missing.
  std::vector<math::Expression> collect_terms(const std::vector<math::Expression>& raw) const;
  // Gives the solution one equation per nested function (all Constant 0.0 when it had another
  // count) and sets every fixed function to its constant.
  void apply_fixed_functions(Solution& solution) const;
  // Writes intercept + sum of b_i * term_i (terms with |b_i| <= DBL_EPSILON left out),
  // simplified, into the refitted equation. True when it fits into the program size.
  bool rebuild_equation(const Eigen::VectorXd& coefficients, const std::vector<math::Expression>& raw,
                        Solution& solution, double intercept) const;
  // Writes the full model with the probe coefficients 2.345, 3.345, ... and intercept 1.234:
  // whether a refitted equation of these terms can fit at all.
  bool probe_size(const std::vector<math::Expression>& raw, Solution& solution) const;
  // The input count of the refitted function; only on an enabled refitter.
  std::int32_t num_variables() const;

  // ---- Refit ----

  // The refit of the solution's own terms (penalties by inverse column scale). `folds` -1
  // cross-validates with the default fold count, 0 fits once, k > 0 uses k folds; an empty
  // row list means every usable row of the view.
  bool refit_solution(Solution& solution, const math::Data_set_view& view, std::int32_t folds,
                      const std::vector<Predictor_sample>& rows) const;
  // The refit of given terms in the refitted function's own inputs (adaptive penalties).
  bool refit(Solution& solution, std::vector<math::Expression> raw, const math::Data_set_view& view,
             std::int32_t folds, const std::vector<Predictor_sample>& rows) const;
  // The common steps: fixed functions, constant terms dropped from both vectors, probe, design
  // matrix, scaling, penalty factors, fit, unscaling, rebuild. False when a step fails or the
  // fitted model is not finite.
  bool refit_core(Solution& solution, const math::Data_set_view& view, std::vector<math::Expression>& substituted,
                  std::vector<math::Expression>& raw, std::int32_t folds, double alpha,
                  const math::Lambda_path& path, std::int32_t penalty_mode,
                  const std::vector<Predictor_sample>& rows) const;
  // X (one column per term), y (the target side) and w (the row weights) over the listed rows,
  // grouped by series in series order and in list order within a series. Rows that name no
  // row of the view get NaN in X, y and w; pairs naming no series are left out.
  void build_design_matrix(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w,
                           const math::Data_set_view& view, const std::vector<math::Expression>& substituted,
                           const Solution& solution, const std::vector<Predictor_sample>& rows) const;

 private:
  bool analyse_target();
  bool isolate_call();
  bool unwrap_logistic();
  bool is_function_index(std::int32_t k) const;

  const Engine_settings* settings_;
  math::Expression lhs_;
  math::Expression rhs_;
  std::int32_t function_index_ = -1;
  std::unordered_map<std::int32_t, double> fixed_functions_;
  bool logistic_ = false;
  bool enabled_ = false;
};

}  // namespace evo
