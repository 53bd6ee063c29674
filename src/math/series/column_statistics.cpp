/*
 * Gives the statistics templates plain function names, so callers need to know neither the
 * templates nor the sides. Each function forwards its arguments unchanged to one side, which
 * settles the caches, the key text and the walker used. No state is held here.
 */
#include "math/series/column_statistics.hpp"

#include "math/series/statistics_sides.hpp"

namespace math {

// Each family member is its side's instance of the one implementation.
#define PLX_STATISTIC(name, side, member)                                                       \
  double name(const Expression& sub, const Data_set_view& view, const Context& context,        \
              const std::vector<Bytecode>* programs, std::int32_t depth) {                     \
    return side::member(sub, view, context, programs, depth);                                  \
  }

// The side must match the name: a _local name bound to Search_statistics would still compile, but
// would read and fill the search's caches.
PLX_STATISTIC(column_mean, Search_statistics, mean)
PLX_STATISTIC(column_std, Search_statistics, std_dev)
PLX_STATISTIC(column_median, Search_statistics, median)
PLX_STATISTIC(column_iqr, Search_statistics, iqr)
PLX_STATISTIC(column_iqm, Search_statistics, iqm)
PLX_STATISTIC(column_sum, Search_statistics, sum)
PLX_STATISTIC(column_mean_local, Display_statistics, mean)
PLX_STATISTIC(column_std_local, Display_statistics, std_dev)
PLX_STATISTIC(column_median_local, Display_statistics, median)
PLX_STATISTIC(column_iqr_local, Display_statistics, iqr)
PLX_STATISTIC(column_iqm_local, Display_statistics, iqm)
PLX_STATISTIC(column_sum_local, Display_statistics, sum)

#undef PLX_STATISTIC

void column_occurrences(const Expression& sub, const double& value, const Data_set_view& view,
                        const Context& context, const std::vector<Bytecode>* programs,
                        std::int32_t depth, Value_stack<double>& stack, double& out) {
  // On a cache hit no row is walked and the stack stays untouched; out is assigned only once the
  // count is known.
  Search_statistics::occurrences(sub, value, view, context, programs, depth, stack, out);
}

void column_occurrences_local(const Expression& sub, const double& value, const Data_set_view& view,
                              const Context& context, const std::vector<Bytecode>* programs,
                              std::int32_t depth, Value_stack<double>& stack, double& out) {
  // Counts stored by the search side are not found here, so the same question is counted once per
  // side.
  Display_statistics::occurrences(sub, value, view, context, programs, depth, stack, out);
}

}  // namespace math
