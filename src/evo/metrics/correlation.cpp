#include "evo/metrics/correlation.hpp"

#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/row_terms.hpp"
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


// The moments after one row of weight share q on the stored sides x and y; whether all are
// finite.
struct Moments {
  double lhs_mean, rhs_mean, lhs_variance, rhs_variance, covariance;

  bool finite() const {
    return std::isfinite(lhs_mean) && std::isfinite(rhs_mean) && std::isfinite(lhs_variance) &&
           std::isfinite(rhs_variance) && std::isfinite(covariance);
  }
};

// q is the row's share of the new weight total; w and total are the row's scaled weight and
// the new total, earlier the total before it.
Moments moments_after(const Correlation_accumulator& a, double w, double total, double q, double earlier, double x,
                      double y) {
  Moments m;
  const double dl = x - a.lhs_mean;
  const double dr = y - a.rhs_mean;
  if (q < std::numeric_limits<double>::min()) [[unlikely]] {
    // A share below the least normal double has lost its digits: the row's weight is scaled
    // with its terms, and the share taken of the products.
    m.lhs_mean = a.lhs_mean + (w * dl) / total;
    m.rhs_mean = a.rhs_mean + (w * dr) / total;
    const double el = x - m.lhs_mean;
    const double er = y - m.rhs_mean;
    m.lhs_variance = a.lhs_variance + (w * (dl * el) - w * a.lhs_variance) / total;
    m.rhs_variance = a.rhs_variance + (w * (dr * er) - w * a.rhs_variance) / total;
    m.covariance = a.covariance + (w * (dr * el) - w * a.covariance) / total;
    return m;
  }
  if (q <= 0.5) [[likely]] {
    m.lhs_mean = a.lhs_mean + q * dl;
    m.rhs_mean = a.rhs_mean + q * dr;
    const double el = x - m.lhs_mean;
    const double er = y - m.rhs_mean;
    m.lhs_variance = a.lhs_variance + q * (dl * el - a.lhs_variance);
    m.rhs_variance = a.rhs_variance + q * (dr * er - a.rhs_variance);
    m.covariance = a.covariance + q * (dr * el - a.covariance);
    return m;
  }
  // A row that outweighs every earlier one: 1 - q would round away the earlier rows, whose
  // share p may still carry most of the spread, so they are weighed by p itself.
  // The deviations from the new means are p dl and p dr exactly: taken as x less the mean
  // they would round to 0 where p dl is below the rounding of x.
  const double p = earlier / total;
  const double el = p * dl;
  const double er = p * dr;
  m.lhs_mean = x - el;
  m.rhs_mean = y - er;
  m.lhs_variance = p * a.lhs_variance + q * (dl * el);
  m.rhs_variance = p * a.rhs_variance + q * (dr * er);
  m.covariance = p * a.covariance + q * (dr * el);
  return m;
}

// ln((1 + G^2) + H^2) for G = g 2^m and H = h 2^m (g, h >= 0), also where G^2 or H^2 would
// overflow: 2 ln of the larger there, plus the logarithm of the scaled rest.
double log_one_plus_squares(double g, double h, int m) {
  if (std::isnan(g) || std::isnan(h)) return qnan;
  if (std::isinf(g) || std::isinf(h)) return std::numeric_limits<double>::infinity();
  int e = 0;
  std::frexp(std::fmax(g, h), &e);
  if (m + e <= 500) {
    const double big_g = std::ldexp(g, m);
    const double big_h = std::ldexp(h, m);
    return std::log1p(big_g * big_g + big_h * big_h);
  }
  const int t = m + e;
  const double gs = std::ldexp(g, -e);
  const double hs = std::ldexp(h, -e);
  return 2.0 * t * std::log(2.0) + std::log((std::ldexp(1.0, -2 * t) + gs * gs) + hs * hs);
}

}  // namespace

void Correlation_accumulator::add(double w, double lhs, double rhs) {
  const double ws = weights.scaled(w, [this](double f) {
    weight_sum *= f;
    weight_carry *= f;
  });
  const double earlier = weight_sum;
  math::compensated_add(weight_sum, weight_carry, ws);
  const double q = ws / weight_sum;
  Moments next = moments_after(*this, ws, weight_sum, q, earlier, lhs * lhs_values.factor, rhs * rhs_values.factor);
  // Finite sides whose moments overflow are taken again on coarser values of the side that
  // overflowed (of both where only their covariance did).
  if (!next.finite()) [[unlikely]] {
    const Moments now{lhs_mean, rhs_mean, lhs_variance, rhs_variance, covariance};
    while (!next.finite() && std::isfinite(lhs) && std::isfinite(rhs) && now.finite() && lhs_values.can_coarsen() &&
           rhs_values.can_coarsen()) {
      constexpr double mean_factor = 0x1p-64;
      constexpr double moment_factor = 0x1p-128;
      static_assert(math::Value_scale::step == 64);
      const bool left = !std::isfinite(next.lhs_mean) || !std::isfinite(next.lhs_variance);
      const bool right = !std::isfinite(next.rhs_mean) || !std::isfinite(next.rhs_variance);
      if (left || !right) {
        lhs_values.coarsen();
        lhs_mean *= mean_factor;
        lhs_variance *= moment_factor;
        covariance *= mean_factor;
      }
      if (right || !left) {
        rhs_values.coarsen();
        rhs_mean *= mean_factor;
        rhs_variance *= moment_factor;
        covariance *= mean_factor;
      }
      next = moments_after(*this, ws, weight_sum, q, earlier, lhs * lhs_values.factor, rhs * rhs_values.factor);
    }
  }
  lhs_mean = next.lhs_mean;
  rhs_mean = next.rhs_mean;
  lhs_variance = next.lhs_variance;
  rhs_variance = next.rhs_variance;
  covariance = next.covariance;
}

double Correlation_accumulator::value(bool minimise) const {
  // The deviations as stored: r is the same on any scale.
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
  const int el = lhs_values.exponent;
  const int er = rhs_values.exponent;
  double e;
  if (std::ldexp(sl, el) < least_deviation || std::ldexp(sr, er) < least_deviation) {
    // A side that barely varies must never look like a good correlation.
    e = std::isfinite(r) ? std::fabs(1.0 - (r - 1.0)) : 2.0;
  } else {
    e = std::fabs(1.0 - r);
  }
  // Both sides on the coarser of their two scales.
  int spread_exponent = std::max(el, er);
  const double l_mean = std::ldexp(lhs_mean, el - spread_exponent);
  const double r_mean = std::ldexp(rhs_mean, er - spread_exponent);
  double g = std::fabs(std::ldexp(sl, el - spread_exponent) - std::ldexp(sr, er - spread_exponent));
  double h = std::fabs(l_mean - r_mean);
  if (std::isinf(h) && std::isfinite(l_mean) && std::isfinite(r_mean)) {
    // Means of opposite signs near the largest double: their difference on half the values.
    g *= 0.5;
    h = std::fabs(0.5 * l_mean - 0.5 * r_mean);
    ++spread_exponent;
  }
  return 0.001 * log_one_plus_squares(g, h, spread_exponent) + e;
}

void Hybrid_correlation_accumulator::add(double w, double lhs, double rhs) {
  Correlation_accumulator::add(w, lhs, rhs);
  Mae_rows{absolute}.add(lhs, rhs, w);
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
  double s = (std::isnan(sl) || std::isnan(sr)) ? qnan : std::min(std::ldexp(sl, lhs_values.exponent), std::ldexp(sr, rhs_values.exponent));
  if (s < 1.0) s = 1.0;
  double L = std::log1p(absolute.mean() / s);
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
