#include "evo/metrics/slope_error.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "evo/metrics/error_sums.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace evo {
namespace {

// One side of a row, as the metric reads it.
struct Row_sides {
  double lhs = 0.0;
  double rhs = 0.0;
  double w = 0.0;
};

// The sums over the pairs of used rows, and the previous used row of the whole-view walk. The
// row weights are scaled by their largest (a pair's weight, the product of two, by its
// square), so that neither a pair weight nor a total leaves the range of doubles.
class Slope_sums {
 public:
  // The pair (first, second): its term, its weight and the second row's weighted sides.
  void add_pair(const Row_sides& first, const Row_sides& second) {
    const auto rescale = [this](double f) {
      left_.rescale(f);
      right_.rescale(f);
      differences_.rescale(f * f);
    };
    rows_.scaled(first.w, rescale);
    const double w = rows_.scaled(second.w, rescale);
    left_.add_scaled<1>(w, [&](double ws, double f) { return ws * (second.lhs * f); });
    right_.add_scaled<1>(w, [&](double ws, double f) { return ws * (second.rhs * f); });
    // Both factors are at most 2^512: the product is taken on 2^-512 of the first.
    const double pair_weight = ((first.w * rows_.unit()) * 0x1p-512) * w;
    differences_.add_scaled<1>(pair_weight, [&](double ws, double f) {
      return std::fabs((second.lhs * f - first.lhs * f) - (second.rhs * f - first.rhs * f)) * ws;
    });
  }

  // A used row of a walk over consecutive rows: it pairs with the previous used row when both
  // lie in one series, and becomes the previous used row either way.
  void add_row(std::int32_t series, const Row_sides& row) {
    if (has_previous_ && previous_series_ == series) add_pair(previous_, row);
    has_previous_ = true;
    previous_ = row;
    previous_series_ = series;
  }

  double value(bool minimise) const {
    double v = differences_.mean();
    if (minimise) v += offset_term();
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
  }

 private:
  // 0.1 times the weighted mean of the left sides less that of the right sides, by size.
  double offset_term() const {
    if (left_.error_exponent != right_.error_exponent) return 0.1 * std::fabs(left_.mean() - right_.mean());
    // The left sum with its compensation applied, less the right sum.
    const double offset = ((-right_.error_sum) - left_.error_carry) + left_.error_sum;
    if (std::isinf(offset) && std::isfinite(left_.error_sum) && std::isfinite(right_.error_sum)) {
      // Sums of opposite signs near the largest double: their difference on half of each.
      const double half = 0.5 * left_.error_sum - 0.5 * right_.error_sum;
      return std::ldexp(0.1 * std::fabs(half) / left_.weight_sum, left_.error_exponent + 1);
    }
    return std::ldexp(0.1 * std::fabs(offset) / left_.weight_sum, left_.error_exponent);
  }

  math::Weight_scale rows_;
  Error_sums differences_;
  Error_sums left_;
  Error_sums right_;
  bool has_previous_ = false;
  Row_sides previous_;
  std::int32_t previous_series_ = 0;
};

// The two sides at one row, each by the row evaluator with a value stack of its own: by the
// search form with the solution's programs, or, without programs, the display form (a call
// gives NaN).
class Side_reader {
 public:
  Side_reader(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
              const math::Context& context, const Solution* solution)
      : lhs_(lhs), rhs_(rhs), view_(view), context_(context), solution_(solution) {}

  Row_sides read(std::int32_t series, std::int32_t position, double w) const {
    return Row_sides{value(lhs_, series, position), value(rhs_, series, position), w};
  }

 private:
  double value(const math::Expression& e, std::int32_t series, std::int32_t position) const {
    if (solution_ == nullptr) return e.evaluate_row_at_double(view_, series, position, context_);
    const math::View_row source{&view_, series, &position};
    math::Value_stack<double> stack;
    double v = 0.0;
    e.evaluate_row_double_set(&view_, series, &position, &source, &context_, &solution_->equations, stack, &v);
    return v;
  }

  const math::Expression& lhs_;
  const math::Expression& rhs_;
  const math::Data_set_view& view_;
  const math::Context& context_;
  const Solution* solution_;
};

std::int64_t start_position(const Engine_settings& settings) {
  return std::max<std::int64_t>(0, settings.context.max_history_offset);
}

// Families A and C: every position from the start of every series, the previous used row
// carried across series (the series test keeps pairs inside one series). Rows whose weight
// is not used are neither evaluated nor paired.
double view_slope(const Side_reader& sides, const math::Data_set_view& view, Engine_settings& settings,
                  bool minimise) {
  const std::int64_t start = start_position(settings);
  const std::size_t series_count = std::min(view.series.size(), view.rows.size());
  std::int64_t positions = 0;
  for (std::size_t s = 0; s < series_count; ++s)
    positions += std::max<std::int64_t>(0, static_cast<std::int64_t>(view.rows[s].size()) - start);
  if (positions != 0) settings.add_evaluations(positions);

  Slope_sums sums;
  for (std::size_t s = 0; s < series_count; ++s) {
    const auto series = static_cast<std::int32_t>(s);
    const std::int64_t n = static_cast<std::int64_t>(view.rows[s].size());
    for (std::int64_t p = start; p < n; ++p) {
      const auto position = static_cast<std::int32_t>(p);
      const double w = view.row_weight(series, position);
      if (math::is_used_row_weight(w)) sums.add_row(series, sides.read(series, position, w));
    }
  }
  return sums.value(minimise);
}

// The weight of (series, position) for a position computed in 64 bits: NaN past int32.
double row_weight_at(const math::Data_set_view& view, std::int32_t series, std::int64_t position) {
  if (position > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<double>::quiet_NaN();
  return view.row_weight(series, static_cast<std::int32_t>(position));
}

}  // namespace

double solution_error_slope(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                            bool minimise) {
  const math::Expression& relation = settings.search_relation;
  if (relation.args.size() < 2) return std::numeric_limits<double>::infinity();
  const Side_reader sides(relation.args[0], relation.args[1], view, settings.context, &solution);
  return view_slope(sides, view, settings, minimise);
}

double equation_error_slope(const math::Expression& lhs, const math::Expression& rhs,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  const Side_reader sides(lhs, rhs, view, settings.context, nullptr);
  return view_slope(sides, view, settings, minimise);
}

double solution_fitness_slope(const Solution& solution, const std::vector<Predictor_sample>& rows,
                              const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  const math::Expression& relation = settings.search_relation;
  if (relation.args.size() < 2) return std::numeric_limits<double>::infinity();
  if (!rows.empty()) settings.add_evaluations(2 * static_cast<std::int64_t>(rows.size()));
  const Side_reader sides(relation.args[0], relation.args[1], view, settings.context, &solution);
  const std::int64_t start = start_position(settings);

  Slope_sums sums;
  for (const Predictor_sample& sample : rows) {
    const std::int64_t p = sample.row;
    const std::int64_t first = p > start ? p - 1 : start;
    const std::int64_t second = first + 1;
    const double w0 = row_weight_at(view, sample.series, first);
    const double w = row_weight_at(view, sample.series, second);
    // An entry pairs its own two rows only; one whose rows are not both used adds nothing.
    if (!math::is_used_row_weight(w0) || !math::is_used_row_weight(w)) continue;
    const Row_sides a = sides.read(sample.series, static_cast<std::int32_t>(first), w0);
    const Row_sides b = sides.read(sample.series, static_cast<std::int32_t>(second), w);
    sums.add_pair(a, b);
  }
  return sums.value(minimise);
}

}  // namespace evo
