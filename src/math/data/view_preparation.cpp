// The preparation steps of a refresh that need no expressions: outlier removal and the
// missing-value methods that act on rows or on the cached-value table.

#include "math/data/data_set_view.hpp"

#include <cmath>

namespace math {

namespace {

bool is_positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Removes, in one removal, every view row whose value of variable v the predicate picks.
template <class Predicate>
void remove_rows_where(Data_set_view& view, std::int32_t v, Predicate picks) {
  std::vector<std::vector<std::int32_t>> picked(view.rows.size());
  bool any = false;
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    for (std::size_t j = 0; j < view.rows[k].size(); ++j) {
      double x;
      view.get_value(static_cast<std::int32_t>(k), static_cast<std::int32_t>(j), v, &x);
      if (picks(x)) {
        picked[k].push_back(static_cast<std::int32_t>(j));
        any = true;
      }
    }
  }
  if (any) view.remove_rows(picked);
}

}  // namespace

void Data_set_view::remove_outlier_rows() {
  // Read as stored: a missing value reads as the iqm and so is never an outlier, and a second
  // refresh of a normalised variable compares in the same scale as the first.
  value_mode = plain_mode;
  for (std::size_t i = 0; i < variables.size() && i < variable_options.size(); ++i) {
    const evo::Variable_options& o = variable_options[i];
    if (!o.outliers) continue;
    const std::int32_t v = static_cast<std::int32_t>(i);
    const Data_stats& stats = stats_of(v);
    const double factor = o.outliers_factor;
    const double centre = stats.iqm;
    if (!is_positive_finite(factor) || !is_positive_finite(stats.iqr) || !std::isfinite(centre)) continue;
    const double limit = factor * stats.iqr;
    remove_rows_where(*this, v, [&](double x) { return std::fabs(x - centre) > limit; });
  }
}

void Data_set_view::apply_missing_methods() {
  value_mode = raw_mode;
  for (std::size_t i = 0; i < variables.size() && i < variable_options.size(); ++i) {
    const evo::Variable_options& o = variable_options[i];
    if (!o.missing) continue;
    const std::int32_t v = static_cast<std::int32_t>(i);
    if (o.missing_method == 0) {
      remove_rows_where(*this, v, [](double x) { return !std::isfinite(x); });
    } else if (o.missing_method == 6) {
      // Every row of the series serves, shown or not, so the replacement does not depend on
      // which rows this view shows.
      for (std::size_t k = 0; k < series.size() && k < rows.size(); ++k) {
        const std::int32_t s = series[k];
        if (data_set == nullptr || s < 0 || static_cast<std::size_t>(s) >= data_set->series.size()) continue;
        const Data_series& source = data_set->series[s];
        if (i >= source.x.size()) continue;
        const hv::aligned_vector<double>& column = source.x[i];
        double previous = stats_of(v).iqm;
        for (std::int32_t r = 0; r < column.size(); ++r) {
          if (std::isfinite(column[r])) {
            previous = column[r];
          } else {
            cached_values[Value_key{s, r, v}] = normalized_value(v, previous);
          }
        }
      }
    }
  }
  value_mode = prepared_mode;
}

}  // namespace math
