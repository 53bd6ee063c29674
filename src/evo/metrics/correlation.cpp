#include "evo/metrics/correlation.hpp"

#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/row_walk.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evo {
namespace {

constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

// Below this deviation a side counts as without spread in the minimise form.
constexpr double least_deviation = 0.00001;

// The largest value of the scaled log difference of metric 9.
constexpr double hybrid_log_cap = 2.0;

}  // namespace

void Correlation_accumulator::add(double w, double lhs, double rhs) {
  math::compensated_add(weight_sum, weight_carry, w);
  const double q = w / weight_sum;
  const double dl = lhs - lhs_mean;
  const double dr = rhs - rhs_mean;
  lhs_mean += q * dl;
  rhs_mean += q * dr;
  const double el = lhs - lhs_mean;
  const double er = rhs - rhs_mean;
  lhs_variance += q * (dl * el - lhs_variance);
  rhs_variance += q * (dr * er - rhs_variance);
  covariance += q * (dr * el - covariance);
}

double Correlation_accumulator::value(bool minimise) const {
  const double sl = std::sqrt(lhs_variance);
  const double sr = std::sqrt(rhs_variance);
  double r = covariance / (sr * sl);
  if (!minimise) {
    if (!(sl > 0.0) || !(sr > 0.0)) return 0.0;
    if (std::isnan(r)) return qnan;
    return std::clamp(r, -1.0, 1.0);
  }
  // An r above 1 is rounding: it is folded back below 1, so that it costs what its excess
  // would cost below.
  if (r > 1.0) r = 1.0 - (r - 1.0);
  double e;
  if (sl < least_deviation || sr < least_deviation) {
    // A side that barely varies must never look like a good correlation.
    e = std::isfinite(r) ? std::fabs(1.0 - (r - 1.0)) : 2.0;
  } else {
    e = std::fabs(1.0 - r);
  }
  const double g = std::fabs(sl - sr);
  const double h = std::fabs(lhs_mean - rhs_mean);
  return 0.001 * std::log((1.0 + g * g) + h * h) + e;
}

void Hybrid_correlation_accumulator::add(double w, double lhs, double rhs) {
  Correlation_accumulator::add(w, lhs, rhs);
  math::compensated_add(error_sum, error_carry, w * std::fabs(lhs - rhs));
  math::compensated_add(error_weight_sum, error_weight_carry, w);
}

double Hybrid_correlation_accumulator::value() const {
  const double sl = std::sqrt(lhs_variance);
  const double sr = std::sqrt(rhs_variance);
  const double r = covariance / (sr * sl);
  double a = 0.0;
  double b = 2.0;
  double c = 0.0;
  if (sl > 0.0 && sr > 0.0) {
    if (std::isnan(r)) return qnan;
    if (r >= 1.0) {
      a = 1.0;
      b = 0.0;
      c = 1.0;
    } else if (r >= 0.0) {
      a = r * r;
      b = (1.0 - a) * 2.0;
      c = r;
    } else if (r > -1.0) {
      c = r;
    } else {
      c = -1.0;
    }
  }
  double s = (std::isnan(sl) || std::isnan(sr)) ? qnan : std::min(sl, sr);
  if (s < 1.0) s = 1.0;
  const double m = error_sum / error_weight_sum;
  double L = std::log(1.0 + m / s);
  if (L > hybrid_log_cap) L = hybrid_log_cap;
  double v = a * L + b;
  if (c < 0.0) v -= c;
  return v;
}

void Rank_correlation_state::reserve(std::size_t n) {
  lhs_entries.reserve(n);
  rhs_entries.reserve(n);
  weights.reserve(n);
}

void Rank_correlation_state::add(double w, double lhs, double rhs) {
  if (failed) return;
  // The row that fails is still recorded; no value is formed from a failed state.
  if (!std::isfinite(lhs) || !std::isfinite(rhs)) failed = true;
  lhs_entries.push_back({lhs, static_cast<std::int32_t>(lhs_entries.size()), 0});
  rhs_entries.push_back({rhs, static_cast<std::int32_t>(rhs_entries.size()), 0});
  weights.push_back(w);
  values.add(w, lhs, rhs);
}

namespace {

// Puts a list sorted by value back in key order. The keys of a walk are 0 .. n - 1, so each
// entry can be swapped straight to its place, in linear time instead of a second sort; a
// list whose keys are not such a permutation is sorted by key instead.
void restore_walk_order(std::vector<Rank_entry>& entries) {
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    while (static_cast<std::size_t>(entries[i].key) != i) {
      const auto k = static_cast<std::size_t>(entries[i].key);
      if (entries[i].key < 0 || k >= n || static_cast<std::size_t>(entries[k].key) == k) {
        std::sort(entries.begin(), entries.end(), rank_entry_key_less);
        return;
      }
      std::swap(entries[i], entries[k]);
    }
  }
}

}  // namespace

