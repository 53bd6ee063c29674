// The two double-precision walks over a data view: the search form, which gives nested-function
// calls their value from the candidate's programs, and the interface form, which has no
// function bodies and gives such calls NaN.

#include "math/expr/bytecode.hpp"
#include "math/row/call_frame.hpp"
#include "math/row/tree_walk.hpp"
#include "math/row/view_walk.hpp"

#include <cstdint>
#include <vector>

namespace math {

namespace {

using Programs = std::vector<Bytecode>;

// Calls run or inline the candidate's programs. An index must name a program and a nested
// context (a damaged archive or a mismatched reply may hold any index); below a deep operator
// it must also be one of the context's nested functions.
struct Search_walk : View_row_double, No_statistics<double, View_row, Programs> {
  using Functions = Programs;

  static void entry_call(const Expression& n, const Data_set_view* view, std::int32_t series,
                         const std::int32_t* row, const View_row* source, const Context* context,
                         const Programs* programs, Value_stack<double>& stack, double* out) {
    const std::int32_t i = n.op.misc_index;
    if (!has_program(i, programs, *context)) {
      *out = quiet_nan<double>;
      return;
    }
    const Call_frame frame{&n, view, series, row, source, context, programs, &stack};
    (*programs)[static_cast<std::size_t>(i)].evaluate_row_double_set(
        view, series, row, &frame, &context->function_context[static_cast<std::size_t>(i)], &stack, out);
  }

  static void deep_call(const Expression& n, const Data_set_view* view, std::int32_t series,
                        const std::int32_t* row, const View_row* source, const Context* context,
                        const Programs* programs, std::int32_t depth, Value_stack<double>& stack,
                        double* out) {
    const std::int32_t i = n.op.misc_index;
    if (!has_program(i, programs, *context) || i >= context->num_functions) {
      *out = quiet_nan<double>;
      return;
    }
    // The arguments are expressions of the calling context: their own calls are inlined under
    // it first, before the body (walked under the function's context) receives them.
    Expression body = n;
    for (Expression& argument : body.args) argument.inline_function_calls(*programs, *context);
    body.inline_function_call(*programs, *context);
    Tree_walk<Search_walk>::walk(body, view, series, row, source,
                                 &context->function_context[static_cast<std::size_t>(i)], programs, depth,
                                 stack, out);
  }

 private:
  static bool has_program(std::int32_t i, const Programs* programs, const Context& context) {
    return programs != nullptr && i >= 0 && static_cast<std::size_t>(i) < programs->size() &&
           static_cast<std::size_t>(i) < context.function_context.size();
  }
};

struct Interface_walk : View_row_double,
                        No_function_bodies<double, View_row, Programs>,
                        No_statistics<double, View_row, Programs> {
  using Functions = Programs;
};

}  // namespace

void Expression::evaluate_row_double_set(const Data_set_view* view, int series, const int* row,
                                         const View_row* source, const Context* context,
                                         const std::vector<Bytecode>* programs,
                                         Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

void Expression::walk_row_double_set(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs, int depth,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Search_walk>::walk(*this, view, series, row, source, context, programs, depth, stack, out);
}

void Expression::evaluate_row_double(const Data_set_view* view, int series, const int* row,
                                     const View_row* source, const Context* context,
                                     const std::vector<Bytecode>* programs,
                                     Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::entry(*this, view, series, row, source, context, programs, stack, out);
}

void Expression::evaluate_deep_row_double(const Data_set_view* view, int series, const int* row,
                                          const View_row* source, const Context* context,
                                          const std::vector<Bytecode>* programs, int depth,
                                          Value_stack<double>& stack, double* out) const {
  Tree_walk<Interface_walk>::walk(*this, view, series, row, source, context, programs, depth, stack,
                                  out);
}

}  // namespace math
