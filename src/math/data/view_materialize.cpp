// Write-back: the prepared values of a view become the content of its data set.

#include "math/data/data_set_view.hpp"

#include "math/expr/context.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace math {

namespace {

void cut(hv::aligned_vector<double>& buffer, std::int32_t length) {
  if (buffer.size() > length) buffer.resize(length);
}

// New bit j is the old bit of the row the position j came from; a bit past the mask is clear.
void compact_mask(std::vector<bool>& mask, const std::vector<std::int32_t>& kept_rows) {
  std::vector<bool> compacted(kept_rows.size(), false);
  for (std::size_t j = 0; j < kept_rows.size(); ++j) {
    const std::int32_t r = kept_rows[j];
    compacted[j] = r >= 0 && static_cast<std::size_t>(r) < mask.size() && mask[r];
  }
  mask = std::move(compacted);
}

}  // namespace

void Data_set_view::materialize(Data_set& target, Context& target_context,
                                std::vector<evo::Variable_options>& options,
                                std::vector<Data_set::Split_mask_series>* split_masks) {
  refresh();
  std::vector<std::vector<double>> kept_weights = std::move(weights);
  weights.clear();

  const std::size_t n = variables.size();
  const std::size_t shown = std::min(series.size(), rows.size());
  std::vector<double> values;
  for (std::size_t k = 0; k < shown; ++k) {
    const std::int32_t s = series[k];
    if (s < 0 || static_cast<std::size_t>(s) >= target.series.size()) continue;
    const std::vector<std::int32_t>& kept_rows = rows[k];
    const std::int32_t m = static_cast<std::int32_t>(kept_rows.size());
    Data_series& written = target.series[s];
    if (written.x.size() < n) written.x.resize(n);

    for (std::size_t v = 0; v < n; ++v) {
      // Every value is read before any is stored: a read may look at other rows of the
      // stored column (interpolation), and the rows move forward as they are compacted.
      values.resize(static_cast<std::size_t>(m));
      for (std::int32_t j = 0; j < m; ++j) {
        get_value(static_cast<std::int32_t>(k), j, static_cast<std::int32_t>(v), &values[j]);
      }
      hv::aligned_vector<double>& column = written.x[v];
      if (column.size() < m) column.resize(m);
      for (std::int32_t j = 0; j < m; ++j) column[j] = values[j];
    }

    // Position j takes the weight of the row it came from; rows only move forward, so the
    // compaction can run in place.
    const std::int32_t row_count = written.x.empty() ? 0 : written.x[0].size();
    if (written.w.empty()) {
      written.w.resize(row_count);
      std::fill(written.w.begin(), written.w.end(), 1.0);
    }
    const std::int32_t weight_count = written.w.size();
    if (weight_count < m) written.w.resize(m);
    for (std::int32_t j = 0; j < m; ++j) {
      const std::int32_t r = kept_rows[j];
      written.w[j] = r >= 0 && r < weight_count ? written.w[r] : std::numeric_limits<double>::quiet_NaN();
    }

    // The masks follow their rows, so that a mask bit keeps naming the same data row.
    if (split_masks != nullptr && static_cast<std::size_t>(s) < split_masks->size()) {
      Data_set::Split_mask_series& masks = (*split_masks)[s];
      compact_mask(masks.in_training, kept_rows);
      compact_mask(masks.in_validation, kept_rows);
    }

    cut(written.w, m);
    written.x.resize(n);
    for (hv::aligned_vector<double>& column : written.x) cut(column, m);
  }

  for (Data_series& each : target.series) {
    each.x.resize(n);
    const std::int32_t length = each.x.empty() ? 0 : each.x[0].size();
    for (hv::aligned_vector<double>& column : each.x) cut(column, length);
    cut(each.w, length);
  }

  target.x_stats.resize(n);
  target_context.variable_names.resize(n);
  target_context.allowed_raw_vars.resize(n, 0);

  const std::size_t count = series.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t s = static_cast<std::size_t>(series[k]);
    if (s >= target.series.size()) continue;
    std::swap(target.series[k], target.series[s]);
    if (split_masks != nullptr && k < split_masks->size() && s < split_masks->size()) {
      std::swap((*split_masks)[k], (*split_masks)[s]);
    }
  }
  if (target.series.size() > count) target.series.resize(count);

  clear_variable_options();
  rebuild();
  options.assign(static_cast<std::size_t>(std::max<std::int32_t>(0, target_context.num_inputs)),
                 evo::Variable_options());
  weights = std::move(kept_weights);
}

}  // namespace math
