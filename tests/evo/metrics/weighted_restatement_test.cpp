// Every weighted metric against a restatement in long double (whose range holds every square
// and total of doubles, so that it needs no scaling), on fuzzed tables of rows and weights:
// zeros, subnormals, values and weights near the largest double, one row and many, both signs.
//
// Bounds: 1e-12 relative, but for the figures whose value is a difference of large parts,
// where an absolute error of 1e-12 of the parts is all a double can promise: the signed
// difference (against the mean absolute difference), the coefficient of determination (against
// 1 + the unexplained fraction), the correlations (values of order 1, absolute), the
// information criteria (against the size of their terms). A figure below the least normal
// double is held to an absolute 1e-300. Not here: the median (an estimate that depends on the
// order of the rows), the implicit derivative metric (derivatives of the data), the AUC and the
// accuracy (they count rows; their weighted error term is the mean absolute error's).

#include "evo/metrics/metric_catalogue.hpp"

#include "metric_support.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using Long = long double;

constexpr double largest = std::numeric_limits<double>::max();

struct Used_row {
  Long lhs, rhs, w;
};

std::vector<Used_row> used_rows(const std::vector<Metric_row>& rows) {
  std::vector<Used_row> used;
  for (const Metric_row& r : rows)
    if (r.w > 0 && r.w <= largest) used.push_back({r.lhs, r.rhs, r.w});
  return used;
}

// Weighted mean of term(row) over the used rows.
template <class Term>
Long weighted_mean(const std::vector<Used_row>& rows, const Term& term) {
  Long sum = 0;
  Long weights = 0;
  for (const Used_row& r : rows) {
    sum += term(r) * r.w;
    weights += r.w;
  }
  return sum / weights;
}

struct Moments {
  Long lhs_mean = 0, rhs_mean = 0, lhs_variance = 0, rhs_variance = 0, covariance = 0, mean_difference = 0;
};

// The population moments from the pairs of rows, sum w_i w_j (x_i - x_j)(y_i - y_j) / W^2
// over i < j, which needs no mean: a mean would round away the share of rows far lighter
// than the heaviest even in long double.
Moments moments(const std::vector<Used_row>& rows) {
  Moments m;
  m.lhs_mean = weighted_mean(rows, [](const Used_row& r) { return r.lhs; });
  m.rhs_mean = weighted_mean(rows, [](const Used_row& r) { return r.rhs; });
  m.mean_difference = weighted_mean(rows, [](const Used_row& r) { return r.lhs - r.rhs; });
  Long weights = 0;
  for (const Used_row& r : rows) weights += r.w;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const Long w = (rows[i].w / weights) * (rows[j].w / weights);
      const Long dl = rows[i].lhs - rows[j].lhs;
      const Long dr = rows[i].rhs - rows[j].rhs;
      m.lhs_variance += w * dl * dl;
      m.rhs_variance += w * dr * dr;
      m.covariance += w * dl * dr;
    }
  }
  return m;
}

// Metric 3's value from the moments.
Long correlation(const Moments& m, bool minimise) {
  const Long sl = std::sqrt(m.lhs_variance);
  const Long sr = std::sqrt(m.rhs_variance);
  Long r = m.covariance / (sl * sr);
  if (!minimise) return !(sl > 0) || !(sr > 0) ? 0 : std::clamp<Long>(r, -1, 1);
  if (r > 1) r = 1 - (r - 1);
  const Long e = (sl < 0.00001L || sr < 0.00001L) ? (std::isfinite(r) ? std::fabs(1 - (r - 1)) : 2) : std::fabs(1 - r);
  const Long g = std::fabs(sl - sr);
  const Long h = std::fabs(m.mean_difference);
  return 0.001L * std::log1p(g * g + h * h) + e;
}

