#pragma once
// The walker half of the function source of the instances that have nested programs: a call
// below a deep operator is inlined from its program and the body walked under the function's
// own context, at the same depth. Shared by the search walker and any other precision of it.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/program_form.hpp"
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
    const Bytecode& program = (*programs)[static_cast<std::size_t>(i)];
    const Context* inner = &context->function_context[static_cast<std::size_t>(i)];
    if (walks_as_program(program, n)) {
      std::vector<Expression> scratch;
      return program_call(program, call_arguments(n, *programs, *context, scratch), view, series, row, source, inner,
                          programs, depth, stack, out);
    }
    Expression body = n;
    for (Expression& argument : body.args) argument.inline_function_calls(*programs, *context);
    body.inline_function_call(*programs, *context);
    Tree_walk<Instance>::walk(body, view, series, row, source, inner, programs, depth, stack, out);
  }

 private:
  // The call walked as its program (program_form.hpp), each reached instruction once at this
  // depth under the function's context, its registers and the arguments' values one block of
  // the value stack each.
  static void program_call(const Bytecode& program, const std::vector<Expression>& arguments,
                           const Data_set_view* view, std::int32_t series, const std::int32_t* row,
                           const Source* source, const Context* inner, const std::vector<Bytecode>* programs,
                           std::int32_t depth, Value_stack<T>& stack, T* out) {
    const std::size_t count = program.ops.size();
    const Stack_slots<T> values(stack, count);
    const Stack_slots<T> argument_values(stack, arguments.size());
    Walked_arguments walked(arguments.size());
    for (std::size_t k = 0; k < count; ++k) {
      if (!program.is_live(static_cast<std::int32_t>(k))) continue;
      const RegisterOp& instruction = program.ops[k];
      switch (program_step(instruction.op, arguments.size())) {
        case Program_step::argument: {
          const auto j = static_cast<std::size_t>(instruction.op.x_index);
          if (walked.first(j))
            Tree_walk<Instance>::walk(arguments[j], view, series, row, source, inner, programs, depth, stack,
                                      argument_values.ptr(j));
          values[k] = argument_values[j];
          break;
        }
        case Program_step::element: {
          const std::size_t a = static_cast<std::size_t>(op::arity(instruction.op.id));
          const Stack_slots<T> slots(stack, a);
          for (std::size_t s = 0; s < a; ++s) slots[s] = values[static_cast<std::size_t>(instruction.r[s])];
          Instance::node_op(Expression(instruction.op), *view, series, row, source, *inner, slots, values.ptr(k));
          break;
        }
        case Program_step::subtree:
          Tree_walk<Instance>::walk(inlined_subtree(program, static_cast<std::int32_t>(k), *inner, arguments), view,
                                    series, row, source, inner, programs, depth, stack, values.ptr(k));
          break;
      }
    }
    *out = values[count - 1];
  }
};

}  // namespace math
