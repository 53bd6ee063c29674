// The lagged walker of the search's evaluation path, in its four instances: the candidate's
// programs inlined into calls, the evaluation statistics (whose caches both precisions share,
// occurrences apart).

#include "math/column/lagged_walk.hpp"
#include "math/row/statistics_adapters.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

struct Evaluation_set {
  // Lets the walker go on to a call's program: with false, its method for op 21 returns the NaN
  // column before looking the function up.
  static constexpr bool inlines_calls = true;

  // Changes `copy` in place. The walker calls it only for a query node that contains a function
  // call, on a copy of its own, so the caller's tree stays as it was.
  static void inline_queries(Expression& copy, const std::vector<Bytecode>* programs, const Context& context) {
    Search_statistics_set::inline_queries(copy, programs, context);
  }

  // Indexed by id - op::MEAN, so the order of the entries must follow the op ids: the id two above
  // op::MEAN takes entry 2. The array reference fixes the length at 6, and a table of another
  // length would not compile.
  static constexpr const Whole_view_statistic (&whole_view)[6] = Search_statistics_set::whole_view;

  static void occurrences(const Expression& sub, const Vec<double>& values, const Data_set_view& view,
                          const Context& context, const std::vector<Bytecode>& functions, std::int32_t lag,
                          Value_stack<Vec<double>>& stack, Vec<double>& out) {
    column_occurrences_double(sub, values, view, context, &functions, lag, stack, out);
  }
  static void occurrences(const Expression& sub, const Vec<float>& values, const Data_set_view& view,
                          const Context& context, const std::vector<Bytecode>& functions, std::int32_t lag,
                          Value_stack<Vec<float>>& stack, Vec<float>& out) {
    column_occurrences_float_values(sub, values, view, context, &functions, lag, stack, out);
  }

  // In double the loop is the walker's own; in float the row-list form of the float density,
  // which reads neither source, so the column table's instance passes none.
  template <class Source>
  static void density(const Expression& node, const Data_set_view& view, int series, const Index<Vec<double>>& rows,
                      const Source*, const Context& context, const std::vector<Bytecode>& functions,
                      std::int32_t lag, Value_stack<Vec<double>>&, Vec<double>& out) {
    // Runs column_density once per listed row and appends in list order, so rows {4, 9} give two
    // entries, the first for row 4. The lag is passed beside the row, not subtracted from it here.
    // The loop has its own scratch stack, so the caller's goes unused.
    column::density_rows_double(column_density, node, view, series, rows, context, functions, lag, out);
  }
  // Index<Vec<double>> and Index<Vec<float>> are the same type, so the two overloads are told
  // apart by the element type of the stack and of `out`.
  template <class Source>
  static void density(const Expression& node, const Data_set_view& view, int series, const Index<Vec<float>>& rows,
                      const Source* source, const Context& context, const std::vector<Bytecode>& functions,
                      std::int32_t lag, Value_stack<Vec<float>>& stack, Vec<float>& out) {
    const View_rows* view_source = nullptr;
    // The assignment is compiled only where the types match; for Column_rows the branch is
    // discarded and the pointer stays null.
    if constexpr (std::is_same_v<Source, View_rows>) view_source = source;
    column_density_float_set(node, view, series, rows, view_source, context, &functions, lag, stack, out);
  }
};

template <class T, class Source>
using Walk = column::Lagged_walk<T, Source, Evaluation_set>;

}  // namespace

void Expression::evaluate_column_lagged_double_set(const Expression& node, const Data_set_view* view, int series,
                                                   const std::vector<std::int32_t>* rows, const View_rows* source,
                                                   const Context* context, const std::vector<Bytecode>& functions,
                                                   std::int32_t lag, Value_stack<Vec<double>>* stack,
                                                   Vec<double>* out) {
  // The walker is a temporary that keeps references to the rows, the programs and the stack, and
  // it lives just for this call. With rows {5, 8} and lag 2, the entries of `out` belong to view
  // rows 3 and 6.
  Walk<double, View_rows>(view, series, *rows, source, functions, *stack).evaluate(node, *context, lag, *out);
}

void Expression::evaluate_column_lagged_float_set(const Expression& node, const Data_set_view* view, int series,
                                                  const std::vector<std::int32_t>* rows, const View_rows* source,
                                                  const Context* context, const std::vector<Bytecode>& functions,
                                                  std::int32_t lag, Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Walk<float, View_rows>(view, series, *rows, source, functions, *stack).evaluate(node, *context, lag, *out);
}

// The source type changes only what the operator dispatch and the density receive: the walker
// still fetches Input Variables through `view`, not through `source`.
void Expression::evaluate_column_lagged_double_columns(const Expression& node, const Data_set_view* view,
                                                       int series, const std::vector<std::int32_t>* rows,
                                                       const Column_rows* source, const Context* context,
                                                       const std::vector<Bytecode>& functions, std::int32_t lag,
                                                       Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Walk<double, Column_rows>(view, series, *rows, source, functions, *stack)
      .evaluate(node, *context, lag, *out);
}

void Expression::evaluate_column_lagged_float_columns(const Expression& node, const Data_set_view* view,
                                                      int series, const std::vector<std::int32_t>* rows,
                                                      const Column_rows* source, const Context* context,
                                                      const std::vector<Bytecode>& functions, std::int32_t lag,
                                                      Value_stack<Vec<float>>* stack, Vec<float>* out) {
  // The row list stays unshifted through the recursion and only the lag grows: a delay of 3 met at
  // lag 2 evaluates its child at lag 5 over the same rows.
  Walk<float, Column_rows>(view, series, *rows, source, functions, *stack)
      .evaluate(node, *context, lag, *out);
}

}  // namespace math
