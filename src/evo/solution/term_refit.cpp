// The term refitter's regression: the design matrix of the terms over the chosen rows, the
// scaled elastic-net fit and the rebuilt equation.

#include "evo/engine/fitness_predictor.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/term_refitter.hpp"
#include "math/column/column_rows.hpp"
#include "math/data/data_set_view.hpp"
#include "math/fit/column_scaler.hpp"
#include "math/fit/fit_linear_model.hpp"
#include "math/fit/lambda_path.hpp"
#include "math/row/value_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evo {

namespace {

// Regresses the target side of the search relation on the additive terms of one nested function
// and stores the result as that function's equation. Both entry points prepare the terms in two
// parallel forms, substituted ones to evaluate over the data and raw ones to write back, and hand
// them to refit_core. Column t of X, coefficient t and raw term t belong together from the first
// step to the last, so the two vectors may only change in step. The solution is modified along the
// way, even when the result is false.
constexpr double refit_alpha = 0.01;

math::Lambda_path refit_path() {
  math::Lambda_path path;
  path.index = 0;
  path.count = 100;
  path.first = true;
  path.follow_entries = false;
  return path;
}

// Entry j of an evaluated column (one value for every row when broadcast).
double column_value(const math::Vec<double>& column, std::size_t j) {
  // A nonzero count marks a broadcast column, whose single value holds for every j. Otherwise an
  // entry past the end of the data becomes NaN instead of an out-of-range read.
  if (column.count != 0) return column.value;
  return j < column.data.size() ? column.data[j] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool Term_refitter::refit_solution(Solution& solution, const math::Data_set_view& view, std::int32_t folds,
                                   const std::vector<Predictor_sample>& rows) const {
  if (!enabled_ || solution.equations.size() != settings_->function_options.size()) return false;
  std::vector<math::Expression> substituted, raw;
  if (!collect_terms(solution, substituted, raw)) return false;
  return refit_core(solution, view, substituted, raw, folds, refit_alpha, refit_path(),
                    static_cast<std::int32_t>(math::Penalty_mode::inverse_scale), rows);
}

bool Term_refitter::refit(Solution& solution, std::vector<math::Expression> raw, const math::Data_set_view& view,
                          std::int32_t folds, const std::vector<Predictor_sample>& rows) const {
  // Unlike refit_solution, this accepts a solution with another number of equations, because the
  // terms come from the caller and apply_fixed_functions restores the count.
  if (!enabled_) return false;
  // `raw` is taken by value because refit_core erases constant terms from it. If no call is found
  // the result is empty, and refit_core then rejects any non-empty `raw` by the size mismatch.
  std::vector<math::Expression> substituted = collect_terms(raw);
  return refit_core(solution, view, substituted, raw, folds, refit_alpha, refit_path(),
                    static_cast<std::int32_t>(math::Penalty_mode::adaptive), rows);
}

bool Term_refitter::refit_core(Solution& solution, const math::Data_set_view& view,
                               std::vector<math::Expression>& substituted, std::vector<math::Expression>& raw,
                               std::int32_t folds, double alpha, const math::Lambda_path& path,
                               std::int32_t penalty_mode, const std::vector<Predictor_sample>& rows) const {
  if (!enabled_ || substituted.size() != raw.size()) return false;
  apply_fixed_functions(solution);
  // A term that is the same on every row only moves the intercept.
  for (std::size_t i = substituted.size(); i-- > 0;) {
    // The test looks at the substituted form, since a term that varies in the function's inputs
    // can become constant once the call's arguments are put in. Running from the back keeps the
    // indexes still to be visited valid after an erase.
    if (!substituted[i].is_constant()) continue;
    substituted.erase(substituted.begin() + static_cast<std::ptrdiff_t>(i));
    raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Checked before any data is evaluated, so terms that cannot fit into the program size cost no
  // regression. The probe equation stays in the solution until rebuild_equation overwrites it at
  // the end.
  if (!probe_size(raw, solution)) return false;

  Eigen::MatrixXd X;
  Eigen::VectorXd y, w;
  build_design_matrix(X, y, w, view, substituted, solution, rows);
  const math::Column_scaler scaler(X, y, w, logistic_);
  scaler.apply(X, y, w);
  // Computed from the data after scaling, so this must follow apply. The options keep only a
  // pointer to the vector, which therefore has to live until the fit returns.
  const std::vector<double> factors =
      math::make_penalty_factors(X, y, w, logistic_, scaler, static_cast<math::Penalty_mode>(penalty_mode));
  math::Fit_options options;
  options.path = path;
  options.penalty_factors = &factors;
  options.folds = folds;
  double intercept = 0.0;
  Eigen::VectorXd coefficients = Eigen::VectorXd::Zero(X.cols());
  math::fit_linear_model(X, y, w, logistic_, &intercept, coefficients, alpha, options);
  // The fit ran on scaled columns while the raw terms are unscaled, so the coefficients must be
  // converted back before they are written into the equation.
  scaler.unscale(intercept, coefficients);
  // A target without finite values (log(y) over some y <= 0) gives a model without a value:
  // it must not enter the fronts as a refitted form.
  if (!std::isfinite(intercept) || !coefficients.allFinite()) return false;
  return rebuild_equation(coefficients, raw, solution, intercept);
}

void Term_refitter::build_design_matrix(Eigen::MatrixXd& X, Eigen::VectorXd& y, Eigen::VectorXd& w,
                                        const math::Data_set_view& view,
                                        const std::vector<math::Expression>& substituted, const Solution& solution,
                                        const std::vector<Predictor_sample>& rows) const {
  const std::size_t series_count = view.series.size();
  // A series without a row table counts as empty, so a listed sample for it fails the range check
  // below and gets NaN.
  auto table_size = [&](std::size_t s) -> std::int64_t {
    return s < view.rows.size() ? static_cast<std::int64_t>(view.rows[s].size()) : 0;
  };
  std::vector<std::vector<std::int32_t>> lists(series_count);
  if (!rows.empty()) {
    // A pair naming no series of the view has no list to join.
    for (const Predictor_sample& sample : rows)
      if (sample.series >= 0 && static_cast<std::size_t>(sample.series) < series_count)
        lists[static_cast<std::size_t>(sample.series)].push_back(sample.row);
  } else {
    // Without a row list, the first rows of each series are skipped: with an offset of 3 and 10
    // rows, rows 3 to 9 are used, and a series of 3 rows or fewer adds none. Explicitly listed
    // rows are not subject to this offset.
    const std::int32_t start = std::max(0, settings_->context.max_history_offset);
    for (std::size_t s = 0; s < series_count; ++s)
      for (std::int64_t p = start; p < table_size(s); ++p) lists[s].push_back(static_cast<std::int32_t>(p));
  }
  Eigen::Index total = 0;
  for (const auto& list : lists) total += static_cast<Eigen::Index>(list.size());
  const auto terms = static_cast<Eigen::Index>(substituted.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // resize leaves the entries uninitialised, so the loop below has to write every row, either from
  // an evaluation or as NaN.
  X.resize(total, terms);
  y.resize(total);
  w.resize(total);

  // Released (and its slots uncounted) when the matrix is built.
  math::Value_stack<math::Vec<double>> stack;
  math::Vec<double> column;
  std::vector<std::int32_t> valid;
  std::vector<Eigen::Index> at;
  const math::Context* context = &settings_->context;
  Eigen::Index offset = 0;
  for (std::size_t s = 0; s < series_count; ++s) {
    const std::vector<std::int32_t>& list = lists[s];
    const std::int64_t n = table_size(s);
    valid.clear();
    at.clear();
    for (std::size_t k = 0; k < list.size(); ++k) {
      // Matrix rows follow list positions, not table rows. With offset 5, n = 10 and the list {2,
      // -1, 4}, `valid` becomes {2, 4} and `at` becomes {5, 7}, while matrix row 6 is filled with
      // NaN.
      const Eigen::Index i = offset + static_cast<Eigen::Index>(k);
      const std::int32_t r = list[k];
      if (r >= 0 && r < n) {
        valid.push_back(r);
        at.push_back(i);
        w[i] = view.row_weight(static_cast<std::int32_t>(s), r);
      } else {
        // Only rows of the view are evaluated; this one is dropped by its weight.
        X.row(i).setConstant(nan);
        y[i] = nan;
        w[i] = nan;
      }
    }
    if (!valid.empty()) {
      const auto series = static_cast<std::int32_t>(s);
      // Holds the address of `valid`, so that vector must stay unchanged until the last evaluation
      // of this series.
      const math::View_rows source{&view, series, &valid};
      auto evaluate = [&](const math::Expression& e, auto&& store) {
        math::Expression::evaluate_column_double_set(e, &view, series, &valid, &source, context, solution.equations,
                                                     &stack, &column);
        // `column` is reused by the next evaluation, so its values are copied into the matrix
        // right away.
        for (std::size_t j = 0; j < valid.size(); ++j) store(at[j], column_value(column, j));
      };
      for (Eigen::Index t = 0; t < terms; ++t)
        evaluate(substituted[static_cast<std::size_t>(t)], [&](Eigen::Index i, double v) { X(i, t) = v; });
      evaluate(lhs_, [&](Eigen::Index i, double v) { y[i] = v; });
    }
    offset += static_cast<Eigen::Index>(list.size());
  }
}

}  // namespace evo
