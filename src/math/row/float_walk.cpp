#include "math/row/float_walk.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"
#include "math/row/node_switch.hpp"
#include "math/row/source_value.hpp"
#include "math/row/history_row.hpp"
#include "math/row/inlined_calls.hpp"
#include "math/row/statistics_row.hpp"
#include "math/row/tree_walk.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

// Calls are inlined from the candidate's programs, statistics come from the search side: the
// float walker serves the search's fitness, whose double walker shares the same caches.
struct Float_walk : Inlined_calls<float, View_row, Float_walk>,
                    Statistics_routing<Float_walk, Search_statistics_set> {
  using value_type = float;
  using Source = View_row;
  using Functions = std::vector<Bytecode>;

  static void node_op(const Expression& n, const Data_set_view& view, std::int32_t series,
                      const std::int32_t* row, const View_row* source, const Context& context,
                      const Stack_slots<float>& slots, float* out) {
    evaluate_node_row_float(n, view, series, row, source, context, slots, out);
  }

  // The sma of a raw variable is the float column kernel's value at the row, so that a float
  // fitness and its occurrences or density agree: wrapped variable, window |integer| mod
  // (max_history_offset + 1), float sum from the newest row. The window ends d rows back, as
  // every variable read at depth d does.
  static bool own_variable_history(const Expression& n, const Data_set_view& view, std::int32_t series,
                                   const std::int32_t* row, const Context& context, std::int32_t depth,
                                   float* out) {
    if (n.op.id != op::SMA_VARIABLE) return false;
    std::int32_t at;
    if (!shifted_depth(*row, -std::int64_t{depth}, &at)) {
      *out = quiet_nan<float>;
      return true;
    }
    view.sma_row_float(series, &at, context, n.op.misc_index, n.op.integer, out);
    return true;
  }
};

}  // namespace

void evaluate_node_row_float(const Expression& node, const Data_set_view&, int, const int*,
                             const View_row* source, const Context&, const Stack_slots<float>& slots,
                             float* out) {
  *out = node_value<float>(node.op, slots,
                           [source](std::int32_t x) { return static_cast<float>(source_value(*source, x)); });
}

void Expression::walk_row_float(const Data_set_view* view, int series, const int* row,
                                const View_row* source, const Context* context,
                                const std::vector<Bytecode>* programs, int depth, Value_stack<float>& stack,
                                float* out) const {
  Tree_walk<Float_walk>::walk(*this, view, series, row, source, context, programs, depth, stack, out);
}

}  // namespace math
