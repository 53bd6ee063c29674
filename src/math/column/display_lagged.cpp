// The display form of the lagged evaluator.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/expr/expression.hpp"

namespace math {

void Expression::evaluate_column_lagged_double_view(const Data_set_view*, int, const std::vector<std::int32_t>* rows,
                                                    const View_rows*, const Context*, int,
                                                    Value_stack<Vec<double>>*, Vec<double>* out) const {
  // The lagged evaluator is not built yet: every operator without a column form is NaN.
  column::nan_broadcast(*rows, *out);
}

}  // namespace math