// Ordinal ranks, ties in row order.
std::vector<Long> ranks(const std::vector<Long>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<Long> rank(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<Long>(i);
  return rank;
}

// Each side replaced by its ordinal ranks, the weights kept.
std::vector<Used_row> ranked_rows(const std::vector<Used_row>& rows) {
  std::vector<Long> lhs;
  std::vector<Long> rhs;
  for (const Used_row& r : rows) {
    lhs.push_back(r.lhs);
    rhs.push_back(r.rhs);
  }
  const std::vector<Long> lhs_rank = ranks(lhs);
  const std::vector<Long> rhs_rank = ranks(rhs);
  std::vector<Used_row> ranked;
  for (std::size_t i = 0; i < rows.size(); ++i) ranked.push_back({lhs_rank[i], rhs_rank[i], rows[i].w});
  return ranked;
}

struct Expected {
  Long value;
  // The error a double computation may make: the bound is 1e-12 times this.
  Long scale;
};

Expected restated_value(std::int32_t id, const std::vector<Metric_row>& table, bool minimise, Long target_sd, Long k);

// The minimise forms, and both forms of the criteria, turn NaN into +inf.
Expected restated(std::int32_t id, const std::vector<Metric_row>& table, bool minimise, Long target_sd, Long k) {
  Expected e = restated_value(id, table, minimise, target_sd, k);
  if (std::isnan(e.value) && (minimise || id == 14 || id == 15)) e = {std::numeric_limits<Long>::infinity(), 0};
  return e;
}

Expected restated_value(std::int32_t id, const std::vector<Metric_row>& table, bool minimise, Long target_sd, Long k) {
  const std::vector<Used_row> rows = used_rows(table);
  const auto relative = [](Long v) { return Expected{v, std::fabs(v)}; };
  const Long mae = weighted_mean(rows, [](const Used_row& r) { return std::fabs(r.lhs - r.rhs); });
  const Long mse = weighted_mean(rows, [](const Used_row& r) { return (r.lhs - r.rhs) * (r.lhs - r.rhs); });
  switch (id) {
    case 0:
      return relative(mae);
    case 1:
      return relative(mse);
    case 2: {
      const Long variance = moments(rows).lhs_variance;
      const Long unexplained = mse / variance;
      if (!minimise) return Expected{1 - unexplained, 1 + std::fabs(unexplained)};
      return relative(variance < 1e-6L ? mse / 1e-6L : unexplained);
    }
    case 3:
      return Expected{correlation(moments(rows), minimise), 1};
    case 4: {
      Long m = 0;
      for (const Used_row& r : rows) m = std::max(m, std::fabs(r.lhs - r.rhs) * r.w);
      return relative(minimise ? m + std::log1p(mae) : m);
    }
    case 5:
      return relative(weighted_mean(rows, [](const Used_row& r) { return std::log1p((r.lhs - r.rhs) * (r.lhs - r.rhs)); }));
    case 7: {
      std::vector<Used_row> sorted = rows;
      std::stable_sort(sorted.begin(), sorted.end(), [](const Used_row& a, const Used_row& b) {
        return std::fabs(a.lhs - a.rhs) < std::fabs(b.lhs - b.rhs);
      });
      const std::size_t n = sorted.size();
      const std::vector<Used_row> window(sorted.begin() + static_cast<std::ptrdiff_t>(n / 4),
                                         sorted.begin() + static_cast<std::ptrdiff_t>(3 * n / 4));
      return relative(weighted_mean(window, [](const Used_row& r) { return std::fabs(r.lhs - r.rhs); }));
    }
    case 8:
      return Expected{weighted_mean(rows, [](const Used_row& r) { return r.lhs - r.rhs; }), mae};
    case 9: {
      const Moments m = moments(rows);
      const Long sl = std::sqrt(m.lhs_variance);
      const Long sr = std::sqrt(m.rhs_variance);
      const Long r = m.covariance / (sl * sr);
      const Long L = std::min<Long>(2, std::log1p(mae / std::max<Long>(1, std::min(sl, sr))));
      if (!(sl > 0) || !(sr > 0)) return Expected{2, 1};
      if (r >= 1) return Expected{L, 1};
      if (r >= 0) return Expected{r * r * L + 2 * (1 - r * r), 1};
      return Expected{2 - std::max<Long>(r, -1), 1};
    }
    case 14:
    case 15: {
      const Long n = static_cast<Long>(table.size());
      const Long log_error = std::log(1e-10L + (id == 14 ? mse : mae) / target_sd);
      const Long c = std::max<Long>(n - k - 1, 1) > 1 ? n - k - 1 : 1;
      const Long factor = id == 15 ? 2 * n : n;
      return Expected{factor * log_error + 2 * k + 2 * k * (k + 1) / c,
                      std::fabs(factor * log_error) + factor + 2 * k + 2 * k * (k + 1) / c};
    }
    case 17:
      return relative(weighted_mean(rows, [](const Used_row& r) {
        const Long t = r.lhs > 0 ? 1 : 0;
        // The two arguments are doubles: the bounds' sums are rounded as the metric rounds them.
        const Long a = std::log(static_cast<Long>(1e-05 + static_cast<double>(r.rhs)));
        const Long b = std::log(static_cast<Long>(1.00001 - static_cast<double>(r.rhs)));
        return -(t * a + (1 - t) * b);
      }));
    case 18: {
      // 1 - (2 p - 1) t cancels for p near 0 or 1: the bound is on the size of its parts.
      const Long value = weighted_mean(rows, [](const Used_row& r) {
        const Long t = r.lhs > 0 ? 1 : -1;
        return std::max<Long>(0, 1 - (2 * r.rhs - 1) * t);
      });
      return Expected{value, weighted_mean(rows, [](const Used_row& r) {
                        const Long t = r.lhs > 0 ? 1 : -1;
                        return 1 - (2 * r.rhs - 1) * t > 0 ? 1 + std::fabs(2 * r.rhs - 1) : 0;
                      })};
    }
    case 19: {
      const Long value = correlation(moments(ranked_rows(rows)), minimise);
      return Expected{minimise ? value + 0.001L * correlation(moments(rows), true) : value, 1};
    }
    case 20: {
      // Consecutive used rows of the one series make the pairs.
      Long differences = 0, pair_weights = 0, offset = 0, weights = 0;
      for (std::size_t i = 1; i < rows.size(); ++i) {
        const Used_row& a = rows[i - 1];
        const Used_row& b = rows[i];
        differences += std::fabs((b.lhs - a.lhs) - (b.rhs - a.rhs)) * a.w * b.w;
        pair_weights += a.w * b.w;
        offset += b.w * (b.lhs - b.rhs);
        weights += b.w;
      }
      const Long value = differences / pair_weights + (minimise ? 0.1L * std::fabs(offset) / weights : 0);
      // Without a pair, +inf in both forms.
      return relative(std::isnan(value) ? std::numeric_limits<Long>::infinity() : value);
    }
  }
  return Expected{std::numeric_limits<Long>::quiet_NaN(), 0};
}

::testing::AssertionResult agrees(double actual, const Expected& expected) {
  const double want = static_cast<double>(expected.value);
  if (std::isnan(want) ? std::isnan(actual) : actual == want) return ::testing::AssertionSuccess();
  // An infinite figure is one whose true value overflows a double.
  if (std::isfinite(want) && std::isfinite(actual)) {
    const Long error = std::fabs(static_cast<Long>(actual) - expected.value);
    if (error <= 1e-12L * expected.scale || error <= 1e-300L) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "value " << actual << " expected " << want << " (scale "
                                       << static_cast<double>(expected.scale) << ")";
}

// A value of one of the kinds that break naive sums, either sign.
double fuzzed_value(hv::Random_state& g) {
  const double u = hv::random_uniform01(g);
  double v = 0;
  switch (hv::random_int(g, 0, 7)) {
    case 0: v = 0; break;
    case 1: v = 10 * u; break;
    case 2: v = 1e-9 * (1 + u); break;
    case 3: v = std::numeric_limits<double>::denorm_min() * hv::random_int(g, 1, 1000); break;
    case 4: v = largest * (0.5 + 0.5 * u); break;
    case 5: v = 1.3e154 * (1 + u); break;
    case 6: v = 1e300 * u; break;
    default: v = u; break;
  }
  return hv::random_coin(g) ? -v : v;
}

// The weights of one table are all at or below 1e10 (down to subnormals) or all at or above
// 1e-10 (up to the largest double): the weights are scaled by their largest, and a row whose
// weight is below 2^-1074 of the largest's counts as 0.
double fuzzed_weight(hv::Random_state& g, bool heavy) {
  const double u = hv::random_uniform01(g);
  switch (hv::random_int(g, 0, 4)) {
    case 0: return 1;
    case 1: return 0;
    case 2:
      return heavy ? largest * (0.5 + 0.5 * u) : std::numeric_limits<double>::denorm_min() * hv::random_int(g, 1, 1000);
    case 3: return heavy ? 1e300 * (1 + u) : 1e-300 * (1 + u);
    default: return 0.1 + 10 * u;
  }
}

// Values of one table come from a few kinds only, so that some tables stay inside the range
// of squares and some do not; weights likewise.
std::vector<Metric_row> fuzzed_table(hv::Random_state& g, std::size_t n, bool unit_weights) {
  std::vector<Metric_row> rows;
  const bool heavy = hv::random_coin(g);
  for (std::size_t i = 0; i < n; ++i) {
    Metric_row r;
    r.lhs = fuzzed_value(g);
    r.rhs = hv::random_int(g, 0, 3) == 0 ? r.lhs * (1 + 1e-3 * hv::random_uniform01(g)) : fuzzed_value(g);
    r.w = unit_weights ? 1.0 : fuzzed_weight(g, heavy);
    rows.push_back(r);
  }
  // At least one used row.
  if (!(rows[0].w > 0)) rows[0].w = 1;
  return rows;
}

// The moment metrics keep the weighted variances themselves: a variance below the least
// normal double (all of a side's spread on rows whose share of the weight is below 2^-1022)
// has lost its digits.
bool subnormal_spread(const std::vector<Metric_row>& rows, bool of_ranks = false) {
  std::vector<Used_row> used = used_rows(rows);
  if (of_ranks) used = ranked_rows(used);
  const Moments m = moments(used);
  const Long least = std::numeric_limits<double>::min();
  const Long mse = weighted_mean(used, [](const Used_row& r) { return (r.lhs - r.rhs) * (r.lhs - r.rhs); });
  return (m.lhs_variance > 0 && m.lhs_variance < least) || (m.rhs_variance > 0 && m.rhs_variance < least) ||
         (mse > 0 && mse < least);
}

// The slope metric's pair weights, products of two row weights, are scaled by the square of
// the row weights' unit: a pair weight below 2^-1074 of that square counts as 0, which row
// weights between 1e-150 and 1e150 never meet.
bool moderate_weights(const std::vector<Metric_row>& rows) {
  for (const Metric_row& r : rows)
    if (r.w > 0 && (r.w < 1e-150 || r.w > 1e150)) return false;
  return true;
}

bool tied_errors(const std::vector<Metric_row>& rows) {
  std::vector<double> errors;
  for (const Metric_row& r : rows)
    if (r.w > 0) errors.push_back(std::fabs(r.lhs - r.rhs));
  std::sort(errors.begin(), errors.end());
  return std::adjacent_find(errors.begin(), errors.end()) != errors.end();
}

TEST(Weighted_restatement, every_metric_on_fuzzed_rows_and_weights) {
  hv::Random_state g(20261226);
  const std::int32_t metrics[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 14, 15, 17, 18, 19, 20};
  int compared = 0;
  for (int table = 0; table < 400; ++table) {
    const std::size_t sizes[] = {1, 2, 3, 7, 50, 300};
    const std::size_t n = sizes[table % 6];
    const std::vector<Metric_row> rows = fuzzed_table(g, n, table % 5 == 0);
    const bool ties = tied_errors(rows);
    for (std::int32_t id : metrics) {
      if (id == 7 && ties) continue;  // which tied pair falls inside the window is not defined
      if ((id == 2 || id == 3 || id == 9 || id == 19) && subnormal_spread(rows)) continue;
      if (id == 19 && subnormal_spread(rows, true)) continue;
      if (id == 20 && !moderate_weights(rows)) continue;
      const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
      for (bool minimise : {false, true}) {
        Metric_fixture f(rows);
        const Long sd = f.settings.data_holder->column_stats(0).sd;
        const double c = entry->equation_error(f.lhs, f.rhs, f.view(), f.settings, minimise);
        const math::Expression& model = f.rhs;
        const Long k = 1.0L + std::max(f.lhs.size() + f.lhs.num_real_constants(), model.size() + model.num_real_constants());
        const Expected expected = restated(id, rows, minimise, sd, k);
        EXPECT_TRUE(agrees(c, expected)) << "metric " << id << " minimise " << minimise << " table " << table
                                         << " rows " << n;
        if (id != 14 && id != 15) {
          const double a = entry->solution_error(f.solution, f.view(), f.settings, minimise);
          EXPECT_TRUE(a == c || (std::isnan(a) && std::isnan(c))) << "metric " << id << " table " << table;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// Family B evaluates the sides in single precision: on sides that are floats exactly it gives
// family A's number, whatever the weights.
TEST(Weighted_restatement, predictor_rows_on_float_sides_and_any_weights) {
  hv::Random_state g(4242);
  for (int table = 0; table < 100; ++table) {
    std::vector<Metric_row> rows = fuzzed_table(g, 1 + static_cast<std::size_t>(table % 40), false);
    for (Metric_row& r : rows) {
      r.lhs = static_cast<float>(std::fmod(r.lhs, 1e30));
      r.rhs = static_cast<float>(std::fmod(r.rhs, 1e30));
    }
    for (std::int32_t id : {0, 1, 2, 3, 4, 5, 8, 9, 17, 18, 19}) {
      const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
      Metric_fixture f(rows);
      const double a = entry->solution_error(f.solution, f.view(), f.settings, true);
      const double b = entry->solution_fitness(f.solution, f.every_row(), *f.settings.training_view, f.settings, true);
      EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "metric " << id << " table " << table;
      EXPECT_TRUE(agrees(a, restated(id, rows, true, 1, 1))) << "metric " << id << " table " << table;
    }
  }
}

}  // namespace