double rank_correlation_value(Rank_correlation_state& state, bool minimise) {
  std::vector<Rank_entry>& lhs = state.lhs_entries;
  std::vector<Rank_entry>& rhs = state.rhs_entries;
  std::sort(lhs.begin(), lhs.end(), rank_entry_less);
  std::sort(rhs.begin(), rhs.end(), rank_entry_less);
  const std::size_t n = lhs.size();
  for (std::size_t i = 0; i < n; ++i) {
    lhs[i].rank = static_cast<std::int32_t>(i);
    rhs[i].rank = static_cast<std::int32_t>(i);
  }
  restore_walk_order(lhs);
  restore_walk_order(rhs);
  Correlation_accumulator ranks;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = state.weights[i];
    if (math::is_used_row_weight(w)) ranks.add(w, static_cast<double>(lhs[i].rank), static_cast<double>(rhs[i].rank));
  }
  if (!minimise) return ranks.value(false);
  return ranks.value(true) + 0.001 * state.values.value(true);
}

namespace {

double rank_value(Rank_correlation_state& state, bool minimise) {
  return metric_form(state.failed ? qnan : rank_correlation_value(state, minimise), minimise);
}

}  // namespace

// ---- Family A ----

double solution_error_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                        bool minimise) {
  Correlation_accumulator acc;
  Correlation_rows rows{acc};
  walk_solution_rows(rows, solution, view, settings);
  return metric_form(acc.value(minimise), minimise);
}
double solution_error_hybrid_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                               bool minimise) {
  Hybrid_correlation_accumulator acc;
  Hybrid_correlation_rows rows{acc};
  walk_solution_rows(rows, solution, view, settings);
  return metric_form(acc.value(), minimise);
}
void solution_error_rank_r_sums(Rank_correlation_state& state, const math::Expression& lhs,
                                const math::Expression& rhs, const Solution& solution,
                                const math::Data_set_view& view, Engine_settings& settings) {
  Rank_correlation_rows rows{state};
  walk_solution_sides(rows, lhs, rhs, solution, view, settings);
}
double solution_error_rank_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                             bool minimise) {
  Rank_correlation_state state;
  const math::Expression& relation = settings.search_relation;
  // A relation without two sides is walked by nobody: no used row.
  if (relation.args.size() >= 2) {
    state.reserve(view_position_count(view));
    solution_error_rank_r_sums(state, relation.args[0], relation.args[1], solution, view, settings);
  }
  return rank_value(state, minimise);
}

// ---- Family B ----

void solution_fitness_r_sums(Correlation_accumulator& acc, const Solution& solution,
                             const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                             Engine_settings& settings) {
  Correlation_rows walk{acc};
  walk_predictor_rows(walk, solution, rows, view, settings);
}
void solution_fitness_hybrid_r_sums(Hybrid_correlation_accumulator& acc, const Solution& solution,
                                    const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                    Engine_settings& settings) {
  Hybrid_correlation_rows walk{acc};
  walk_predictor_rows(walk, solution, rows, view, settings);
}
void solution_fitness_rank_r_sums(Rank_correlation_state& state, const Solution& solution,
                                  const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                  Engine_settings& settings) {
  Rank_correlation_rows walk{state};
  walk_predictor_rows(walk, solution, rows, view, settings);
}
double solution_fitness_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                          const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Correlation_accumulator acc;
  solution_fitness_r_sums(acc, solution, rows, view, settings);
  return metric_form(acc.value(minimise), minimise);
}
double solution_fitness_hybrid_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Hybrid_correlation_accumulator acc;
  solution_fitness_hybrid_r_sums(acc, solution, rows, view, settings);
  return metric_form(acc.value(), minimise);
}
double solution_fitness_rank_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Rank_correlation_state state;
  state.reserve(rows.size());
  solution_fitness_rank_r_sums(state, solution, rows, view, settings);
  return rank_value(state, minimise);
}

// ---- Family C ----

double equation_error_r(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                        Engine_settings& settings, bool minimise) {
  Correlation_accumulator acc;
  Correlation_rows rows{acc};
  walk_equation_rows(rows, lhs, rhs, view, settings);
  return metric_form(acc.value(minimise), minimise);
}
double equation_error_hybrid_r(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Hybrid_correlation_accumulator acc;
  Hybrid_correlation_rows rows{acc};
  walk_equation_rows(rows, lhs, rhs, view, settings);
  return metric_form(acc.value(), minimise);
}
void equation_error_rank_r_sums(Rank_correlation_state& state, const math::Expression& lhs,
                                const math::Expression& rhs, const math::Data_set_view& view,
                                Engine_settings& settings) {
  Rank_correlation_rows rows{state};
  walk_equation_rows(rows, lhs, rhs, view, settings);
}
double equation_error_rank_r(const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Rank_correlation_state state;
  state.reserve(view_position_count(view));
  equation_error_rank_r_sums(state, lhs, rhs, view, settings);
  return rank_value(state, minimise);
}

}  // namespace evo
