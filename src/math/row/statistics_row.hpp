#pragma once
// Operators 56 to 69 in the deep walkers: the questions about the expression itself (56 to 60)
// and the whole-view statistics (61 to 69), for every walker family and both precisions.
//
// A family differs only in its statistics set, a policy class with
//   static void inline_queries(Expression& copy, const Programs* programs, const Context&);
//     how the calls inside the argument of 56 to 60 are resolved before the query;
//   static const Whole_view_statistic whole_view[6];
//     the statistics of ops 61 "mean" to 66 "sum", in id order;
//   static void occurrences(sub, const T& value, view, context, programs, depth, stack, T& out);
//   static void density(node, view, series, row position, source, context, programs, depth,
//                       stack, T& out);
//     op 68 and op 69, overloaded on the value type and (for density) the row source.
// The row's own value of op 68's argument comes from the family's walker; everything else is
// the set's. Results of the double statistics are rounded once to the walker's type.

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/tree_walk.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"

#include <cstdint>
#include <vector>

namespace math {

using Whole_view_statistic = double (*)(const Expression& sub, const Data_set_view& view,
                                        const Context& context,
                                        const std::vector<Bytecode>* programs, std::int32_t depth);

// How many children an operator of 56 to 69 reads: none for N and density (density reads the
// node itself), two for the containment questions, one otherwise.
constexpr std::size_t statistic_operands(std::int32_t id) {
  if (id == op::NUM_POINTS || id == op::DENSITY) return 0;
  if (id == op::CONTAINS || id == op::CONTAINS_OP) return 2;
  return 1;
}

template <class Instance, class Set>
struct Statistics_routing {
  template <class T, class Source>
  static void statistic(const Expression& n, const Data_set_view* view, std::int32_t series,
                        const std::int32_t* row, const Source* source, const Context* context,
                        const std::vector<Bytecode>* programs, std::int32_t depth, Value_stack<T>& stack, T* out) {
    const std::int32_t id = n.op.id;
    // Trees from the parser always carry the children; a damaged file or a mutation may not.
    if (n.args.size() < statistic_operands(id)) {
      *out = quiet_nan<T>;
      return;
    }
    switch (id) {
      case op::NUM_VARIABLES:
      case op::NUM_CONSTANTS:
      case op::COMPLEXITY:
      case op::CONTAINS:
      case op::CONTAINS_OP:
        *out = static_cast<T>(query(n, *view, *context, programs));
        return;
      case op::NUM_POINTS:
        // Counted afresh at every row: cheap, and never stale when the view changes.
        *out = static_cast<T>(context->num_usable_rows(*view));
        return;
      case op::OCCURRENCES: {
        T value = quiet_nan<T>;
        Tree_walk<Instance>::walk(n.args[0], view, series, row, source, context, programs, depth, stack,
                                  &value);
        Set::occurrences(n.args[0], value, *view, *context, programs, depth, stack, *out);
        return;
      }
      case op::DENSITY:
        Set::density(n, *view, series, *row, source, *context, programs, depth, stack, *out);
        return;
      default:
        *out = static_cast<T>(Set::whole_view[id - op::MEAN](n.args[0], *view, *context, programs, depth));
        return;
    }
  }

 private:
  // Ops 56 to 60 as a double. When a call stands anywhere below, the question is put to a copy
  // whose calls the set has resolved (the copy is the node itself, so that 59 and 60 see both
  // children resolved alike).
  static double query(const Expression& n, const Data_set_view& view, const Context& context,
                      const std::vector<Bytecode>* programs) {
    if (!n.contains_function_call()) return query_children(n, view, context);
    Expression copy = n;
    Set::inline_queries(copy, programs, context);
    return query_children(copy, view, context);
  }

  static double query_children(const Expression& n, const Data_set_view& view, const Context& context) {
    const Expression& a = n.args[0];
    switch (n.op.id) {
      case op::NUM_VARIABLES: return static_cast<double>(a.num_variables_used(context));
      case op::NUM_CONSTANTS: return static_cast<double>(a.num_constants());
      case op::COMPLEXITY: return a.complexity(context, view);
      case op::CONTAINS: return a.contains_subexpression(n.args[1], context) ? 1.0 : 0.0;
      default: return a.contains_op(static_cast<op::OP_ID>(n.args[1].op.id)) ? 1.0 : 0.0;
    }
  }
};

// ---- The statistics sets ----

// The search side (evaluation set): calls resolved from the candidate's programs; the float
// walkers share its caches, density included.
struct Search_statistics_set {
  using Programs = std::vector<Bytecode>;

  static void inline_queries(Expression& copy, const Programs* programs, const Context& context) {
    if (programs != nullptr) copy.inline_function_calls(*programs, context);
  }

  static constexpr Whole_view_statistic whole_view[6] = {&column_mean, &column_std, &column_median,
                                                         &column_iqr,  &column_iqm, &column_sum};

  static void occurrences(const Expression& sub, const double& value, const Data_set_view& view,
                          const Context& context, const Programs* programs, std::int32_t depth,
                          Value_stack<double>& stack, double& out) {
    column_occurrences(sub, value, view, context, programs, depth, stack, out);
  }
  static void occurrences(const Expression& sub, const float& value, const Data_set_view& view,
                          const Context& context, const Programs* programs, std::int32_t depth,
                          Value_stack<float>& stack, float& out) {
    column_occurrences_float(sub, value, view, context, programs, depth, stack, out);
  }

  static void density(const Expression& node, const Data_set_view& view, std::int32_t series,
                      std::int32_t row, const View_row* source, const Context& context,
                      const Programs* programs, std::int32_t depth, Value_stack<double>& stack,
                      double& out) {
    column_density(node, nullptr, view, series, row, source, context, programs, depth, stack, out);
  }
  static void density(const Expression& node, const Data_set_view& view, std::int32_t series,
                      std::int32_t row, const View_row* source, const Context& context,
                      const Programs* programs, std::int32_t depth, Value_stack<float>& stack,
                      float& out) {
    float scratch = 0.0f;
    column_density_float(node, &scratch, view, series, row, source, context, programs, depth, stack,
                         out);
  }
};

// The display side's questions and statistics, shared by the interface, settings and folding
// walkers: no function bodies (calls stay in the queried argument), the _local statistics.
// Each of those walkers adds its own density.
struct Display_statistics_queries {
  using Programs = std::vector<Bytecode>;

  static void inline_queries(Expression& copy, const Programs*, const Context& context) {
    copy.inline_functions(context);
  }

  static constexpr Whole_view_statistic whole_view[6] = {
      &column_mean_local, &column_std_local, &column_median_local,
      &column_iqr_local,  &column_iqm_local, &column_sum_local};

  static void occurrences(const Expression& sub, const double& value, const Data_set_view& view,
                          const Context& context, const Programs* programs, std::int32_t depth,
                          Value_stack<double>& stack, double& out) {
    column_occurrences_local(sub, value, view, context, programs, depth, stack, out);
  }
};

struct Interface_statistics_set : Display_statistics_queries {
  static void density(const Expression& node, const Data_set_view& view, std::int32_t series,
                      std::int32_t row, const View_row* source, const Context& context,
                      const Programs* programs, std::int32_t depth, Value_stack<double>& stack,
                      double& out) {
    column_density_local(node, nullptr, view, series, row, source, context, programs, depth, stack,
                         out);
  }
};

}  // namespace math
