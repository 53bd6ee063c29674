#pragma once
// The walker half of the function source of the instances that have nested programs: a call
// below a deep operator is inlined from its program and the body walked under the function's
// own context, at the same depth. Shared by the search walker and any other precision of it.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/tree_walk.hpp"

#include <cstdint>
#include <vector>

namespace math {

// Whether call index i names a program and a nested context (a damaged archive or a mismatched
// reply may hold any index).
inline bool names_program(std::int32_t i, const std::vector<Bytecode>* programs, const Context& context) {
  return programs != nullptr && i >= 0 && static_cast<std::size_t>(i) < programs->size() &&
         static_cast<std::size_t>(i) < context.function_context.size();
}

// `Instance` is the walker's own instance type (the one this is a base of).
template <class T, class Source, class Instance>
struct Inlined_calls {
  // Below a deep operator the index must also be one of the context's nested functions.
  static void deep_call(const Expression& n, const Data_set_view* view, std::int32_t series,
                        const std::int32_t* row, const Source* source, const Context* context,
                        const std::vector<Bytecode>* programs, std::int32_t depth, Value_stack<T>& stack,
                        T* out) {
    const std::int32_t i = n.op.misc_index;
    if (!names_program(i, programs, *context) || i >= context->num_functions) {
      *out = quiet_nan<T>;
      return;
    }
    // The arguments are expressions of the calling context: their own calls are inlined under
    // it first, before the body (walked under the function's context) receives them.
    Expression body = n;
    for (Expression& argument : body.args) argument.inline_function_calls(*programs, *context);
    body.inline_function_call(*programs, *context);
    Tree_walk<Instance>::walk(body, view, series, row, source,
                              &context->function_context[static_cast<std::size_t>(i)], programs, depth, stack,
                              out);
  }
};

}  // namespace math
