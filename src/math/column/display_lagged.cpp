// The lagged walker of the display path: no function bodies (a call is the NaN column at any
// lag, and the queries see calls as written), and the display side's statistics, whose caches
// the search never reads or fills.

#include "math/column/display_programs.hpp"
#include "math/column/lagged_walk.hpp"
#include "math/row/statistics_adapters.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

struct Display_set {
  static constexpr bool inlines_calls = false;

  // The argument of ops 56 to 60 is queried as written, calls and their arguments included.
  static void inline_queries(Expression&, const std::vector<Bytecode>*, const Context&) {}

  static constexpr const Whole_view_statistic (&whole_view)[6] = Display_statistics_queries::whole_view;

  static void occurrences(const Expression& sub, const Vec<double>& values, const Data_set_view& view,
                          const Context& context, const std::vector<Bytecode>& functions, std::int32_t lag,
                          Value_stack<Vec<double>>& stack, Vec<double>& out) {
    column_occurrences_local_values(sub, values, view, context, &functions, lag, stack, out);
  }

  template <class Source>
  static void density(const Expression& node, const Data_set_view& view, int series, const Index<Vec<double>>& rows,
                      const Source*, const Context& context, const std::vector<Bytecode>& functions,
                      std::int32_t lag, Value_stack<Vec<double>>&, Vec<double>& out) {
    column::density_rows_double(column_density_local, node, view, series, rows, context, functions, lag, out);
  }
};

}  // namespace

void Expression::evaluate_column_lagged_double_view(const Data_set_view* view, int series,
                                                    const std::vector<std::int32_t>* rows, const View_rows* source,
                                                    const Context* context, int depth,
                                                    Value_stack<Vec<double>>* stack, Vec<double>* out) const {
  column::Lagged_walk<double, View_rows, Display_set>(view, series, *rows, source, column::no_programs(), *stack)
      .evaluate(*this, *context, depth, *out);
}

}  // namespace math
