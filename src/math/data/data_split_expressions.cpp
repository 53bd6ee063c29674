// Training and validation masks from the search's selection expressions.

#include "math/data/data_set.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

// Bit r is set where the expression's value at row r of view series k is above 0 (NaN is
// not). A broadcast result stands for its value at every row.
std::vector<bool> selected_rows(const Expression& selection, const Data_set_view& view,
                                std::int32_t k, const Context& context) {
  const std::size_t n = view.rows[static_cast<std::size_t>(k)].size();
  std::vector<std::int32_t> row_list;
  Value_stack<Vec<double>> stack;
  Vec<double> result;
  selection.evaluate_series_double(view, k, context, row_list, stack, result);
  std::vector<bool> bits(n, false);
  for (std::size_t r = 0; r < n; ++r) {
    const double x = result.count != 0 ? result.value : r < result.data.size() ? result.data[r] : 0.0;
    bits[r] = x > 0.0;
  }
  return bits;
}

std::vector<bool> complement(const std::vector<bool>& bits) {
  std::vector<bool> out(bits.size());
  for (std::size_t r = 0; r < bits.size(); ++r) out[r] = !bits[r];
  return out;
}

}  // namespace

std::vector<Data_set::Split_mask_series> Data_set::split_masks_from_expressions(
    const Expression* training, const Expression* validation, const Context& context) const {
  // Every series and row, with missing values read as missing: a row whose inputs are missing
  // evaluates to NaN and is not selected, rather than being judged on a replacement value.
  Data_set_view view(*this);
  view.keep_missing_values();
  std::vector<Split_mask_series> split(view.series.size());
  for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k) {
    const std::size_t n = view.rows[k].size();
    if (n == 0) continue;
    Split_mask_series& masks = split[k];
    const auto series = static_cast<std::int32_t>(k);
    if (training != nullptr) masks.in_training = selected_rows(*training, view, series, context);
    if (validation != nullptr) masks.in_validation = selected_rows(*validation, view, series, context);
    if (training == nullptr && validation == nullptr) {
      masks.in_training.assign(n, true);
      masks.in_validation.assign(n, false);
    } else if (validation == nullptr) {
      masks.in_validation = complement(masks.in_training);
    } else if (training == nullptr) {
      masks.in_training = complement(masks.in_validation);
    }
  }
  return split;
}

}  // namespace math
