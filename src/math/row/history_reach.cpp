#include "math/row/history_reach.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/expr/op_catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace math {

namespace {

void merge(History_reach& into, const History_reach& r) {
  into.bounded = into.bounded && r.bounded;
  if (!r.reads) return;
  into.nearest = into.reads ? std::min(into.nearest, r.nearest) : r.nearest;
  into.reads = true;
  into.whole_view = into.whole_view || r.whole_view;
}

History_reach reads_at(std::int64_t k, bool whole_view = false) {
  History_reach r;
  r.reads = true;
  r.nearest = k;
  r.whole_view = whole_view;
  return r;
}

History_reach reach(const Expression& e, int level) {
  History_reach r;
  if (level > max_nesting_depth) {
    r.bounded = false;
    return r;
  }
  const auto children = [&] {
    for (const Expression& a : e.args) merge(r, reach(a, level + 1));
  };
  const std::int32_t id = e.op.id;
  switch (id) {
    case op::INPUT_VARIABLE: return reads_at(0);
    // The walkers read a raw variable's history through an Input Variable, the delay as
    // stored and every window from position 0.
    case op::DELAYED_VARIABLE: return reads_at(e.op.integer);
    case op::SMA_VARIABLE:
    case op::WMA_VARIABLE:
    case op::MMA_VARIABLE:
    case op::SMM_VARIABLE: return reads_at(0);
    case op::DELAY:
      children();
      r.nearest += e.op.integer;
      return r;
    case op::FUNCTION:
      children();
      merge(r, reads_at(0, true));
      return r;
    // The questions about the expression itself and the count of usable rows read no row.
    case op::NUM_VARIABLES:
    case op::NUM_CONSTANTS:
    case op::COMPLEXITY:
    case op::CONTAINS:
    case op::CONTAINS_OP:
    case op::NUM_POINTS: return r;
    case op::DENSITY:
      // Without coordinates the row's point is every variable of the view.
      children();
      merge(r, reads_at(0, true));
      return r;
    default: break;
  }
  children();
  if (op::is_statistic(id) && r.reads) r.whole_view = true;
  return r;
}

}  // namespace

History_reach history_reach(const Expression& e) { return reach(e, 1); }

Window_split split_window(std::int64_t n, std::int64_t lag, const Expression& child, const Data_set_view* view,
                          std::int64_t last_row) {
  Window_split split;
  split.head = n;
  // Positions whose lag leaves int32 read nothing; the walkers give NaN there unevaluated.
  const std::int64_t in_range = std::clamp<std::int64_t>(std::int64_t{std::numeric_limits<std::int32_t>::max()} - lag + 1, 0, n);
  split.head = in_range;
  if (n <= short_window) return split;
  const History_reach r = history_reach(child);
  if (!r.bounded) return split;
  std::int64_t quiet = 0;
  if (r.reads) {
    std::int64_t last = last_row;
    if (r.whole_view && view != nullptr)
      for (const auto& list : view->rows) last = std::max<std::int64_t>(last, static_cast<std::int64_t>(list.size()) - 1);
    // At lag + j > last - nearest every position read lies before its series' first row.
    quiet = std::clamp<std::int64_t>(last - r.nearest - lag + 1, 0, in_range);
  }
  split.head = quiet;
  split.repeats = in_range - quiet;
  return split;
}

}  // namespace math
