// The value rules of a view: what an evaluator reads for a stored number.

#include "math/data/data_set_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace math {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The stored column v of series s when it holds row r; else null.
const hv::aligned_vector<double>* stored_column(const Data_set* data_set, std::int32_t s, std::int32_t r,
                                                std::int32_t v) {
  if (data_set == nullptr || s < 0 || static_cast<std::size_t>(s) >= data_set->series.size()) return nullptr;
  const Data_series& source = data_set->series[s];
  // The length of column 0 stands for the row count of the series; column v may differ in length,
  // so r has to lie inside both.
  if (source.x.empty() || r < 0 || r >= source.x[0].size()) return nullptr;
  if (v < 0 || static_cast<std::size_t>(v) >= source.x.size() || r >= source.x[v].size()) return nullptr;
  return &source.x[v];
}

}  // namespace

// The steps run in a fixed order: the stored number, a cached replacement, repair of a non-finite
// number, then normalisation. An index out of range leaves NaN in out.
void Data_set_view::get_value(std::int32_t k, std::int32_t j, std::int32_t v, double* out) const {
  *out = nan_value;
  if (k < 0 || static_cast<std::size_t>(k) >= rows.size() || static_cast<std::size_t>(k) >= series.size()) return;
  const std::vector<std::int32_t>& row_list = rows[k];
  if (j < 0 || static_cast<std::size_t>(j) >= row_list.size()) return;
  const std::int32_t s = series[k];
  const std::int32_t r = row_list[j];
  const hv::aligned_vector<double>* column = stored_column(data_set, s, r, v);
  if (column == nullptr) return;
  double x = (*column)[r];
  if (data_set->prepared) {
    *out = x;
    return;
  }
  // A cached value is returned as it is, past the normalisation below, so the steps that fill the
  // table have to store values already normalised.
  if (find_cached_value(s, r, v, out)) return;
  // Repair works in stored units and so comes before the scaling: a gap filled with the mean 10
  // under offset 4 and scale 2 reads as (10 - 4) / 2 = 3.
  if (!std::isfinite(x)) x = repair_value(s, r, v, x);
  if (value_mode == prepared_mode) x = normalized_value(v, x);
  *out = x;
}

// Tells a number supplied by the view from a measured one: the stored entry is not finite, yet
// get_value gives a finite number. In prepared mode a stored NaN under method 5 counts, under
// method 2 it does not.
bool Data_set_view::value_filled_in(std::int32_t k, std::int32_t j, std::int32_t v) const {
  if (data_set == nullptr || data_set->prepared) return false;
  if (k < 0 || static_cast<std::size_t>(k) >= rows.size() || static_cast<std::size_t>(k) >= series.size()) return false;
  const std::vector<std::int32_t>& row_list = rows[k];
  if (j < 0 || static_cast<std::size_t>(j) >= row_list.size()) return false;
  const hv::aligned_vector<double>* column = stored_column(data_set, series[k], row_list[j], v);
  if (column == nullptr || std::isfinite((*column)[row_list[j]])) return false;
  double value = 0;
  get_value(k, j, v, &value);
  return std::isfinite(value);
}

double Data_set_view::repair_value(std::int32_t s, std::int32_t r, std::int32_t v, double x) const {
  if (std::isfinite(x) || value_mode == raw_mode) return x;
  // Plain mode passes over the variable's own method, and a variable whose missing flag is off has
  // none in force; both read the iqm.
  const bool handled = v >= 0 && static_cast<std::size_t>(v) < variable_options.size() &&
                       variable_options[v].missing && value_mode != plain_mode;
  if (!handled) return stats_of(v).iqm;
  switch (variable_options[v].missing_method) {
    case 1:
      return fill_missing(s, r, v, x);
    case 3:
      return stats_of(v).mean;
    case 4:
      return stats_of(v).median;
    case 5:
      return 0.0;
    case 6: {
      double cached = x;
      find_cached_value(s, r, v, &cached);
      return cached;
    }
    default:  // 0 drops the row in the refresh; 2, 8 and unknown methods keep it missing
      return x;
  }
}

double Data_set_view::fill_missing(std::int32_t s, std::int32_t r, std::int32_t v, double x) const {
  if (std::isfinite(x)) return x;
  const hv::aligned_vector<double>* column = stored_column(data_set, s, r, v);
  if (column == nullptr) return nan_value;
  const std::int32_t last = std::min(data_set->series[s].x[0].size(), column->size()) - 1;
  std::int32_t before = -1;
  for (std::int32_t i = r - 1; i >= 0; --i) {
    if (std::isfinite((*column)[i])) {
      before = i;
      break;
    }
  }
  std::int32_t after = -1;
  for (std::int32_t i = r + 1; i <= last; ++i) {
    if (std::isfinite((*column)[i])) {
      after = i;
      break;
    }
  }
  if (before >= 0 && after >= 0) {
    // Rows are taken as evenly spaced: with 10 at row 2 and 20 at row 6, row 3 has g = 1/4 and
    // gets 0.75 * 10 + 0.25 * 20 = 12.5.
    const double g = double(r - before) / double(after - before);
    return (1.0 - g) * (*column)[before] + g * (*column)[after];
  }
  // With a finite value on one side only, that nearest value is carried over; nothing is
  // extrapolated.
  if (before >= 0) return (*column)[before];
  if (after >= 0) return (*column)[after];
  return nan_value;
}

double Data_set_view::normalized_value(std::int32_t v, double x) const {
  if (v < 0 || static_cast<std::size_t>(v) >= variable_options.size()) return x;
  const evo::Variable_options& o = variable_options[v];
  if (!o.normalized) return x;
  // A non-finite offset or scale falls back to 0 or 1, so a failed computation of either does not
  // spoil the whole column.
  const double offset = std::isfinite(o.normalized_offset_effective) ? o.normalized_offset_effective : 0.0;
  const double scale = std::isfinite(o.normalized_scale_effective) ? o.normalized_scale_effective : 1.0;
  return (x - offset) / scale;
}

}  // namespace math
