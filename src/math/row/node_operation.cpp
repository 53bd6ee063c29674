#include "math/expr/expression.hpp"
#include "math/row/node_switch.hpp"

#include <cstdint>
#include <vector>

namespace math {

void Expression::apply_op_row_double_folding(const Expression& node, const Data_set_view&, int,
                                             const int*, const std::vector<double>* values,
                                             const Context&, const Stack_slots<double>& slots,
                                             double* out) {
  *out = node_value<double>(node.op, slots, [values](std::int32_t x) {
    if (x < 0 || static_cast<std::uint64_t>(x) >= values->size()) return quiet_nan<double>;
    return (*values)[static_cast<std::size_t>(x)];
  });
}

}  // namespace math
