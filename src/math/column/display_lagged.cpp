// The display form of the lagged walker: no function bodies (a call is the NaN column and the
// queries see calls as written), and the display statistics, whose caches are their own.

#include "math/column/lagged_walk.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

struct Display_set {
  static constexpr bool inlines_calls = false;

  static void inline_queries(Expression& copy, const std::vector<Bytecode>* programs, const Context& context) {
    Display_statistics_queries::inline_queries(copy, programs, context);
  }

  static constexpr const Whole_view_statistic (&whole_view)[6] = Display_statistics_queries::whole_view;

  // The count of every value of the argument's column, in row order (a broadcast counts as
  // that many equal values), each on a scratch stack of this call.
  static void occurrences(const Expression& sub, const Vec<double>& values, const Data_set_view& view,
                          const Context& context, const std::vector<Bytecode>& functions, std::int32_t lag,
                          Value_stack<Vec<double>>&, Vec<double>& out) {
    const std::size_t n = values.row_count();
    out.count = 0;
    out.data.clear();
    out.data.reserve(n);
    Value_stack<double> scratch;
    for (std::size_t i = 0; i < n; ++i) {
      const double value = values.count != 0 ? values.value : values.data[i];
      double count = 0.0;
      column_occurrences_local(sub, value, view, context, &functions, lag, scratch, count);
      out.data.push_back(count);
    }
  }

  static void density(const Expression& node, const Data_set_view& view, int series, const Index<Vec<double>>& rows,
                      const View_rows*, const Context& context, const std::vector<Bytecode>& functions,
                      std::int32_t lag, Value_stack<Vec<double>>&, Vec<double>& out) {
    column::density_rows_double(column_density_local, node, view, series, rows, context, functions, lag, out);
  }
};

const std::vector<Bytecode>& no_programs() {
  static const std::vector<Bytecode> none;
  return none;
}

}  // namespace

void Expression::evaluate_column_lagged_double_view(const Data_set_view* view, int series,
                                                    const std::vector<std::int32_t>* rows, const View_rows* source,
                                                    const Context* context, int depth,
                                                    Value_stack<Vec<double>>* stack, Vec<double>* out) const {
  column::Lagged_walk<double, View_rows, Display_set>(view, series, *rows, source, no_programs(), *stack)
      .evaluate(*this, *context, depth, *out);
}

}  // namespace math
