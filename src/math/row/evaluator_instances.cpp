/*
 * Binds the shared tree walker to two kinds of row source, a data-set series row and a plain
 * vector of doubles. One template supplies the static hooks for variables, node operations and
 * density, and its arguments pick the functions behind them at compile time. Callers come in
 * either through an evaluate function, which starts at the walker's entry, or through a walk
 * function, which also takes a depth. The hooks keep no state of their own; the empty data set and
 * its view, built once and then shared, are the only objects held here.
 */
#include "math/row/evaluator_instances.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/expression.hpp"
#include "math/row/source_value.hpp"
#include "math/row/statistics_row.hpp"
#include "math/row/tree_walk.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

using Programs = std::vector<Bytecode>;

// A display-side instance over row source `Source_`: its node operation `Node_op`, the display
// statistics, and op 69 from `Density_fn`, the density copy with this instance's own cache. The
// instance is its own statistics set.
template <class Source_, auto Node_op, auto Density_fn>
struct Display_side_walk : No_function_bodies<double, Source_, Programs>,
                           Display_statistics_queries,
                           Statistics_routing<Display_side_walk<Source_, Node_op, Density_fn>,
                                              Display_side_walk<Source_, Node_op, Density_fn>> {
  using value_type = double;
  using Source = Source_;
  using Functions = Programs;

  // The view goes unused: at the entry a variable's value comes from the source alone, so source
  // must not be null when a variable is read.
  static double entry_variable(const Data_set_view&, const Source* source, std::int32_t x) {
    return source_value(*source, x);
  }

  static void node_op(const Expression& n, const Data_set_view& view, std::int32_t series,
                      const std::int32_t* row, const Source* source, const Context& context,
                      const Stack_slots<double>& slots, double* out) {
    Node_op(n, view, series, row, source, context, slots, out);
  }

  // Passes the walker's depth and value stack through unchanged. The null second argument is the
  // same for both instances.
  static void density(const Expression& node, const Data_set_view& view, std::int32_t series,
                      std::int32_t row, const Source* source, const Context& context,
                      const Programs* programs, std::int32_t depth, Value_stack<double>& stack,
                      double& out) {
    Density_fn(node, nullptr, view, series, row, source, context, programs, depth, stack, out);
  }
};

using Settings_walk =
    Display_side_walk<Series_row, &Expression::apply_op_row_double_columns, &column_density_settings>;
using Folding_walk =
    Display_side_walk<std::vector<double>, &Expression::apply_op_row_double_folding, &column_density_folding>;

// The order of the members matters: they are initialised as declared, and view is constructed from
// data, so data has to come first.
struct Folding_data {
  Data_set data = make_empty_prepared_data_set();
  Data_set_view view{data};
};

// The local static makes construction happen once, on the first call, even if that call comes from
// another source file's static initialiser. The object is deliberately left on the heap, so
// references to it stay valid while other statics are destroyed at exit.
Folding_data& folding_data() {
  static Folding_data& data = *new Folding_data();
  return data;
}

// Built while the program starts, before any thread can fold.
[[maybe_unused]] const Folding_data& folding_data_at_start = folding_data();

}  // namespace

const Data_set& folding_data_set() { return folding_data().data; }
const Data_set_view& folding_view() { return folding_data().view; }

// Evaluates this node as the root, with no depth to give. The view is the one the caller passes;
// folding_view() is not substituted for a null one.
void Expression::evaluate_row_double_folding(const Data_set_view* view, int series, const int* row,
                                             const std::vector<double>* values, const Context* context,
                                             const std::vector<Bytecode>* programs,
                                             Value_stack<double>& stack, double* out) const {
  Tree_walk<Folding_walk>::entry(*this, view, series, row, values, context, programs, stack, out);
}

// Here depth counts rows back from *row: depth 3 at row 10 stands for row 7.
void Expression::walk_row_double_folding(const Data_set_view* view, int series, const int* row,
                                         const std::vector<double>* values, const Context* context,
                                         const std::vector<Bytecode>* programs, int depth,
                                         Value_stack<double>& stack, double* out) const {
  Tree_walk<Folding_walk>::walk(*this, view, series, row, values, context, programs, depth, stack, out);
}

}  // namespace math

namespace evo {

// Reads variables from source but still hands view, series and row on, since node operations and
// density receive them too.
void evaluate_expression_row(const math::Expression& node, const math::Data_set_view* view, int series,
                             const int* row, const math::Series_row* source, const math::Context* context,
                             const std::vector<math::Bytecode>* functions, math::Value_stack<double>& stack,
                             double* out) {
  math::Tree_walk<math::Settings_walk>::entry(node, view, series, row, source, context, functions, stack, out);
}

// Continues at the caller's depth on the caller's stack, and takes the same density function as
// the entry above, because both use Settings_walk.
void walk_expression_row(const math::Expression& node, const math::Data_set_view* view, int series,
                         const int* row, const math::Series_row* source, const math::Context* context,
                         const std::vector<math::Bytecode>* functions, int depth,
                         math::Value_stack<double>& stack, double* out) {
  math::Tree_walk<math::Settings_walk>::walk(node, view, series, row, source, context, functions, depth, stack,
                                             out);
}

}  // namespace evo
