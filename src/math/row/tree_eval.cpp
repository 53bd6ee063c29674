// The two double-precision walks over a data view: the search form, which gives nested-function
// calls their value from the candidate's programs, and the interface form, which has no
// function bodies and gives such calls NaN.

#include "math/expr/bytecode.hpp"
#include "math/row/call_frame.hpp"
#include "math/row/inlined_calls.hpp"
#include "math/row/statistics_row.hpp"
#include "math/row/tree_walk.hpp"
#include "math/row/view_walk.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

using Programs = std::vector<Bytecode>;

// Calls run the candidate's programs at the entry and inline them in the walker.
struct Search_walk : View_row_double,
                     Inlined_calls<double, View_row, Search_walk>,
                     Statistics_routing<Search_walk, Search_statistics_set> {
  using Functions = Programs;

  // Handles op 21 when the entry meets it. The call's arguments are not evaluated here: the node
  // itself travels in the frame, together with the row and context it stands in.
  static void entry_call(const Expression& n, const Data_set_view* view, std::int32_t series,
                         const std::int32_t* row, const View_row* source, const Context* context,
                         const Programs* programs, Value_stack<double>& stack, double* out) {
    const std::int32_t i = n.op.misc_index;
    // This test must come before the indexing below: misc_index is signed, and -1 cast to size_t
    // would become a huge index into both the programs and function_context.
    if (!names_program(i, programs, *context)) {
      *out = quiet_nan<double>;
      return;
    }
    // The frame keeps the caller's context, while the body runs under function_context[i]. It
    // lives on this call's own stack frame and is passed by address, so it is valid only until the
    // program returns.
    const Call_frame frame{&n, view, series, row, source, context, programs, &stack};
    (*programs)[static_cast<std::size_t>(i)].evaluate_row_double_set(
        view, series, row, &frame, &context->function_context[static_cast<std::size_t>(i)], &stack, out);
  }
};

// Functions stays Programs although calls are never run, because the pointer is still handed on to
// the local statistics.
struct Interface_walk : View_row_double,
                        No_function_bodies<double, View_row, Programs>,
                        Statistics_routing<Interface_walk, Interface_statistics_set> {
  using Functions = Programs;
};

}  // namespace

// An operator without a column form at the root takes two nesting levels, one in entry and one in
// the walk that entry starts at depth 0.
void Expression::evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                                         const View_row* source, const Context* context,
                                         const std::vector<Bytecode>* programs,
                                         Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

// Continues at a given history depth: with *row 10 and depth 3 a variable is read at row 7, and
// below a delay of 2 at row 5.
void Expression::walk_row_double_set(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs, int depth,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::walk(*this, view, series, row, source, context, programs, depth, stack, out);
}

// A call at the root gives NaN at once, without a look at `programs`.
void Expression::evaluate_row_double(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

// Nesting is counted in the same per-thread counter as the search form, so coming back in through
// here does not start a new allowance.
void Expression::evaluate_deep_row_double(const Data_set_view* view, int series, const int* row,
                                          const View_row* source, const Context* context,
                                          const std::vector<Bytecode>* programs, int depth,
                                          Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::walk(*this, view, series, row, source, context, programs, depth, stack,
                                  out);
}

}  // namespace math
