// What the prepare tab asks about one variable: should it be normalised, has it outliers, how
// many of its values are missing; and whether it looks like a continuous quantity, which the
// error metrics ask. And how many rows of a data set the views leave out for a missing value,
// which the figures say.

#include "math/data/data_set_view.hpp"

#include <cmath>

namespace math {

namespace {

constexpr double spread_factor = 5.396;
constexpr double scale_limit = 10000.0;
// An offset the search must find as a constant before the variable's variation shows: above
// this many interquartile ranges, it needs three or more digits to resolve the spread.
constexpr double dominant_offset_factor = 100.0;
// Values beyond this magnitude sit where the functions do not bend (exp overflows, sin turns
// many times, the logarithm is flat): an offset of more than spread_factor spreads that also
// lies beyond it must be taken off first. Below it (pH around 7 with a spread of 1.5, say) the
// variable is usable as it is and the search finds a small offset like any constant.
constexpr double unit_scale_limit = 100.0;
constexpr double small_spread_limit = 0.0001;
constexpr double smallest_spread = 1e-9;

bool is_zero_one(const Data_stats& s) {
  return s.min == 0.0 && s.max == 1.0 && (s.median == 0.0 || s.median == 1.0) && (s.iqr == 0.0 || s.iqr == 1.0);
}

// NaN counts as not whole.
bool is_whole(double x) { return x == std::floor(x); }

}  // namespace

bool Data_set_view::suggests_normalization(std::int32_t i) const {
  if (series.empty()) return false;
  const Data_stats& s = stats_of(i);
  if (is_zero_one(s)) return false;
  if (s.iqr > scale_limit) return true;
  if (std::fabs(s.iqm) > scale_limit) return true;
  if (s.iqr < small_spread_limit && s.iqr > smallest_spread) return true;
  if (!(s.iqr > small_spread_limit)) return false;
  const double offset = std::fabs(s.iqm);
  if (offset > dominant_offset_factor * s.iqr) return true;
  return offset > unit_scale_limit && offset > spread_factor * s.iqr;
}

bool Data_set_view::has_outliers(std::int32_t i) const {
  if (series.empty() || data_set == nullptr) return false;
  const Data_stats& s = stats_of(i);
  if (is_zero_one(s)) return false;
  const double fence = spread_factor * s.iqr;
  // False for NaN statistics.
  const auto beyond = [&](double x) { return std::fabs(x - s.iqm) > fence; };
  if (!beyond(s.max) && !beyond(s.min)) return false;
  // Beyond the fence alone is not enough: a signal that dies down (a damped oscillation, a
  // decay) leaves most rows near its end value, and its first swings lie many interquartile
  // ranges away. But it swings up to them and back row by row, while an outlier, one row or a
  // few, is a jump away from the rows it stands among. So the rows are cut where neighbouring
  // values differ by more than half the fence's width, and a stretch of rows that lies wholly
  // beyond the fence is one of outliers; a stretch that reaches the bulk is none. Missing cells
  // are skipped.
  const double jump = 0.5 * fence;
  for (std::size_t k = 0; k < series.size() && k < rows.size(); ++k) {
    const std::int32_t ds = series[k];
    if (ds < 0 || static_cast<std::size_t>(ds) >= data_set->series.size()) continue;
    const Data_series& source = data_set->series[static_cast<std::size_t>(ds)];
    if (i < 0 || static_cast<std::size_t>(i) >= source.x.size()) continue;
    const hv::aligned_vector<double>& column = source.x[static_cast<std::size_t>(i)];
    bool any = false;
    bool all_beyond = true;
    double previous = 0;
    for (const std::int32_t r : rows[k]) {
      if (r < 0 || r >= column.size() || !std::isfinite(column[r])) continue;
      const double x = column[r];
      if (any && std::fabs(x - previous) > jump) {
        if (all_beyond) return true;
        all_beyond = true;
      }
      all_beyond = all_beyond && beyond(x);
      any = true;
      previous = x;
    }
    if (any && all_beyond) return true;
  }
  return false;
}

bool Data_set_view::looks_continuous(std::int32_t i) const {
  // Exact comparisons: a NaN statistic fails every equality and so rejects nothing here.
  const Data_stats& s = stats_of(i);
  if (s.iqr == 0.0 || s.sd == 0.0) return false;
  if (s.median == s.min || s.median == s.max) return false;
  if (s.iqr == s.max - s.min) return false;
  if (s.median > 0.5 * s.mean + 0.5 * s.max) return false;
  if (s.median < 0.5 * s.mean + 0.5 * s.min) return false;
  // Counts and codes: every statistic a whole number.
  return !(is_whole(s.min) && is_whole(s.max) && is_whole(s.iqr) && is_whole(s.median));
}

std::int32_t Data_set_view::count_missing(std::int32_t i) const {
  if (series.empty()) return 0;
  const bool is_variable = i >= 0 && static_cast<std::size_t>(i) < variables.size();
  std::int64_t count = 0;
  for (std::size_t k = 0; k < series.size() && k < rows.size(); ++k) {
    if (!is_variable) {
      count += static_cast<std::int64_t>(rows[k].size());
      continue;
    }
    for (std::size_t j = 0; j < rows[k].size(); ++j) {
      double x;
      get_value(static_cast<std::int32_t>(k), static_cast<std::int32_t>(j), i, &x);
      if (!std::isfinite(x)) ++count;
    }
  }
  return static_cast<std::int32_t>(count);
}

std::int64_t count_rows_without_values(const Data_set& data, const std::vector<evo::Variable_options>& options,
                                       const Context* expression_context) {
  // Outlier removal and the row filter run before the missing-value step: a row they leave out
  // is no row the missing values leave out, whatever its cells hold.
  Data_set_view kept(data);
  kept.variable_options = options;
  kept.context = expression_context;
  if (expression_context != nullptr) {
    kept.remove_outlier_rows();
    kept.remove_filtered_rows();
  }
  std::int64_t count = 0;
  for (std::size_t k = 0; k < kept.series.size() && k < kept.rows.size(); ++k) {
    const std::int32_t s = kept.series[k];
    if (s < 0 || static_cast<std::size_t>(s) >= data.series.size()) continue;
    const Data_series& series = data.series[static_cast<std::size_t>(s)];
    for (const std::int32_t r : kept.rows[k]) {
      for (std::size_t v = 0; v < series.x.size() && v < options.size(); ++v) {
        const evo::Variable_options& o = options[v];
        if (o.leaves_out_missing_rows() && r >= 0 && r < series.x[v].size() && !std::isfinite(series.x[v][r])) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

}  // namespace math
